/*
 * Converts a 4, 6 or 8 character Maidenhead locator into the latitude and longitude of the centre
 * of its smallest cell. Each character pair narrows the cell, starting from the corner at -180,
 * -90, and the Pairs table sets each pair's allowed characters and step size.
 */
#include "station/Locator.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// The pairs of a locator: the range of their characters and the size of
// their step in degrees of longitude (latitude steps are half of it).
struct TPair {
  char First;
  char Last;
  double LonStep;
  const char *Name;
};
// Longitude steps of 20°, 2°, 5′ and 0.5′.
constexpr TPair Pairs[] = {
    {'A', 'R', 20.0, QT_TRANSLATE_NOOP("Locator", "field letters (A to R)")},
    {'0', '9', 2.0, QT_TRANSLATE_NOOP("Locator", "square digits (0 to 9)")},
    {'A', 'X', 2.0 / 24.0, QT_TRANSLATE_NOOP("Locator", "subsquare letters (A to X)")},
    {'0', '9', 2.0 / 240.0, QT_TRANSLATE_NOOP("Locator", "extended square digits (0 to 9)")},
};

} // namespace

std::optional<TLatLon> LocatorToLatLon(const QString &Locator, QString *Error) {
  const QString Text = Locator.trimmed().toUpper();
  const auto Fail = [&](const QString &Reason) -> std::optional<TLatLon> {
    if (Error)
      *Error = QCoreApplication::translate("Locator", "\"%1\" is not a locator: %2")
                   .arg(Locator.trimmed(), Reason);
    return std::nullopt;
  };
  // Only even lengths up to 8 pass, so at most four pairs are read and Pairs is never indexed past
  // its end.
  if (Text.size() != 4 && Text.size() != 6 && Text.size() != 8)
    return Fail(
        QCoreApplication::translate("Locator", "it has 4, 6 or 8 characters, like JO62 or JO62qm"));
  double Lon = -180, Lat = -90, LonStep = 0;
  for (qsizetype P = 0; P < Text.size() / 2; ++P) {
    const TPair &Pair = Pairs[P];
    for (qsizetype I = 2 * P; I < 2 * P + 2; ++I) {
      const QChar C = Text[I];
      // The check runs on the upper-cased text, so "jo62qm" is accepted; the error message quotes
      // the character as it was typed.
      if (C.unicode() < uchar(Pair.First) || C.unicode() > uchar(Pair.Last))
        return Fail(
            QCoreApplication::translate("Locator", "character %1 (\"%2\") is not one of the %3")
                .arg(I + 1)
                .arg(Locator.trimmed()[I])
                .arg(QCoreApplication::translate("Locator", Pair.Name)));
    }
    LonStep = Pair.LonStep;
    Lon += (Text[2 * P].unicode() - Pair.First) * LonStep;
    Lat += (Text[2 * P + 1].unicode() - Pair.First) * LonStep / 2;
  }
  // Half a step is added to the longitude and a quarter step to the latitude. For "JO62": lon
  // -180+9·20+6·2+1 = 13, lat -90+14·10+2·1+0.5 = 52.5.
  return TLatLon{Lat + LonStep / 4, Lon + LonStep / 2};
}
