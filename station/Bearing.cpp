/*
 * Works out bearings and distances between places on the WGS84 ellipsoid, and turns text typed by
 * the operator into a place. ResolvePlace tries, in order, two numbers as latitude and longitude,
 * a locator-shaped text and then a call looked up in the country file. It returns either the place
 * with a label or a translated message. StationPosition takes the station's own position from its
 * settings, preferring the locator over the coordinates.
 */
#include "station/Bearing.h"

#include "settings/StationSettings.h"

#include <GeographicLib/Geodesic.hpp>

#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>

namespace {

double Normalized(double Degrees) {
  // fmod keeps the sign of its argument: -90 gives -90, which becomes 270. A tiny negative such as
  // -1e-15 rounds to exactly 360.0 after the addition, which the last test turns into 0.
  double D = std::fmod(Degrees, 360.0);
  if (D < 0)
    D += 360.0;
  return D >= 360.0 ? 0.0 : D;
}

} // namespace

int WholeDegrees(double Bearing) {
  // lround can reach 360, for example from 359.6, and the modulo turns that into 0, so the result
  // is always 0 to 359.
  return static_cast<int>(std::lround(Normalized(Bearing))) % 360;
}

TBearing BearingBetween(TLatLon From, TLatLon To) {
  const GeographicLib::Geodesic &Earth = GeographicLib::Geodesic::WGS84();
  double Distance = 0, Azimuth1 = 0, Azimuth2 = 0;
  // Distance comes back in metres, and Azimuth1 is the heading at From, in degrees.
  Earth.Inverse(From.Lat, From.Lon, To.Lat, To.Lon, Distance, Azimuth1, Azimuth2);
  if (Distance == 0)
    Azimuth1 = 0; // no direction to a place where one stands
  TBearing Result;
  Result.ShortPath = Normalized(Azimuth1);
  // The long path leaves in the opposite direction: a short path of 30 degrees gives 210.
  // DistanceKm is the length of the short path only.
  Result.LongPath = Normalized(Azimuth1 + 180.0);
  Result.DistanceKm = Distance / 1000.0;
  return Result;
}

std::variant<TPlace, QString> ResolvePlace(const QString &Place, const TCountryFile *Countries) {
  const QString Text = Place.trimmed();
  if (Text.isEmpty())
    return QCoreApplication::translate(
        "Bearing", "No place given: type a locator, \"latitude longitude\" or a call");

  // Two numbers: latitude and longitude.
  static const QRegularExpression Numbers(
      QStringLiteral("^([-+]?\\d+(?:\\.\\d*)?)\\s*[,\\s]\\s*([-+]?\\d+(?:\\.\\d*)?)$"));
  // The separator is a comma or whitespace, so "51.5, -0.1" and "51.5 -0.1" both match. The label
  // shows each number to four decimals.
  if (const QRegularExpressionMatch Match = Numbers.match(Text); Match.hasMatch()) {
    const double Lat = Match.captured(1).toDouble();
    const double Lon = Match.captured(2).toDouble();
    if (std::fabs(Lat) > 90 || std::fabs(Lon) > 180)
      return QCoreApplication::translate("Bearing",
                                         "\"%1\": latitude is -90 to 90 and longitude -180 "
                                         "to 180 degrees")
          .arg(Text);
    return TPlace{{Lat, Lon}, QStringLiteral("%1 %2").arg(Lat, 0, 'f', 4).arg(Lon, 0, 'f', 4)};
  }

  // A locator: a field and a square at least, letters and digits in turn.
  static const QRegularExpression LocatorShape(
      QStringLiteral("^[A-Za-z]{2}\\d{2}([A-Za-z]{2}(\\d{2})?)?$"));
  if (LocatorShape.match(Text).hasMatch()) {
    // When the conversion fails, the locator's error is returned unless the country file knows the
    // text as a call, in which case it falls through to the call lookup.
    QString Error;
    if (const auto Position = LocatorToLatLon(Text, &Error))
      return TPlace{*Position, Text};
    // "AS12" shaped like a locator but with a letter beyond R may be a call.
    if (!Countries || !Countries->Find(Text))
      return Error;
  }

  // A callsign: letters, digits and "/", with a digit somewhere.
  static const QRegularExpression CallShape(QStringLiteral("^[A-Za-z0-9/]*\\d[A-Za-z0-9/]*$"));
  // A call needs at least one digit and one letter, so "1234" and "G/W" are both refused here.
  if (!CallShape.match(Text).hasMatch() ||
      !Text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
    return QCoreApplication::translate("Bearing", "\"%1\" is neither a locator, nor \"latitude "
                                                  "longitude\", nor a call")
        .arg(Text);
  // This is reached only for text shaped like a call, so the message can blame the missing country
  // file.
  if (!Countries)
    return QCoreApplication::translate(
               "Bearing", "The call %1 can't be looked up: no country file is set in the "
                          "station settings")
        .arg(Text.toUpper());
  const auto Entry = Countries->Find(Text);
  if (!Entry)
    return QCoreApplication::translate("Bearing", "The call %1 is not in the country file")
        .arg(Text.toUpper());
  // The label joins the upper-cased call and the entry's name.
  return TPlace{Entry->Position, QStringLiteral("%1: %2").arg(Text.toUpper(), Entry->Name)};
}

std::variant<TLatLon, QString> StationPosition(const TStationSettings &Settings) {
  // A non-empty locator always wins, and a wrong one is reported without falling back to the
  // coordinates.
  if (!Settings.Locator.isEmpty()) {
    QString Error;
    if (const auto Position = LocatorToLatLon(Settings.Locator, &Error))
      return *Position;
    return QCoreApplication::translate("Bearing", "The station's locator is wrong: %1").arg(Error);
  }
  // Both coordinates are needed; a latitude or longitude alone counts as not set.
  if (Settings.Latitude && Settings.Longitude)
    return TLatLon{*Settings.Latitude, *Settings.Longitude};
  return QCoreApplication::translate(
      "Bearing", "The station's location is not set: give its locator, or its latitude "
                 "and longitude, in the station settings");
}
