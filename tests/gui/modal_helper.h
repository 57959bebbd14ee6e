// Drives modal dialogs from inside their own event loop.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace gui_test {

// Runs `action` once the next modal window other than `current` is up.
// `action` must close that window, or exec() never returns.
inline void OnNextModal(std::function<void(QWidget*)> action, QWidget* current = nullptr) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action, current] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == current || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    action(modal);
  });
  timer->start();
}

// Like OnNextModal, but waits until `previous` is gone: a new window may
// reuse the address of one that was just destroyed.
inline void OnModalAfter(QWidget* previous, std::function<void(QWidget*)> action) {
  QPointer<QWidget> gone(previous);
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action, gone] {
    if (gone && gone->isVisible()) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == gone.data() || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    action(modal);
  });
  timer->start();
}

}  // namespace gui_test
