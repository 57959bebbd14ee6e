#include "review/printer_check.h"

#include <QMessageBox>
#include <QPrinterInfo>

#include "ui/ui_text.h"

namespace review {

bool PrinterReady(QWidget* parent, const QString& instead) {
#ifdef _WIN32
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    QMessageBox box(QMessageBox::Information, ui::ProgramTitle(),
                    QObject::tr("No printer is installed, so nothing can be printed. Add a "
                                "printer in the system's settings and try again, or %1.")
                        .arg(instead),
                    QMessageBox::Ok, parent);
    box.setObjectName("msgNoPrinter");
    box.exec();
    return false;
  }
#else
  (void)parent;
  (void)instead;
#endif
  return true;
}

}  // namespace review
