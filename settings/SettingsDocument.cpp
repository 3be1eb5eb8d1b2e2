/*
 * Maps the program's settings onto a TSettingsStore: the window position in "/Main", the
 * control-table switch in "/CtrlTable" and one entry per rotator under "/Rotators". Reads go
 * through TKeyReader, so a key that does not convert takes its default and is added to a problem
 * list instead of stopping the load. The Read and Write functions move the store's current node
 * with OpenNode, and the store calls that follow (GetNodeNames, ChildNodesCount, ChildNodes, key
 * writes) act on that node, so each must come after its OpenNode. The Load and Save wrappers each
 * build their own store, and the Save wrappers write it with a single UpdateFile.
 */
#include "settings/SettingsDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Key names inside "/Main" and "/CtrlTable"; reading and writing share these texts, so a value
// stored under a changed name would read back as its default.
const QString VersionKey = QStringLiteral("Version");
const QString LeftKey = QStringLiteral("Left");
const QString TopKey = QStringLiteral("Top");
const QString EnableKey = QStringLiteral("Enable");

// Opens a section of the form "/Name" with creation and reads it.
TKeyReader SectionReader(TSettingsStore &Ini, const QString &Section, TLoadProblems &Problems) {
  // With creation on, a missing section is added in memory only and marks the store modified; it
  // reaches the file only if the caller later calls UpdateFile. The reader is bound to
  // CurrentNode, which OpenNode has just moved to the section.
  Ini.OpenNode(Section, true);
  return TKeyReader(Ini, Ini.CurrentNode(), Section, Problems);
}

// A title or map file name is one line: a line break from a hand-edited
// file becomes a blank, as the title is a tab caption.
QString OneLine(QString Value) {
  // Each character is replaced on its own, so "A\r\nB" becomes "A  B", with two blanks.
  Value.replace(u'\r', u' ');
  Value.replace(u'\n', u' ');
  return Value;
}

} // namespace

QString SettingsFileName(const QString &AppName) {
  // Examples: "/opt/orbalt.bin" gives "/opt/orbalt.xml"; "/opt/a.b/orbalt" has its last "." before
  // its last "/", so it gives "/opt/a.b/orbalt.xml"; "orbalt" has neither (both -1), so it gives
  // "orbalt.xml".
  const qsizetype Slash = AppName.lastIndexOf(u'/');
  const qsizetype Dot = AppName.lastIndexOf(u'.');
  return (Dot > Slash ? AppName.left(Dot) : AppName) + QStringLiteral(".xml");
}

TSettingsLocation DefaultSettingsLocation(const QString &AppName) {
  const QString Beside = SettingsFileName(AppName);
  const QFileInfo BesideInfo(Beside);
  // Both tests must pass: an existing document in a folder that can't be written falls through to
  // the user folder. A relative AppName is resolved against the current directory.
  if (BesideInfo.isFile() && QFileInfo(BesideInfo.absolutePath()).isWritable())
    return {TSettingsLocation::Portable, Beside};
  const QString ConfigFolder =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return {TSettingsLocation::User,
          QDir(ConfigFolder).filePath(QStringLiteral("orbalt/orbalt.xml"))};
}

QString LoadProblemsMessage(const TLoadProblems &Problems) {
  if (Problems.isEmpty())
    return {};
  QStringList Lines;
  for (const TLoadProblem &P : Problems)
    Lines << QStringLiteral("%1, key \"%2\": %3").arg(P.Section, P.Key, P.Text);
  // Only the first problem's File is named; each line gives section, key and reason, e.g.
  // /Rotators/Rotator_0, key "Enable": followed by the converter's message.
  return QStringLiteral("Some settings in \"%1\" could not be read and take their "
                        "default values:\n%2")
      .arg(QDir::toNativeSeparators(Problems.first().File), Lines.join(u'\n'));
}

TWindowPosition ReadWindowPosition(TSettingsStore &Ini, TLoadProblems &Problems) {
  // A missing or unconvertible "Top" or "Left" gives 0; a bad value is noted in Problems and
  // nothing is thrown for it.
  TKeyReader Keys = SectionReader(Ini, MainSection, Problems);
  TWindowPosition Position;
  Position.Top = Keys.Integer(TopKey, 0);
  Position.Left = Keys.Integer(LeftKey, 0);
  return Position;
}

bool ReadCtrlTableEnable(TSettingsStore &Ini, TLoadProblems &Problems) {
  return SectionReader(Ini, CtrlTableSection, Problems).Bool(EnableKey, false);
}

std::optional<QStringList> RotatorEntryNames(TSettingsStore &Ini) {
  // Opening without creation leaves the document untouched; on success the current node is
  // "/Rotators", which GetNodeNames lists by default. Only element children are listed, and a name
  // shared by several entries appears once for each.
  if (!Ini.OpenNode(RotatorsSection, false))
    return std::nullopt;
  QStringList Names;
  Ini.GetNodeNames(Names);
  return Names;
}

namespace {

// A dead band or an interval: a negative one can't be used and takes the
// default.
int NotNegative(TKeyReader &Keys, const QString &Key, int Default) {
  // Keys.Integer has already noted a text that does not convert and returned Default; only a
  // converted negative number is noted here. Example: "-5" gives the note "-5 is negative" and
  // Default.
  const int Value = Keys.Integer(Key, Default);
  if (Value >= 0)
    return Value;
  Keys.Note(Key, QStringLiteral("%1 is negative").arg(Value));
  return Default;
}

// One rotator entry; an empty "Title" becomes DefaultTitle.
TRotatorSettings ReadEntry(TSettingsStore &Ini, pugi::xml_node Entry, const QString &DefaultTitle,
                           TLoadProblems &Problems) {
  // The problem path is built from the element's name, so two entries sharing a name report the
  // same section text.
  TKeyReader Keys(Ini, Entry, RotatorsSection + u'/' + QString::fromUtf8(Entry.name()), Problems);

  // D holds the values of a default-constructed TRotatorSettings; a missing key takes the matching
  // field of D.
  const TRotatorSettings D;
  TRotatorSettings S;
  S.Title = OneLine(Keys.String(RotatorKeys[0], D.Title));
  // Only an empty result is replaced; a title of blanks, including one OneLine made from line
  // breaks, is kept.
  if (S.Title.isEmpty())
    S.Title = DefaultTitle;
  S.MapFileName = OneLine(Keys.String(RotatorKeys[1], D.MapFileName));
  S.Enable = Keys.Bool(RotatorKeys[2], D.Enable);
  S.AutoActive = Keys.Bool(RotatorKeys[3], D.AutoActive);
  S.Model = Keys.String(RotatorKeys[4], D.Model);
  // These two read a stored integer (0 when missing) and pass it through CenterPositionOf and
  // AzimuthAngleOf to get the field's type; the writer stores them back as int casts.
  S.CenterPosition = TRotatorSettings::CenterPositionOf(Keys.Integer(RotatorKeys[5], 0));
  S.AzimuthAngle = TRotatorSettings::AzimuthAngleOf(Keys.Integer(RotatorKeys[6], 0));
  S.RotationSpeed = Keys.String(RotatorKeys[7], D.RotationSpeed);
  S.Home = Keys.Integer(RotatorKeys[8], D.Home);
  S.ReturnHome = Keys.Bool(RotatorKeys[9], D.ReturnHome);
  S.Offset = Keys.Integer(RotatorKeys[10], D.Offset);
  S.CommandB = Keys.String(RotatorKeys[11], D.CommandB);
  S.CommandA = Keys.String(RotatorKeys[12], D.CommandA);
  S.RelaysCount = Keys.Integer(RotatorKeys[13], D.RelaysCount);
  S.Port = Keys.String(RotatorKeys[14], D.Port);
  S.BaudRate = Keys.String(RotatorKeys[15], D.BaudRate);
  S.DataBits = Keys.String(RotatorKeys[16], D.DataBits);
  S.Parity = Keys.String(RotatorKeys[17], D.Parity);
  S.StopBits = Keys.String(RotatorKeys[18], D.StopBits);
  S.FlowControl = Keys.String(RotatorKeys[19], D.FlowControl);
  // An entry written while its elevation and tracking values were at their defaults has none of
  // these six keys, so each then takes the field of D.
  S.Elevation = Keys.Bool(ElevationKeys[0], D.Elevation);
  S.MaxElevation = TRotatorSettings::MaxElevationOf(Keys.Integer(ElevationKeys[1], D.MaxElevation));
  S.ElOffset = Keys.Integer(ElevationKeys[2], D.ElOffset);
  S.ElHome = Keys.Integer(ElevationKeys[3], D.ElHome);
  S.DeadBand = NotNegative(Keys, ElevationKeys[4], D.DeadBand);
  S.MinInterval = NotNegative(Keys, ElevationKeys[5], D.MinInterval);
  return S;
}

} // namespace

std::optional<TRotatorSettings> ReadRotatorEntry(TSettingsStore &Ini, int Index,
                                                 const QString &DefaultTitle,
                                                 TLoadProblems &Problems) {
  // ChildNodesCount and ChildNodes count element children of the current node, which the
  // successful OpenNode set to "/Rotators"; checking Index against that count here keeps
  // ChildNodes from throwing.
  if (!Ini.OpenNode(RotatorsSection, false) || Index < 0 || Index >= Ini.ChildNodesCount())
    return std::nullopt;
  return ReadEntry(Ini, Ini.ChildNodes(Index), DefaultTitle, Problems);
}

std::optional<QList<TRotatorSettings>> ReadRotatorEntries(TSettingsStore &Ini,
                                                         TLoadProblems &Problems) {
  if (!Ini.OpenNode(RotatorsSection, false))
    return std::nullopt;
  QList<TRotatorSettings> Entries;
  // Walks the section once instead of calling ReadRotatorEntry per index, which would rescan it
  // for each entry; passing an empty DefaultTitle keeps empty titles empty.
  for (pugi::xml_node Entry : Ini.CurrentNode().children())
    if (Entry.type() == pugi::node_element)
      Entries << ReadEntry(Ini, Entry, QString(), Problems);
  return Entries;
}

void WriteWindowPosition(TSettingsStore &Ini, const QString &Version, int Left, int Top) {
  Ini.OpenNode(MainSection, true);
  Ini.WriteString(VersionKey, Version);
  Ini.WriteInteger(LeftKey, Left);
  Ini.WriteInteger(TopKey, Top);
  Ini.CloseNode();
}

void WriteRotatorEntry(TSettingsStore &Ini, int Index, const TRotatorSettings &S) {
  // With creation on, an existing "Rotator_<Index>" (the first of that name) is reused and its
  // known keys overwritten; WriteRotators deletes the section first, so there each entry is new.
  // Example: Index 2 opens "/Rotators/Rotator_2".
  Ini.OpenNode(QStringLiteral("%1/Rotator_%2").arg(RotatorsSection).arg(Index), true);
  Ini.WriteString(RotatorKeys[0], S.Title);
  Ini.WriteString(RotatorKeys[1], S.MapFileName);
  Ini.WriteBool(RotatorKeys[2], S.Enable);
  Ini.WriteBool(RotatorKeys[3], S.AutoActive);
  Ini.WriteString(RotatorKeys[4], S.Model);
  Ini.WriteInteger(RotatorKeys[5], static_cast<int>(S.CenterPosition));
  Ini.WriteInteger(RotatorKeys[6], static_cast<int>(S.AzimuthAngle));
  Ini.WriteString(RotatorKeys[7], S.RotationSpeed);
  Ini.WriteInteger(RotatorKeys[8], S.Home);
  Ini.WriteBool(RotatorKeys[9], S.ReturnHome);
  Ini.WriteInteger(RotatorKeys[10], S.Offset);
  Ini.WriteString(RotatorKeys[11], S.CommandB);
  Ini.WriteString(RotatorKeys[12], S.CommandA);
  Ini.WriteInteger(RotatorKeys[13], S.RelaysCount);
  Ini.WriteString(RotatorKeys[14], S.Port);
  Ini.WriteString(RotatorKeys[15], S.BaudRate);
  Ini.WriteString(RotatorKeys[16], S.DataBits);
  Ini.WriteString(RotatorKeys[17], S.Parity);
  Ini.WriteString(RotatorKeys[18], S.StopBits);
  Ini.WriteString(RotatorKeys[19], S.FlowControl);
  // When the six keys are skipped, a reader gives those fields the defaults of a fresh
  // TRotatorSettings.
  if (!S.ElevationAndTrackingAtDefaults()) {
    Ini.WriteBool(ElevationKeys[0], S.Elevation);
    Ini.WriteInteger(ElevationKeys[1], S.MaxElevation);
    Ini.WriteInteger(ElevationKeys[2], S.ElOffset);
    Ini.WriteInteger(ElevationKeys[3], S.ElHome);
    Ini.WriteInteger(ElevationKeys[4], S.DeadBand);
    Ini.WriteInteger(ElevationKeys[5], S.MinInterval);
  }
  Ini.CloseNode();
}

namespace {

bool KnownRotatorKey(const char *Name) {
  // Names match exactly, case included, against either key list.
  const QString Key = QString::fromUtf8(Name);
  return RotatorKeys.contains(Key) || ElevationKeys.contains(Key);
}

// Gives Entry what Former holds beyond the keys every rotator is written
// with: the keys this program does not know, in their order after the known
// ones, and the entry's own attributes.
void KeepUnknownKeys(pugi::xml_node Former, pugi::xml_node Entry) {
  // An attribute Entry already has is kept and Former's same-named one dropped; copies are
  // appended after Entry's existing content, so unknown keys follow the known keys just written.
  for (pugi::xml_attribute Attribute : Former.attributes())
    if (!Entry.attribute(Attribute.name()))
      Entry.append_copy(Attribute);
  for (pugi::xml_node Key : Former.children())
    if (Key.type() == pugi::node_element && !KnownRotatorKey(Key.name()))
      Entry.append_copy(Key);
}

} // namespace

void WriteRotators(TSettingsStore &Ini, bool CtrlTableEnable,
                   const QList<TRotatorSettings> &Rotators, const QList<int> &Entries) {
  Ini.OpenNode(CtrlTableSection, true);
  Ini.WriteBool(EnableKey, CtrlTableEnable);
  Ini.CloseNode();
  // The entries as they stand (those of the section a reader takes), kept
  // aside before the section goes: their unknown keys go with their rotators.
  pugi::xml_document Former;
  std::vector<pugi::xml_node> FormerEntries;
  // When Entries is empty or holds only -1, no former entry is needed and the copy is skipped.
  const bool KeepsEntries =
      std::any_of(Entries.begin(), Entries.end(), [](int Entry) { return Entry >= 0; });
  // OpenNode takes the first "Rotators" element under the root, the same one the readers open.
  if (KeepsEntries && Ini.OpenNode(RotatorsSection, false)) {
    const pugi::xml_node Section = Former.append_copy(Ini.CurrentNode());
    for (pugi::xml_node Entry : Section.children())
      if (Entry.type() == pugi::node_element)
        FormerEntries.push_back(Entry);
  }
  // Every "Rotators" section goes: one left behind by a hand edit would
  // otherwise receive the new entries beside its old ones.
  while (Ini.NodeExists(RotatorsSection) &&
         Ini.DeleteNode(RotatorsSection.mid(1), Ini.RootNode())) {
  }
  Ini.CloseNode();
  for (int I = 0; I < Rotators.size(); ++I) {
    WriteRotatorEntry(Ini, I, Rotators[I]);
    // Entries may be shorter than Rotators, and a missing position reads as -1. Example: Entries
    // {1, -1} with three rotators: rotator 0 gets the unknown keys of former entry 1, and rotators
    // 1 and 2 get none. A position past FormerEntries, which is every position when the copy was
    // skipped, also gets none.
    const int Entry = Entries.value(I, -1);
    if (Entry >= 0 && static_cast<size_t>(Entry) < FormerEntries.size() &&
        Ini.OpenNode(QStringLiteral("%1/Rotator_%2").arg(RotatorsSection).arg(I), false))
      KeepUnknownKeys(FormerEntries[static_cast<size_t>(Entry)], Ini.CurrentNode());
  }
}

TWindowPosition LoadWindowPosition(const QString &XmlName, TLoadProblems &Problems) {
  // The constructor reads the file, or creates it with an empty root when it is missing.
  // UpdateFile is never called, so the "/Main" that the reader creates in memory is dropped with
  // the store.
  TSettingsStore Ini(XmlName);
  return ReadWindowPosition(Ini, Problems);
}

void SaveWindowPosition(const QString &XmlName, const QString &Version, int Left, int Top) {
  // The file is loaded afresh, so its other sections are written back as they were; UpdateFile
  // writes only if something changed.
  TSettingsStore Ini(XmlName);
  WriteWindowPosition(Ini, Version, Left, Top);
  Ini.UpdateFile();
}

void SaveRotators(const QString &XmlName, bool CtrlTableEnable,
                  const QList<TRotatorSettings> &Rotators, const QList<int> &Entries) {
  TSettingsStore Ini(XmlName);
  // Every change is made in memory and written by a single UpdateFile; if WriteRotators throws,
  // UpdateFile is not reached and the loaded file stays as it was.
  WriteRotators(Ini, CtrlTableEnable, Rotators, Entries);
  Ini.UpdateFile();
}
