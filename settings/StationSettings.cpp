/*
 * Reads and writes the station's section of the settings document. The read path opens "/Station"
 * only when it exists and pulls each key through a TKeyReader that notes values it can't use,
 * while the write path creates the section and rewrites every key. Load and Save each build a
 * store of their own on the file, so a save reads the file afresh, writes the section and then
 * calls UpdateFile, and a load never writes.
 */
#include "settings/StationSettings.h"

#include "settings/SettingsStore.h"

#include <cmath>
#include <limits>

namespace {

const QString CallsignKey = QStringLiteral("Callsign");
const QString LocatorKey = QStringLiteral("Locator");
const QString LatitudeKey = QStringLiteral("Latitude");
const QString LongitudeKey = QStringLiteral("Longitude");
const QString CountryFileKey = QStringLiteral("CountryFile");

// A coordinate key: unset when missing or empty, or (noted) when it does not
// convert or lies outside -Limit..Limit.
std::optional<double> Coordinate(TKeyReader &Keys, const QString &Key, double Limit) {
  // A NaN default marks a key that gave no number, so a missing or empty coordinate is left unset
  // without a note.
  const double NotSet = std::numeric_limits<double>::quiet_NaN();
  const double Value = Keys.Float(Key, NotSet);
  if (std::isnan(Value))
    return std::nullopt;
  // The absolute value covers both signs: with Limit 90, both 91 and -91 are noted, while 90 and
  // -90 are kept.
  if (std::fabs(Value) > Limit) {
    Keys.Note(Key, QStringLiteral("%1 is outside -%2 to %2 degrees").arg(Value).arg(Limit));
    return std::nullopt;
  }
  return Value;
}

void WriteCoordinate(TSettingsStore &Ini, const QString &Key, std::optional<double> Value) {
  // An unset coordinate is written as empty text, so the key stays present and reads back as
  // unset, because an empty float text returns the default.
  if (Value)
    Ini.WriteFloat(Key, *Value);
  else
    Ini.WriteString(Key, QString());
}

} // namespace

TStationSettings ReadStationSettings(TSettingsStore &Ini, TLoadProblems &Problems) {
  TStationSettings Settings;
  // A missing section gives empty strings and unset coordinates with no note, and the current node
  // is left as it was.
  if (!Ini.NodeExists(StationSection))
    return Settings;
  Ini.OpenNode(StationSection, false);
  TKeyReader Keys(Ini, Ini.CurrentNode(), StationSection, Problems);
  Settings.Callsign = Keys.String(CallsignKey, {}).trimmed();
  Settings.Locator = Keys.String(LocatorKey, {}).trimmed();
  Settings.Latitude = Coordinate(Keys, LatitudeKey, 90);
  Settings.Longitude = Coordinate(Keys, LongitudeKey, 180);
  Settings.CountryFile = Keys.String(CountryFileKey, {}).trimmed();
  return Settings;
}

void WriteStationSettings(TSettingsStore &Ini, const TStationSettings &Settings) {
  // With CanCreate, a fresh document gets "/Station" appended, so the keys below always land in
  // that section.
  Ini.OpenNode(StationSection, true);
  Ini.WriteString(CallsignKey, Settings.Callsign);
  Ini.WriteString(LocatorKey, Settings.Locator);
  WriteCoordinate(Ini, LatitudeKey, Settings.Latitude);
  WriteCoordinate(Ini, LongitudeKey, Settings.Longitude);
  Ini.WriteString(CountryFileKey, Settings.CountryFile);
  Ini.CloseNode();
}

TStationSettings LoadStationSettings(const QString &XmlName, TLoadProblems &Problems) {
  TSettingsStore Ini(XmlName);
  return ReadStationSettings(Ini, Problems);
}

void SaveStationSettings(const QString &XmlName, const TStationSettings &Settings) {
  TSettingsStore Ini(XmlName);
  WriteStationSettings(Ini, Settings);
  Ini.UpdateFile();
}
