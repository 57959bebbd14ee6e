// The desktop's language: our own texts and Qt's standard buttons.
#pragma once

#include <QLocale>

class QCoreApplication;

// Loads kpxrepair_<lang>.qm and qtbase_<lang>.qm for the locale, from
// beside the program, the installed share folder, or Qt's own folder.
// Returns whether our own translation was found; English needs none.
bool InstallTranslations(QCoreApplication& app, const QLocale& locale = QLocale::system());
