#include "app/title_fit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct CaptionMetrics {
  QFont font;
  int buttons = 0;  // the caption buttons and the icon, with the frame
};

CaptionMetrics Caption(const QWidget& window) {
  CaptionMetrics m;
#ifdef _WIN32
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    const LOGFONTW& lf = metrics.lfCaptionFont;
    m.font = QFont(QString::fromWCharArray(lf.lfFaceName));
    // lfHeight is in device pixels; negative: the character height.
    m.font.setPixelSize(lf.lfHeight < 0 ? -lf.lfHeight : (lf.lfHeight > 0 ? lf.lfHeight : 12));
    m.font.setBold(lf.lfWeight >= FW_BOLD);
    // A dialog shows close (and may show help); the icon is a small one.
    m.buttons = 2 * metrics.iCaptionWidth + GetSystemMetrics(SM_CXSMICON) +
                2 * (GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER)) + 16;
    return m;
  }
#endif
  // Elsewhere the window manager draws the title: a bold face of the
  // window's font is a fair guess, with room for two buttons and an icon.
  m.font = window.font();
  m.font.setBold(true);
  m.buttons = 3 * QFontMetrics(m.font).height() + 32;
  return m;
}

}  // namespace

int TitleBarWidth(const QWidget& window, const QString& title) {
  const CaptionMetrics m = Caption(window);
  return QFontMetrics(m.font).horizontalAdvance(title) + m.buttons;
}

bool TitleFit::eventFilter(QObject* watched, QEvent* event) {
  // Before the box's own show handling, which fixes its size from its
  // layout's minimum: the button row's minimum widens the layout.
  if (event->type() == QEvent::Show) {
    if (auto* box = qobject_cast<QMessageBox*>(watched)) {
      if (auto* buttons = box->findChild<QDialogButtonBox*>()) {
        const QMargins margins = box->layout() ? box->layout()->contentsMargins() : QMargins();
        const int needed =
            TitleBarWidth(*box, box->windowTitle()) - margins.left() - margins.right();
        if (buttons->minimumWidth() < needed) buttons->setMinimumWidth(needed);
      }
    }
  }
  return QObject::eventFilter(watched, event);
}
