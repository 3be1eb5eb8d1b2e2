/*
 * Turns rotctld command lines into requests and replies into bytes, and builds the dump_state and
 * dump_caps listings. The server cleans raw input with RotctldDropNul, cuts it with RotctldLineEnd
 * and checks it with RotctldLineAllowed before ParseRotctldLine reads it. The request's Separator
 * then decides, in FormatRotctldReply, between the default and the extended answer form. The
 * CommandNames table serves both directions: letter or long name to command, and command to long
 * name.
 */
#include "remote/RotctldProtocol.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// One way of naming a command: its one-character form and its long name.
struct TCommandName {
  TRotctldCommand Command;
  char Letter; // 0: reached by its long name only
  const char *Name;
};

// Quit has two rows so that both "q" and "Q" reach it; RotctldLongName takes the first row, so
// both answer as "quit".
const TCommandName CommandNames[] = {
    {TRotctldCommand::GetPos, 'p', "get_pos"},
    {TRotctldCommand::SetPos, 'P', "set_pos"},
    {TRotctldCommand::Stop, 'S', "stop"},
    {TRotctldCommand::Park, 'K', "park"},
    {TRotctldCommand::Move, 'M', "move"},
    {TRotctldCommand::SendCmd, 'w', "send_cmd"},
    {TRotctldCommand::GetInfo, '_', "get_info"},
    {TRotctldCommand::DumpCaps, '1', "dump_caps"},
    {TRotctldCommand::DumpState, 0, "dump_state"},
    {TRotctldCommand::GetStatus, 's', "get_status"},
    {TRotctldCommand::Quit, 'q', "quit"},
    {TRotctldCommand::Quit, 'Q', "quit"},
};

// Linear scan, first match wins. Letters compare case-sensitively, so "p" is GetPos and "P" is
// SetPos; rows with Letter 0 are skipped for short tokens.
TRotctldCommand CommandOf(const QString &Token, bool LongName) {
  for (const TCommandName &Entry : CommandNames) {
    if (LongName ? Token == QLatin1String(Entry.Name)
                 : (Entry.Letter != 0 && Token.size() == 1 && Token[0] == QChar(Entry.Letter)))
      return Entry.Command;
  }
  return TRotctldCommand::Unknown;
}

// A punctuation character in front of a command chooses the extended
// response protocol; the backslash of long names, "?" and "_" (a command
// letter of its own) do not.
bool IsSeparatorPrefix(char Byte) {
  // The range 0x21 to 0x7E leaves out the blank. The cast to unsigned char keeps std::isalnum
  // defined for a signed char.
  return Byte >= 0x21 && Byte <= 0x7E && !std::isalnum(static_cast<unsigned char>(Byte)) &&
         Byte != '\\' && Byte != '?' && Byte != '_';
}

} // namespace

// Unknown has no row, so it falls through to the empty text.
QString RotctldLongName(TRotctldCommand Command) {
  for (const TCommandName &Entry : CommandNames)
    if (Entry.Command == Command)
      return QLatin1String(Entry.Name);
  return {};
}

bool RotctldByteAllowed(char Byte) {
  // With a signed char, bytes of 0x80 and above are negative and fail the range test like control
  // bytes do.
  return Byte == '\t' || Byte == '\n' || Byte == '\r' || (Byte >= 0x20 && Byte <= 0x7E);
}

void RotctldDropNul(QByteArray &Input) {
  Input.removeIf([](char Byte) { return Byte == '\0'; });
}

qsizetype RotctldLineEnd(const QByteArray &Input) {
  const auto End = std::find_if(Input.begin(), Input.end(),
                                [](char Byte) { return Byte == '\n' || Byte == '\r'; });
  // The index of the first CR or LF. A CRLF pair ends the line at its CR; the LF left behind
  // starts an empty line, which ParseRotctldLine reads as no command.
  return End == Input.end() ? -1 : End - Input.begin();
}

bool RotctldLineAllowed(const QByteArray &Line) {
  return std::all_of(Line.begin(), Line.end(), RotctldByteAllowed);
}

std::optional<TRotctldRequest> ParseRotctldLine(const QByteArray &Line) {
  TRotctldRequest Request;
  // Latin-1 maps each byte to one character. Trimming first lets a prefix stand after leading
  // blanks.
  QString Text = QString::fromLatin1(Line).trimmed();
  if (!Text.isEmpty() && IsSeparatorPrefix(Text[0].toLatin1())) {
    const char Prefix = Text[0].toLatin1();
    // "+" puts each record on its own line; ";p" keeps ';' as the joiner of one line.
    Request.Separator = Prefix == '+' ? '\n' : Prefix;
    Text = Text.mid(1).trimmed();
  }
  // Covers a blank line and a prefix standing alone, such as "+".
  if (Text.isEmpty())
    return std::nullopt;

  static const QRegularExpression Blanks(QStringLiteral("[ \\t]+"));
  QStringList Words = Text.split(Blanks, Qt::SkipEmptyParts);
  // The text is trimmed and not empty, so there is at least one word to take.
  QString Token = Words.takeFirst();
  // After a backslash only long names match: "\p" looks up "p" among long names and gives Unknown.
  const bool LongName = Token.startsWith(u'\\');
  if (LongName)
    Token.remove(0, 1);
  Request.Token = Token;
  Request.Command = CommandOf(Token, LongName);
  Request.Args = Words;
  // Everything after the command word, blanks inside kept.
  const qsizetype Start = Text.indexOf(Blanks);
  // The text is trimmed, so the first blank run follows the command word. "w AI1; X" gives Args
  // ["AI1;", "X"] and ArgText "AI1; X".
  Request.ArgText = Start < 0 ? QString() : Text.mid(Start).trimmed();
  return Request;
}

std::optional<double> ParseRotctldNumber(const QString &Text) {
  static const QRegularExpression Number(
      QStringLiteral("^[+-]?(\\d+[.,]?\\d*|[.,]\\d+)([eE][+-]?\\d{1,3})?$"));
  // The pattern takes "174,46", ".5", "5." and "1e3", and refuses "1,2", "nan" and "inf"; over 64
  // characters is refused before matching.
  if (Text.size() > 64 || !Number.match(Text).hasMatch())
    return std::nullopt;
  bool Ok = false;
  // QString::toDouble reads the C locale: "." only.
  const double Value = QString(Text).replace(u',', u'.').toDouble(&Ok);
  // "9e999" fits the pattern but overflows; it is refused here through Ok or isfinite.
  if (!Ok || !std::isfinite(Value))
    return std::nullopt;
  return Value;
}

std::optional<int> ParseRotctldInteger(const QString &Text) {
  // Nine digits stay below 2^31, so toInt cannot overflow once the pattern matches.
  static const QRegularExpression Integer(QStringLiteral("^[+-]?\\d{1,9}$"));
  if (!Integer.match(Text).hasMatch())
    return std::nullopt;
  return Text.toInt();
}

// 90 gives "90.000000".
QString FormatRotctldNumber(double Value) { return QString::number(Value, 'f', 6); }

QByteArray RotctldReport(int Code) { return "RPRT " + QByteArray::number(Code) + '\n'; }

QString RotctldReportLine(int Code, const QString &Reason, char Separator) {
  QString Line = QStringLiteral("RPRT %1").arg(Code);
  // Success carries no reason, even when one is given.
  if (Code == RotctldOk)
    return Line;
  QString Words;
  for (const QChar C : Reason)
    Words += C.isPrint() && C != QLatin1Char(Separator) ? C : QChar(u' ');
  // Non-printable characters and the separator become blanks, and simplified() then collapses and
  // trims them, so the reason cannot break the record.
  Words = Words.simplified();
  if (Words.isEmpty())
    return Line;
  Line += u' ' + Words;
  // Cut by characters, so that no character is split.
  while (Line.toUtf8().size() > RotctldMaxReportLength || Line.back().isHighSurrogate())
    Line.chop(1);
  return Line;
}

QByteArray FormatRotctldReply(const TRotctldRequest &Request, const TRotctldReply &Reply) {
  if (Request.Separator == 0) {
    // Default form: an error, or a success without values, is a single RPRT line. Values go out
    // bare, keys dropped: get_pos gives "90.000000\n0.000000\n".
    if (Reply.Code != RotctldOk || Reply.Values.empty())
      return (RotctldReportLine(Reply.Code, Reply.Reason) + u'\n').toUtf8();
    QByteArray Text;
    for (const auto &[Key, Value] : Reply.Values)
      Text += Value.toUtf8() + '\n';
    return Text;
  }

  QStringList Records;
  // A known command echoes its long name even when sent by letter: "+P 90 0" starts "set_pos: 90
  // 0". An unknown one echoes the token as written.
  const QString Name = Request.Command == TRotctldCommand::Unknown
                           ? Request.Token
                           : RotctldLongName(Request.Command);
  Records.append(Request.ArgText.isEmpty() ? Name + u':' : Name + QStringLiteral(": ") +
                                                               Request.ArgText);
  // Values appear only on success; an error gives the echo and the RPRT record alone.
  if (Reply.Code == RotctldOk) {
    for (const auto &[Key, Value] : Reply.Values)
      Records.append(Key.isEmpty() ? Value : Key + QStringLiteral(": ") + Value);
  }
  Records.append(RotctldReportLine(Reply.Code, Reply.Reason, Request.Separator));
  const QChar Separator = QLatin1Char(Request.Separator);
  // With LF each record ends its own line. Otherwise ";p" gives "get_pos:;Azimuth:
  // 90.000000;Elevation: 0.000000;RPRT 0" and one LF.
  if (Separator == u'\n')
    return (Records.join(Separator) + Separator).toUtf8();
  return (Records.join(Separator) + u'\n').toUtf8();
}

std::variant<TRotctldTarget, TRotctldReply> RotctldSetPosition(const QStringList &Args,
                                                               const TRotctldLimits &Limits) {
  // Exactly two numbers. The elevation must parse even on an azimuth rotator, which then drops it;
  // only the Elevation flag of Limits is read.
  if (Args.size() != 2)
    return TRotctldReply::Error(RotctldInvalidParameter);
  const std::optional<double> Azimuth = ParseRotctldNumber(Args[0]);
  const std::optional<double> Elevation = ParseRotctldNumber(Args[1]);
  if (!Azimuth || !Elevation)
    return TRotctldReply::Error(RotctldInvalidParameter);
  TRotctldTarget Target{*Azimuth, std::nullopt};
  if (Limits.Elevation)
    Target.Elevation = *Elevation;
  return Target;
}

std::variant<TRotctldMove, TRotctldReply> RotctldMoveDirection(const QStringList &Args,
                                                               const TRotctldLimits &Limits) {
  const TRotctldReply Invalid = TRotctldReply::Error(RotctldInvalidParameter);
  if (Args.size() != 2)
    return Invalid;
  const std::optional<int> Direction = ParseRotctldInteger(Args[0]);
  const std::optional<int> Speed = ParseRotctldInteger(Args[1]);
  // Speed must be -1 or 1 to 100 to be accepted, though its value goes no further.
  if (!Direction || !Speed || (*Speed != -1 && (*Speed < 1 || *Speed > 100)))
    return Invalid;
  switch (*Direction) {
  case RotctldMoveCW:
    return TRotctldMove::Cw;
  case RotctldMoveCCW:
    return TRotctldMove::Ccw;
  case RotctldMoveUp:
  case RotctldMoveDown:
    // Up (2) or down (4) on an azimuth rotator gives -11; any other number, such as 32, falls to
    // the default and gives -1.
    if (!Limits.Elevation)
      return TRotctldReply::Error(RotctldNotAvailable);
    return *Direction == RotctldMoveUp ? TRotctldMove::Up : TRotctldMove::Down;
  default:
    return Invalid;
  }
}

namespace {

QString TypeName(const TRotctldLimits &Limits) {
  return Limits.Elevation ? QStringLiteral("AzEl") : QStringLiteral("Az");
}

} // namespace

TRotctldReply RotctldDumpState(const TRotctldLimits &Limits, bool Extended) {
  struct TLine {
    const char *Name;     // default protocol: Name=value, or the value alone
    const char *Extended; // extended protocol: "Extended: value"
    QString Value;
  };
  // The first two rows have no Name, so the default form prints their bare value. Otherwise it
  // prints "min_az=0.000000"; the extended form keys each row as "Minimum Azimuth".
  const TLine Lines[] = {
      {nullptr, "rotctld Protocol Ver", QStringLiteral("1")},
      {nullptr, "Rotor Model", QStringLiteral("2")},
      {"min_az", "Minimum Azimuth", FormatRotctldNumber(Limits.MinAzimuth)},
      {"max_az", "Maximum Azimuth", FormatRotctldNumber(Limits.MaxAzimuth)},
      {"min_el", "Minimum Elevation", FormatRotctldNumber(Limits.MinElevation)},
      {"max_el", "Maximum Elevation", FormatRotctldNumber(Limits.MaxElevation)},
      {"south_zero", "South Zero", QStringLiteral("0")},
  };
  TRotctldReply Reply;
  for (const TLine &Line : Lines) {
    if (Extended)
      Reply.Values.emplace_back(QLatin1String(Line.Extended), Line.Value);
    else if (Line.Name)
      Reply.Values.emplace_back(QString(), QLatin1String(Line.Name) + u'=' + Line.Value);
    else
      Reply.Values.emplace_back(QString(), Line.Value);
  }
  // Both forms end alike.
  Reply.Values.emplace_back(QString(), QStringLiteral("rot_type=") + TypeName(Limits));
  Reply.Values.emplace_back(QString(), QStringLiteral("done"));
  return Reply;
}

TRotctldReply RotctldDumpCaps(const TRotctldLimits &Limits, const QString &Title,
                              const QString &Model) {
  // The numbers listed are those of the RotctldMove constants.
  const QString Moves = Limits.Elevation ? QStringLiteral("Y (UP 2, DOWN 4, CCW 8, CW 16)")
                                         : QStringLiteral("Y (CCW 8, CW 16)");
  TRotctldReply Reply;
  for (const auto &[Key, Value] : std::initializer_list<std::pair<const char *, QString>>{
           {"Model name", QStringLiteral("Orbalt rotator")},
           {"Rotator title", Title},
           {"Controller model", Model},
           {"Rotator type", TypeName(Limits)},
           {"Min azimuth", FormatRotctldNumber(Limits.MinAzimuth)},
           {"Max azimuth", FormatRotctldNumber(Limits.MaxAzimuth)},
           {"Min elevation", FormatRotctldNumber(Limits.MinElevation)},
           {"Max elevation", FormatRotctldNumber(Limits.MaxElevation)},
           {"Can set position", QStringLiteral("Y")},
           {"Can get position", QStringLiteral("Y")},
           {"Can stop", QStringLiteral("Y")},
           {"Can park", QStringLiteral("Y")},
           {"Can move", Moves},
           {"Can send raw commands", QStringLiteral("Y")},
           {"Can get info", QStringLiteral("Y")},
           {"Can get status", QStringLiteral("Y")}})
    Reply.Values.emplace_back(QString(), QLatin1String(Key) + QStringLiteral(": ") + Value);
  return Reply;
}
