/*
 * Guards printing at two points: PrinterReady is asked before a print dialog is made, and
 * ChoosePrinter then runs that dialog and vets its result. Both tell the user themselves why
 * something is refused, so a caller just returns on false.
 */
#include "review/printer_check.h"

#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "review/output_dialog.h"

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

bool ChoosePrinter(QPrintDialog& dialog, QPrinter& printer, const QStringList& open_files) {
  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return false;
    // Empty unless the user prints to a file; a real printer needs no check of the path.
    const QString file = printer.outputFileName();
    if (file.isEmpty()) return true;
    const QString why = WhyNotSaveAs(file, open_files);
    if (why.isEmpty()) return true;
    ShowOutputRefused(dialog.parentWidget(), file, why);
  }
}

}  // namespace review
