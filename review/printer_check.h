// Printing where no printer is installed. Windows' print dialog then closes
// at once and says nothing, so the user is told why nothing is printed;
// Qt's own dialog elsewhere can always print to a PDF file.
#pragma once

#include <QString>
#include <QStringList>

class QPrintDialog;
class QPrinter;
class QWidget;

namespace review {

// True when printing may go on. Otherwise shows a message box over `parent`
// that says there is no printer and suggests `instead`, and returns false.
bool PrinterReady(QWidget* parent, const QString& instead);

// Runs the print dialog of `printer` until it is cancelled (false) or its
// choice may be printed (true): a print to a file that is one of
// `open_files` or a database is refused with the reason, and the dialog
// shown again.
bool ChoosePrinter(QPrintDialog& dialog, QPrinter& printer, const QStringList& open_files);

}  // namespace review
