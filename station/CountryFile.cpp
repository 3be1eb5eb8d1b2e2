/*
 * Turns the text of a country file into a table that finds the country entry, with its name,
 * prefix and position, for a call sign. Load reads the file as Latin-1 and passes the text to
 * Parse. Parse copies each record's entry once for each of its aliases. An alias starting with "="
 * goes into the table of whole calls; any other alias goes into the table of prefixes, which also
 * tracks the longest prefix. Find tries whole calls first, then the longest matching prefix. The
 * file's longitudes are west-positive, so they are negated on the way in.
 */
#include "station/CountryFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

// "<lat/lon>" in an alias, with the file's west-positive longitude.
std::optional<TLatLon> PositionOverride(const QString &Alias) {
  // For "DL0ABC<52.5/-13.4>" the groups are "52.5" and "-13.4", giving latitude 52.5 and longitude
  // 13.4 after negation.
  static const QRegularExpression Pattern(QStringLiteral("<([-+0-9.]+)/([-+0-9.]+)>"));
  const QRegularExpressionMatch Match = Pattern.match(Alias);
  if (!Match.hasMatch())
    return std::nullopt;
  bool LatOk = false, LonOk = false;
  const double Lat = Match.captured(1).toDouble(&LatOk);
  const double Lon = Match.captured(2).toDouble(&LonOk);
  // If either number fails to convert, there is no override and the alias keeps its record's
  // position.
  if (!LatOk || !LonOk)
    return std::nullopt;
  return TLatLon{Lat, -Lon};
}

// An alias without its overrides: "=DL0ABC(14)[28]" gives "=DL0ABC".
QString BareAlias(const QString &Alias) {
  qsizetype End = 0;
  // Stops at the first override opener, so "k1abc<1/2>" gives "K1ABC" once trimmed and
  // upper-cased.
  while (End < Alias.size() && !QStringLiteral("([<{~").contains(Alias[End]))
    ++End;
  return Alias.left(End).trimmed().toUpper();
}

// The part of a call with "/" that names where it is operated from.
QString CallToLookUp(const QString &Call) {
  // Empty parts are dropped, so "K1ABC/" has one part and comes back whole; parts after the second
  // are never looked at.
  const QStringList Parts = Call.split(u'/', Qt::SkipEmptyParts);
  if (Parts.size() < 2)
    return Call;
  static const QStringList Suffixes = {QStringLiteral("P"),   QStringLiteral("M"),
                                       QStringLiteral("MM"),  QStringLiteral("AM"),
                                       QStringLiteral("QRP"), QStringLiteral("A")};
  // "K1ABC/P", "K1ABC/7": the call itself; "EA8/DL1ABC": the shorter part.
  if (Suffixes.contains(Parts[1]) || (Parts[1].size() == 1 && Parts[1][0].isDigit()))
    return Parts[0];
  // On equal lengths the first part wins; "EA8/DL1ABC" gives "EA8" because 3 is less than 6.
  return Parts[0].size() <= Parts[1].size() ? Parts[0] : Parts[1];
}

} // namespace

std::optional<TCountryFile> TCountryFile::Load(const QString &FileName, QString *Error) {
  QFile File(FileName);
  if (!File.open(QIODevice::ReadOnly)) {
    if (Error)
      *Error = QCoreApplication::translate("TCountryFile", "The country file %1 can't be read: %2")
                   .arg(FileName, File.errorString());
    return std::nullopt;
  }
  TCountryFile Countries = Parse(QString::fromLatin1(File.readAll()));
  // A readable file with no usable record is an error as well, so a loaded table always holds
  // entries.
  if (Countries.Size() == 0) {
    if (Error)
      *Error = QCoreApplication::translate("TCountryFile", "The country file %1 holds no entries")
                   .arg(FileName);
    return std::nullopt;
  }
  return Countries;
}

TCountryFile TCountryFile::Parse(const QString &Text) {
  TCountryFile Countries;
  // Records end with ";"; within one, the header's fields end with ":".
  for (const QString &Record : Text.split(u';', Qt::SkipEmptyParts)) {
    const QStringList Fields = Record.split(u':');
    // Text after the last ";", such as a final line break, forms a short record and is skipped
    // here.
    if (Fields.size() < 9)
      continue;
    bool LatOk = false, LonOk = false;
    TEntry Entry;
    Entry.Name = Fields[0].trimmed();
    Entry.Position.Lat = Fields[4].trimmed().toDouble(&LatOk);
    Entry.Position.Lon = -Fields[5].trimmed().toDouble(&LonOk);
    Entry.Prefix = Fields[7].trimmed().remove(u'*').toUpper();
    // A record whose name is empty or whose coordinates are not numbers adds none of its aliases.
    if (!LatOk || !LonOk || Entry.Name.isEmpty())
      continue;
    // The aliases follow the eighth ":"; a stray ":" in them is kept.
    const QString Aliases = Fields.mid(8).join(u':');
    for (const QString &Alias : Aliases.split(u',', Qt::SkipEmptyParts)) {
      // Each alias starts from a fresh copy, so a position override changes only that alias.
      TEntry Own = Entry;
      if (const auto Position = PositionOverride(Alias))
        Own.Position = *Position;
      const QString Bare = BareAlias(Alias);
      if (Bare.startsWith(u'='))
        Countries.FCalls.insert(Bare.mid(1), Own);
      else if (!Bare.isEmpty()) {
        Countries.FPrefixes.insert(Bare, Own);
        // This length is the upper bound on the prefix lengths that Find tries.
        Countries.FLongestPrefix = std::max(Countries.FLongestPrefix, int(Bare.size()));
      }
    }
  }
  return Countries;
}

std::optional<TCountryFile::TEntry> TCountryFile::Find(const QString &Call) const {
  // The whole call is looked up before any split, so an alias such as "=K1ABC/P" can match
  // exactly.
  const QString Upper = Call.trimmed().toUpper();
  if (const auto It = FCalls.constFind(Upper); It != FCalls.cend())
    return *It;
  const QString Key = CallToLookUp(Upper);
  if (const auto It = FCalls.constFind(Key); It != FCalls.cend())
    return *It;
  // Longest first: with the key "DL1ABC" and a longest prefix of 4, it tries "DL1A", "DL1", "DL",
  // then "D".
  for (qsizetype Length = std::min<qsizetype>(Key.size(), FLongestPrefix); Length > 0; --Length)
    if (const auto It = FPrefixes.constFind(Key.left(Length)); It != FPrefixes.cend())
      return *It;
  return std::nullopt;
}
