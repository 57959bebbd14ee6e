// Message boxes as wide as their title. Qt sizes a message box to its text
// and estimates the title with its own font plus a fixed margin; Windows
// draws the title in the system's caption font beside the caption buttons,
// so a box with a short text ("Stop the inspection?") cut the program's
// title short ("QT-6258 KPX File Repair Too").
#pragma once

#include <QObject>

class QMessageBox;

// The width a window needs for `title` in its title bar: the caption font's
// text, the window icon and the caption buttons.
int TitleBarWidth(const QWidget& window, const QString& title);

// Installed on the application: every message box, as it is shown, is made
// at least as wide as its title bar needs.
class TitleFit : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
