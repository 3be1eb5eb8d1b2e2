/*
 * Loads the program's translation catalogue for a locale, trying the data folder's translations
 * folder before the catalogues built into the program, and installs the one for the system locale
 * on the application.
 */
#include "app/Translation.h"

#include "base/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

bool LoadProgramCatalogue(QTranslator &Translator, const QLocale &Locale) {
  const QString Name = QStringLiteral("orbalt");
  const QString Prefix = QStringLiteral("_");
  // An installed catalogue may be newer than the one built in.
  return Translator.load(Locale, Name, Prefix,
                         QDir(DataFolder()).filePath(QStringLiteral("translations"))) ||
         Translator.load(Locale, Name, Prefix, QStringLiteral(":/i18n"));
}

void InstallProgramTranslation() {
  // Parented to the application object, so the translator lives until the program ends; it is
  // deleted at once when no catalogue loads.
  auto *Translator = new QTranslator(QCoreApplication::instance());
  if (LoadProgramCatalogue(*Translator, QLocale()))
    QCoreApplication::installTranslator(Translator);
  else
    delete Translator;
}
