#pragma once
// The program's texts in the operator's language. The texts are written in
// English; a catalogue per language ("orbalt_ja.qm") gives them in that
// language. A catalogue is looked for in the data folder's "translations"
// folder (an installed program's share/orbalt/translations), then among the
// catalogues built into the program. Without one for the locale the texts
// stay English.
//
// Machine texts (protocol replies, bus names, settings keys, file names,
// commands on the line) are never translated.
//
// Main thread only, after the application object exists.

#include <QLocale>

class QTranslator;

// Loads the program's catalogue for Locale into Translator. False when there
// is none for that locale (English needs none).
bool LoadProgramCatalogue(QTranslator &Translator, const QLocale &Locale);

// Installs the catalogue for the system's locale on the application, kept
// until the program ends. Nothing happens when there is none.
void InstallProgramTranslation();
