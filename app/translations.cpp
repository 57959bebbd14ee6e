/*
 * Looks through three folders in order for each of two translation files and installs the first
 * that loads.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace {

QStringList Folders() {
  const QString dir = QCoreApplication::applicationDirPath();
  return {dir + "/translations", dir + "/../share/kpxrepair/translations",
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

bool Install(QCoreApplication& app, const QLocale& locale, const QString& name) {
  for (const QString& folder : Folders()) {
    auto* translator = new QTranslator(&app);
    if (translator->load(locale, name, "_", folder)) {
      QCoreApplication::installTranslator(translator);
      return true;
    }
    // A loaded translator stays owned by app; one that found nothing goes now.
    delete translator;
  }
  return false;
}

}  // namespace

bool InstallTranslations(QCoreApplication& app, const QLocale& locale) {
  // Result ignored; Qt searches the newest translator first, so ours wins.
  Install(app, locale, "qtbase");
  return Install(app, locale, "kpxrepair");
}
