// A message box with a short text is still as wide as its title bar needs,
// so that the program's title is not cut short; one with a long text keeps
// the width its text gives it.
#include "app/title_fit.h"

#include <QApplication>
#include <QMessageBox>
#include <QtTest>

#include "ui/ui_text.h"

class TitleFitTest : public QObject {
  Q_OBJECT

 private slots:
  void MessageBoxesFitTheirTitle() {
    TitleFit fit;
    qApp->installEventFilter(&fit);
    const QString title = ui::ProgramTitle();
    struct Case {
      const char* text;
      QMessageBox::StandardButtons buttons;
    };
    const Case cases[] = {
        {"Stop the inspection?", QMessageBox::Yes | QMessageBox::No},
        {"OK.", QMessageBox::Ok},
        {"A much longer text than the title, which makes the box wide on its own account "
         "already.",
         QMessageBox::Ok},
    };
    for (const Case& c : cases) {
      QMessageBox box(QMessageBox::Question, title, c.text, c.buttons);
      QMessageBox unfitted(QMessageBox::Question, "", c.text, c.buttons);
      box.show();
      qApp->removeEventFilter(&fit);
      unfitted.show();
      qApp->installEventFilter(&fit);
      QVERIFY2(
          box.width() >= TitleBarWidth(box, title),
          qPrintable(
              QString("%1: %2 < %3").arg(c.text).arg(box.width()).arg(TitleBarWidth(box, title))));
      QVERIFY(box.width() >= unfitted.width());
    }
    qApp->removeEventFilter(&fit);
  }
};

QTEST_MAIN(TitleFitTest)
#include "title_fit_test.moc"
