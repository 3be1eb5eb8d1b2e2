/*
 * Builds the command texts a rotator controller is sent and reads its replies, with no state kept
 * between calls. Each command is fixed letters, sometimes followed by zero-padded degrees, and
 * Line adds the CR. A position or elevation reply has its line end stripped by WithoutLineEnd, its
 * fields located by FieldsOf, and each three-character field read by WholeNumber. A command list
 * is upper-cased, split by SplitCommandList, and each item classified by ReadListItem.
 */
#include "rotator/ControllerLanguage.h"

#include <QLatin1Char>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ControllerLanguage {

namespace {

// Three digits at least, zero-padded.
QString Degrees(int Value) { return QStringLiteral("%1").arg(Value, 3, 10, QLatin1Char('0')); }

// Characters of the azimuth (and of the elevation) field of a reply.
constexpr qsizetype FieldLen = 3;

// Characters after "WAIT" that are read as the number of milliseconds.
constexpr int WaitDigitsMax = 32;

// A signed decimal integer with optional leading blanks and nothing after its
// digits; none for anything else, an empty text and values beyond int.
std::optional<int> WholeNumber(QStringView Text) {
  // Only leading blanks are skipped; a trailing blank makes the text no number. Example: " -5"
  // skips one blank, takes the sign, reads 5 and returns -5, while " +" returns none at the length
  // check below.
  qsizetype I = 0;
  while (I < Text.size() && Text[I] == u' ')
    ++I;
  bool Negative = false;
  if (I < Text.size() && (Text[I] == u'+' || Text[I] == u'-')) {
    Negative = Text[I] == u'-';
    ++I;
  }
  if (I >= Text.size())
    return std::nullopt;
  int64_t N = 0;
  for (; I < Text.size(); ++I) {
    const char16_t C = Text[I].unicode();
    if (C < u'0' || C > u'9')
      return std::nullopt;
    N = N * 10 + (C - u'0');
    // The bound is INT_MAX + 1 so that "-2147483648" still reads; its positive twin is rejected
    // after negation. Checking after every digit keeps N far from int64 overflow.
    if (N > int64_t(std::numeric_limits<int>::max()) + 1)
      return std::nullopt;
  }
  N = Negative ? -N : N;
  if (N < std::numeric_limits<int>::min() || N > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(N);
}

// Codes 1 to 32, the blank and the control characters; NUL is left out because SplitCommandList
// has already cut the text at it.
bool IsBlankOrControl(QChar C) { return C.unicode() >= 1 && C.unicode() <= 32; }

} // namespace

TModel ModelNamed(const QString &Name) {
  if (Name == QLatin1String("GS-232B"))
    return TModel::Gs232B;
  if (Name == QLatin1String("KELVANE"))
    return TModel::Kelvane;
  return TModel::Gs232A;
}

QString Line(const QString &Command) { return Command + u'\r'; }

QStringList OpenCommands(bool FirstOpening) {
  QStringList Commands;
  if (FirstOpening)
    Commands << QStringLiteral("K0");
  Commands << StopCommand() << QStringLiteral("I0");
  return Commands;
}

std::optional<QString> CenterCommand(TModel Model, TCenterPosition Centre) {
  switch (Model) {
  case TModel::Kelvane:
    return Centre == cpNorth ? QStringLiteral("ZN") : QStringLiteral("ZS");
  case TModel::Gs232B:
    return QStringLiteral("H3");
  case TModel::Gs232A:
    break;
  }
  return std::nullopt;
}

bool CenterCommandAnswers(TModel Model) { return Model == TModel::Gs232B; }

QString CloseCommand() { return QString(); }

QString PollCommand(bool Elevation) {
  return Elevation ? QStringLiteral("C2") : QStringLiteral("C");
}

QString TurnCommand(TTurn Turn) {
  switch (Turn) {
  case TTurn::Cw:
    return QStringLiteral("R");
  case TTurn::Ccw:
    return QStringLiteral("L");
  case TTurn::Up:
    return QStringLiteral("U");
  case TTurn::Down:
    return QStringLiteral("D");
  }
  return QString();
}

QString StopCommand() { return QStringLiteral("S"); }

QString StopElevationCommand() { return QStringLiteral("E"); }

QString ElevationQuery() { return QStringLiteral("B"); }

QString GoToAzimuth(int Target) { return u'M' + Degrees(Target); }

QString GoToAzimuthElevation(int Azimuth, int Elevation) {
  return u'W' + Degrees(Azimuth) + u' ' + Degrees(Elevation);
}

QString RangeCommand(TAzimuthAngle Range) {
  return Range == az450 ? QStringLiteral("P45") : QStringLiteral("P36");
}

std::optional<QString> SpeedCommand(const QString &Speed) {
  if (Speed.isEmpty())
    return std::nullopt;
  return u'X' + QString(Speed[0]);
}

bool AnswerRefused(QStringView Answers) {
  bool Refused = false;
  // Every "?>" sets the result and every bare CR clears it, so the last of them decides. Any other
  // character changes nothing. Example: "\r?>\r\n" gives true, and "?>\r\r" gives false because
  // the final CR answers a later command.
  for (qsizetype I = 0; I < Answers.size();) {
    if (Answers.mid(I).startsWith(u"?>")) {
      Refused = true;
      I += 2;
      // The refusal's own line end.
      if (I < Answers.size() && Answers[I] == u'\r')
        ++I;
      if (I < Answers.size() && Answers[I] == u'\n')
        ++I;
    } else {
      // A bare CR answers a command taken; anything else is no answer.
      if (Answers[I] == u'\r')
        Refused = false;
      ++I;
    }
  }
  return Refused;
}

namespace {

// Strips any run of CRs and LFs from the end, so "+0123\r\n" becomes "+0123".
QStringView WithoutLineEnd(QStringView Reply) {
  while (!Reply.isEmpty() && (Reply.back() == u'\r' || Reply.back() == u'\n'))
    Reply.chop(1);
  return Reply;
}

// Where the fields of a position reply start; AzAt is -1 for a reply of
// neither style, ElAt -1 for a reply that starts no elevation.
struct TFields {
  qsizetype AzAt = -1;
  qsizetype ElAt = -1;
};

// Only prefixes are checked here; the callers check lengths. "+0123+0045" gives AzAt 2 and ElAt 7.
// "AZ=123  EL=045" gives AzAt 3, skips the blanks from 6 to 8, and gives ElAt 11. "AZ=123EL=045"
// gives no ElAt, because at least one blank is required.
TFields FieldsOf(QStringView Reply) {
  TFields F;
  if (Reply.startsWith(u"+0")) { // +0aaa+0eee
    F.AzAt = 2;
    if (Reply.mid(F.AzAt + FieldLen).startsWith(u"+0"))
      F.ElAt = F.AzAt + FieldLen + 2;
  } else if (Reply.startsWith(u"AZ=")) { // AZ=aaa EL=eee, one or more blanks
    F.AzAt = 3;
    qsizetype P = F.AzAt + FieldLen;
    while (P < Reply.size() && Reply[P] == u' ')
      ++P;
    if (P > F.AzAt + FieldLen && Reply.mid(P).startsWith(u"EL="))
      F.ElAt = P + 3;
  }
  return F;
}

} // namespace

std::optional<TPosition> ParseAzElPosition(QStringView Reply) {
  Reply = WithoutLineEnd(Reply);
  const TFields F = FieldsOf(Reply);
  if (F.AzAt < 0 || Reply.size() < F.AzAt + FieldLen)
    return std::nullopt;
  const std::optional<int> Azimuth = WholeNumber(Reply.mid(F.AzAt, FieldLen));
  if (!Azimuth)
    return std::nullopt;
  TPosition Position{*Azimuth, std::nullopt};
  if (F.ElAt < 0)
    return Position;
  // Unlike ParsePosition, an elevation that is started but shorter than three characters rejects
  // the whole reply.
  if (Reply.size() < F.ElAt + FieldLen)
    return std::nullopt;
  Position.Elevation = WholeNumber(Reply.mid(F.ElAt, FieldLen));
  if (!Position.Elevation)
    return std::nullopt;
  return Position;
}

std::optional<int> ParseElevation(QStringView Reply) {
  Reply = WithoutLineEnd(Reply);
  qsizetype At = -1;
  if (Reply.startsWith(u"+0"))
    At = 2;
  else if (Reply.startsWith(u"EL="))
    At = 3;
  // The length must match exactly, so text after the field, as in "+0045x", gives no elevation.
  if (At < 0 || Reply.size() != At + FieldLen)
    return std::nullopt;
  return WholeNumber(Reply.mid(At, FieldLen));
}

std::optional<TPosition> ParsePosition(QStringView Reply) {
  Reply = WithoutLineEnd(Reply);
  const TFields F = FieldsOf(Reply);
  // An azimuth cut short ("AZ=12") is no reading, even where its digits
  // would make a number.
  if (F.AzAt < 0 || Reply.size() < F.AzAt + FieldLen)
    return std::nullopt;
  const std::optional<int> Azimuth = WholeNumber(Reply.mid(F.AzAt, FieldLen));
  if (!Azimuth)
    return std::nullopt;
  TPosition Position{*Azimuth, std::nullopt};
  // What there is of the elevation: the read may have cut it.
  if (F.ElAt >= 0)
    Position.Elevation = WholeNumber(Reply.mid(F.ElAt, FieldLen));
  return Position;
}

QStringList SplitCommandList(QString Text) {
  // Only the text before the first NUL is split.
  if (const qsizetype Nul = Text.indexOf(QChar(0)); Nul >= 0)
    Text.truncate(Nul);
  QStringList Items;
  const qsizetype N = Text.size();
  qsizetype P = 0;
  auto SkipBlanks = [&] {
    while (P < N && IsBlankOrControl(Text[P]))
      ++P;
  };
  SkipBlanks();
  while (P < N) {
    QString Item;
    if (Text[P] == u'"') {
      ++P;
      for (;;) {
        const qsizetype Q = Text.indexOf(u'"', P);
        if (Q < 0) { // no closing quote: the rest of the text
          Item += QStringView(Text).mid(P);
          P = N;
          break;
        }
        Item += QStringView(Text).mid(P, Q - P);
        // A doubled quote adds one quote and keeps the item open, so "a""b" in quotes reads as
        // a"b.
        if (Q + 1 < N && Text[Q + 1] == u'"') {
          Item += u'"';
          P = Q + 2;
          continue;
        }
        P = Q + 1;
        break;
      }
    } else {
      const qsizetype Start = P;
      // A comma right here yields an empty item. In "A,,B" the second comma meets this loop at
      // once, giving the items A, an empty one, and B.
      while (P < N && Text[P].unicode() > 32 && Text[P] != u',')
        ++P;
      Item = Text.mid(Start, P - Start);
    }
    Items.append(Item);
    SkipBlanks();
    if (P < N && Text[P] == u',') {
      // Without this, a comma that ends the text would add no item, because the loop ends as soon
      // as P reaches N.
      if (P + 1 == N)
        Items.append(QString());
      ++P;
      SkipBlanks();
    }
  }
  return Items;
}

QStringList CommandListItems(const QString &List) {
  QString Upper = List;
  // Only ASCII a to z are changed, text inside quotes included; any other letter goes out as
  // typed.
  for (QChar &C : Upper)
    if (C >= u'a' && C <= u'z')
      C = QChar(C.unicode() - (u'a' - u'A'));
  return SplitCommandList(Upper);
}

TListItem ReadListItem(const QString &Item) {
  TListItem Read;
  Read.Text = Item;
  if (Item.startsWith(QLatin1String("WAIT"))) {
    Read.Kind = TItemKind::Wait;
    // Up to 32 characters after "WAIT" are read. "WAIT500" gives 500, while "WAIT", "WAIT5x" and
    // "WAIT-5" all give 0.
    Read.WaitMs = std::max(0, WholeNumber(QStringView(Item).mid(4, WaitDigitsMax)).value_or(0));
    return Read;
  }
  // An empty item has 0 as its first character, so it stays Other and ends no target.
  const char16_t First = Item.isEmpty() ? 0 : Item[0].unicode();
  Read.EndsAzimuthTarget = First == u'S' || First == u'A' || First == u'L' || First == u'R';
  Read.EndsElevationTarget = First == u'S' || First == u'E' || First == u'U' || First == u'D';
  switch (First) {
  case u'L':
  case u'R':
  case u'M':
  case u'U':
  case u'D':
    Read.Kind = TItemKind::Movement;
    break;
  case u'S':
    Read.Kind = TItemKind::Stop;
    break;
  case u'Y': {
    Read.Kind = TItemKind::Relay;
    const QChar Digit = Item.size() > 1 ? Item[1] : QChar();
    // The digit is counted from 1: "Y11" is relay 0 turned on, and "Y0" or a bare "Y" gives -1.
    Read.Relay = (Digit >= u'0' && Digit <= u'9') ? Digit.unicode() - u'0' - 1 : -1;
    Read.RelayOn = Item.size() > 2 && Item[2] == u'1';
    break;
  }
  default:
    break;
  }
  return Read;
}

} // namespace ControllerLanguage
