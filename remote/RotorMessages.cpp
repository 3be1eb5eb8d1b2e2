/*
 * Reads the two UDP rotor formats into plain values and builds the short answers sent back. Each
 * parser first refuses a datagram over MaxRotorDatagram, then checks its outer shape, then reads
 * every number through RotorNumber and checks its range. The result is either the values or a
 * reason string, and the first bad field refuses the whole datagram. PST is matched with regular
 * expressions, N1MM with an XML stream reader whose nesting depth is counted by hand.
 */
#include "remote/RotorMessages.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>

// Example: "85.000000.2" gives group 1 "85" and group 2 "000000", the trailing ".2" is passed
// over, and "85.000000" reads as 85. "8,5" gives group 3 "5" and reads as 8.5.
std::optional<double> RotorNumber(const QString &Text) {
  // Group 1: the sign and the whole part; group 2 the decimals after a
  // point, group 3 after a comma. The group after the decimals is not taken.
  static const QRegularExpression Number(QRegularExpression::anchoredPattern(
      QStringLiteral("([+-]?[0-9]+)(?:\\.([0-9]+)(?:\\.[0-9]+)?|,([0-9]+))?")));
  const QString Field = Text.trimmed();
  // The length is checked after trimming, so blanks around the number never count against
  // RotorNumberMaxLength.
  if (Field.size() > RotorNumberMaxLength)
    return std::nullopt;
  const QRegularExpressionMatch Match = Number.match(Field);
  if (!Match.hasMatch())
    return std::nullopt;
  QString Plain = Match.captured(1);
  if (const QString Decimals = Match.captured(2) + Match.captured(3); !Decimals.isEmpty())
    Plain += u'.' + Decimals;
  bool Ok = false;
  const double Value = Plain.toDouble(&Ok);
  return Ok && std::isfinite(Value) ? std::optional<double>(Value) : std::nullopt;
}

namespace {

// Both ends are accepted, so 0 and 360 are both valid azimuths.
bool IsAzimuth(double Value) { return Value >= 0 && Value <= 360; }
// The widest elevation range, that of a rotator flipping over the zenith:
// the rotator's own limit is the station's to check.
bool IsElevation(double Value) { return Value >= 0 && Value <= 180; }

} // namespace

QByteArray PstAzimuthAnswer(int Degrees) { return "AZ:" + QByteArray::number(Degrees); }

QByteArray PstElevationAnswer(int Degrees) { return "EL:" + QByteArray::number(Degrees); }

std::variant<std::vector<TPstCommand>, QString> ParsePstMessage(const QByteArray &Datagram) {
  if (Datagram.size() > MaxRotorDatagram)
    return QCoreApplication::translate("RotorMessages", "longer than %1 bytes")
        .arg(MaxRotorDatagram);
  static const QRegularExpression Message(QStringLiteral("^\\s*<PST>(.*)</PST>\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
  // Latin-1 maps every byte to one character, so any datagram can be matched. The greedy body runs
  // to the last </PST> and may span lines.
  const QRegularExpressionMatch Whole = Message.match(QString::fromLatin1(Datagram));
  if (!Whole.hasMatch())
    return QCoreApplication::translate("RotorMessages", "not a <PST> message");
  const QString Body = Whole.captured(1).trimmed();
  std::vector<TPstCommand> Commands;
  // A query must be the whole body, so "AZ?" together with other elements is not treated as a
  // query.
  if (Body.compare(QStringLiteral("AZ?"), Qt::CaseInsensitive) == 0)
    return std::vector<TPstCommand>{{TPstCommand::QueryAzimuth, 0, {}}};
  if (Body.compare(QStringLiteral("EL?"), Qt::CaseInsensitive) == 0)
    return std::vector<TPstCommand>{{TPstCommand::QueryElevation, 0, {}}};

  // The backreference under the case-insensitive option lets <Azimuth>…</AZIMUTH> match. Text
  // outside elements and unknown tags are skipped.
  static const QRegularExpression Element(QStringLiteral("<([A-Za-z]+)>([^<]*)</\\1>"),
                                          QRegularExpression::CaseInsensitiveOption);
  for (auto It = Element.globalMatch(Body); It.hasNext();) {
    const QRegularExpressionMatch Match = It.next();
    const QString Tag = Match.captured(1).toUpper();
    const QString Value = Match.captured(2).trimmed();
    if (Tag == QLatin1String("AZIMUTH")) {
      const auto Degrees = RotorNumber(Value);
      // Commands read before a bad number are dropped with the whole datagram.
      if (!Degrees || !IsAzimuth(*Degrees))
        return QStringLiteral("azimuth \"%1\" is not 0 to 360").arg(Value.left(40));
      Commands.push_back({TPstCommand::Azimuth, *Degrees, {}});
    } else if (Tag == QLatin1String("ELEVATION")) {
      const auto Degrees = RotorNumber(Value);
      if (!Degrees || !IsElevation(*Degrees))
        return QStringLiteral("elevation \"%1\" is not 0 to 180").arg(Value.left(40));
      Commands.push_back({TPstCommand::Elevation, *Degrees, {}});
    } else if (Tag == QLatin1String("STOP") || Tag == QLatin1String("PARK")) {
      // Only a value of exactly 1 acts, so "<STOP>0</STOP>" adds nothing, and a value that is no
      // number counts as 0.
      if (RotorNumber(Value).value_or(0) == 1)
        Commands.push_back(
            {Tag == QLatin1String("STOP") ? TPstCommand::Stop : TPstCommand::Park, 0, {}});
    } else if (Tag == QLatin1String("QRA")) {
      if (Value.isEmpty())
        return QCoreApplication::translate("RotorMessages", "an empty locator");
      // The locator is kept as sent, cut to 16 characters, and not checked here.
      Commands.push_back({TPstCommand::Locator, 0, Value.left(16)});
    }
  }
  // Example: "<PST><STOP>0</STOP></PST>" yields no command and is refused.
  if (Commands.empty())
    return QCoreApplication::translate("RotorMessages", "nothing to do");
  return Commands;
}

std::variant<TN1mmRotorMessage, QString> ParseN1mmMessage(const QByteArray &Datagram) {
  if (Datagram.size() > MaxRotorDatagram)
    return QCoreApplication::translate("RotorMessages", "longer than %1 bytes")
        .arg(MaxRotorDatagram);
  QXmlStreamReader Xml(Datagram);
  TN1mmRotorMessage Message;
  QString GoAzimuth, Offset, FreqBand;
  bool Bidirectional = false, Root = false;
  // Depth counts the open elements, so the root stands at 1 and its children at 2.
  int Depth = 0;
  while (!Xml.atEnd()) {
    Xml.readNext();
    if (Xml.isStartElement()) {
      ++Depth;
      const QString Name = Xml.name().toString().toLower();
      if (Depth == 1) {
        if (Name != QLatin1String("n1mmrotor"))
          return QCoreApplication::translate("RotorMessages", "not an <N1MMRotor> message");
        Root = true;
      } else if (Name == QLatin1String("stop") && Depth == 2) {
        Message.Stop = true;
      } else if (Depth <= 3) {
        // readElementText consumes the end tag, so the end-element branch never sees it; the depth
        // is lowered here instead.
        const QString Text = Xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        --Depth;
        if (Name == QLatin1String("rotor"))
          Message.Rotor = Text;
        else if (Name == QLatin1String("goazi"))
          GoAzimuth = Text;
        else if (Name == QLatin1String("offset"))
          Offset = Text;
        else if (Name == QLatin1String("bidirectional"))
          Bidirectional = RotorNumber(Text).value_or(0) != 0;
        else if (Name == QLatin1String("freqband"))
          FreqBand = Text;
      }
    } else if (Xml.isEndElement()) {
      --Depth;
    }
  }
  // An error here includes a document that ends before its root is closed.
  if (Xml.hasError())
    return QCoreApplication::translate("RotorMessages", "not well-formed XML: %1")
        .arg(Xml.errorString());
  if (!Root)
    return QCoreApplication::translate("RotorMessages", "not an <N1MMRotor> message");
  // A rotor name is required even for a stop.
  if (Message.Rotor.isEmpty())
    return QCoreApplication::translate("RotorMessages", "no rotor named");
  Message.Bidirectional = Bidirectional;
  if (!GoAzimuth.isEmpty()) {
    const auto Degrees = RotorNumber(GoAzimuth);
    if (!Degrees || !IsAzimuth(*Degrees))
      return QStringLiteral("heading \"%1\" is not 0 to 360").arg(GoAzimuth.left(40));
    Message.GoAzimuth = Degrees;
  }
  if (!Offset.isEmpty()) {
    const auto Degrees = RotorNumber(Offset);
    // The offset may be negative, from -360 to 360.
    if (!Degrees || std::fabs(*Degrees) > 360)
      return QStringLiteral("offset \"%1\" is not -360 to 360").arg(Offset.left(40));
    Message.Offset = *Degrees;
  }
  if (!FreqBand.isEmpty()) {
    const auto MHz = RotorNumber(FreqBand);
    if (!MHz || *MHz <= 0 || *MHz > 1e6)
      return QStringLiteral("band \"%1\" is no frequency").arg(FreqBand.left(40));
    Message.FreqBandMHz = MHz;
  }
  // A message carrying only a band is accepted.
  if (!Message.Stop && !Message.GoAzimuth && !Message.FreqBandMHz)
    return QCoreApplication::translate("RotorMessages", "neither a heading nor a stop");
  return Message;
}

QByteArray N1mmHeadingReport(const QString &Rotor, double Degrees) {
  // The report is in tenths of a degree, rounded half away from zero: 225.04 gives "2250" and
  // 225.05 gives "2251".
  return Rotor.toUtf8() + " @ " + QByteArray::number(std::lround(Degrees * 10));
}
