/*
 * Builds message box texts from settings and translations.
 */
#include "ui/ui_text.h"

#include <QCoreApplication>

#include "settings/settings.h"

namespace ui {

QString ProgramTitle() {
  return QString::fromUtf8(settings::ProgramTitle.data(),
                           static_cast<qsizetype>(settings::ProgramTitle.size()));
}

QString ErrorMessage(int number, const QString& text) {
  // The text is inserted last, so a %1 inside it stays literal.
  return QCoreApplication::translate("ErrorMessage", "Error %1:\n\n%2").arg(number).arg(text);
}

}  // namespace ui
