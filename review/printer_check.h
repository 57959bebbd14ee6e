// Printing where no printer is installed. Windows' print dialog then closes
// at once and says nothing, so the user is told why nothing is printed;
// Qt's own dialog elsewhere can always print to a PDF file.
#pragma once

#include <QString>

class QWidget;

namespace review {

// True when printing may go on. Otherwise shows a message box over `parent`
// that says there is no printer and suggests `instead`, and returns false.
bool PrinterReady(QWidget* parent, const QString& instead);

}  // namespace review
