/*
 * Builds rotator settings values: plain defaults, defaults on this computer's first serial port,
 * stored numbers mapped to enumerations and elevation limits, and the name=value block with its
 * lookup by name.
 */
#include "rotator/RotatorSettings.h"

#include "serial/PortList.h"

namespace {

// Each CR and each LF becomes its own blank, so "a\r\nb" gives "a  b".
QString LineValue(QString Value) {
  Value.replace(u'\r', u' ');
  Value.replace(u'\n', u' ');
  return Value;
}

QString BoolText(bool Value) { return Value ? QStringLiteral("-1") : QStringLiteral("0"); }

} // namespace

TRotatorSettings TRotatorSettings::Defaults(const QString &Title) {
  TRotatorSettings Settings;
  Settings.Title = Title;
  return Settings;
}

TRotatorSettings TRotatorSettings::NewRotator(const QString &Title) {
  TRotatorSettings Settings = Defaults(Title);
  Settings.Port = DefaultSerialPort();
  return Settings;
}

TCenterPosition TRotatorSettings::CenterPositionOf(int Ordinal) {
  return Ordinal <= 0 ? cpNorth : cpSouth;
}

TAzimuthAngle TRotatorSettings::AzimuthAngleOf(int Ordinal) {
  return Ordinal <= 0 ? az360 : az450;
}

// The split lies at 135: 135 gives 90, 136 gives 180.
int TRotatorSettings::MaxElevationOf(int Degrees) { return Degrees > 135 ? 180 : 90; }

bool TRotatorSettings::ElevationAndTrackingAtDefaults() const {
  // Compared against a default-constructed value, so changing a member's default changes this test
  // with it.
  const TRotatorSettings D;
  return Elevation == D.Elevation && MaxElevation == D.MaxElevation && ElOffset == D.ElOffset &&
         ElHome == D.ElHome && DeadBand == D.DeadBand && MinInterval == D.MinInterval;
}

QStringList RotatorBlock(const TRotatorSettings &Settings) {
  return {QStringLiteral("Title=") + LineValue(Settings.Title),
          QStringLiteral("MapFileName=") + LineValue(Settings.MapFileName),
          QStringLiteral("Enable=") + BoolText(Settings.Enable),
          QStringLiteral("AutoActive=") + BoolText(Settings.AutoActive)};
}

QString BlockValue(const QStringList &Block, const QString &Name) {
  for (const QString &Line : Block) {
    const qsizetype Equals = Line.indexOf(u'=');
    // Only the text before the first "=" is the name, so "A=b=c" under "A" gives "b=c".
    if (Equals >= 0 && QStringView(Line).left(Equals) == Name)
      return Line.mid(Equals + 1);
  }
  return {};
}
