// Reading command lines and writing answers of the rotctld protocol.

#include "remote/RotctldProtocol.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

TRotctldRequest Parse(const char *Line) {
  const std::optional<TRotctldRequest> Request = ParseRotctldLine(QByteArray(Line));
  EXPECT_TRUE(Request.has_value()) << Line;
  return Request.value_or(TRotctldRequest{});
}

} // namespace

TEST(RotctldProtocol, ReadsCommandsByLetterAndByLongName) {
  struct Case {
    const char *Line;
    TRotctldCommand Command;
    char Separator;
    QStringList Args;
  };
  const Case Cases[] = {
      {"p", TRotctldCommand::GetPos, 0, {}},
      {"\\get_pos", TRotctldCommand::GetPos, 0, {}},
      {"P 90.5 0", TRotctldCommand::SetPos, 0, {"90.5", "0"}},
      {"\\set_pos\t135  10", TRotctldCommand::SetPos, 0, {"135", "10"}},
      {"S", TRotctldCommand::Stop, 0, {}},
      {"K", TRotctldCommand::Park, 0, {}},
      {"\\park", TRotctldCommand::Park, 0, {}},
      {"M 16 50", TRotctldCommand::Move, 0, {"16", "50"}},
      {"w M090", TRotctldCommand::SendCmd, 0, {"M090"}},
      {"_", TRotctldCommand::GetInfo, 0, {}},
      {"1", TRotctldCommand::DumpCaps, 0, {}},
      {"\\dump_state", TRotctldCommand::DumpState, 0, {}},
      {"s", TRotctldCommand::GetStatus, 0, {}},
      {"q", TRotctldCommand::Quit, 0, {}},
      {"Q", TRotctldCommand::Quit, 0, {}},
      // The extended response protocol: "+" answers line by line, the other
      // punctuation characters join the answer on one line.
      {"+\\get_pos", TRotctldCommand::GetPos, '\n', {}},
      {"+p", TRotctldCommand::GetPos, '\n', {}},
      {";\\set_pos 1 2", TRotctldCommand::SetPos, ';', {"1", "2"}},
      {"|P 1 2", TRotctldCommand::SetPos, '|', {"1", "2"}},
      {",S", TRotctldCommand::Stop, ',', {}},
      // Long names need the backslash; letters are case-sensitive; "get_pos"
      // without it and unknown names are unknown commands.
      {"get_pos", TRotctldCommand::Unknown, 0, {}},
      {"\\get_something", TRotctldCommand::Unknown, 0, {}},
      {"k", TRotctldCommand::Unknown, 0, {}},
      {"C speed 4", TRotctldCommand::Unknown, 0, {"speed", "4"}},
      {"_ extra", TRotctldCommand::GetInfo, 0, {"extra"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Line);
    const TRotctldRequest Request = Parse(C.Line);
    EXPECT_EQ(Request.Command, C.Command);
    EXPECT_EQ(Request.Separator, C.Separator);
    EXPECT_EQ(Request.Args, C.Args);
  }
}

TEST(RotctldProtocol, LinesWithoutACommandAreSkipped) {
  for (const char *Line : {"", "   ", "\t", "+", " ; "})
    EXPECT_FALSE(ParseRotctldLine(QByteArray(Line)).has_value()) << '"' << Line << '"';
}

TEST(RotctldProtocol, SendCmdKeepsItsTextWithBlanks) {
  const TRotctldRequest Request = Parse("w   \"W090 045\", WAIT100  ");
  EXPECT_EQ(Request.ArgText, "\"W090 045\", WAIT100");
}

TEST(RotctldProtocol, NumbersAreStrictAndFinite) {
  struct Case {
    const char *Text;
    std::optional<double> Value;
  };
  const Case Cases[] = {
      {"90", 90.0},       {"90.5", 90.5},  {"-0.25", -0.25}, {"+45", 45.0},
      {".5", 0.5},        {"1e2", 100.0},  {"359.", 359.0},  {"", std::nullopt},
      {"90,5", 90.5},     {"174,46", 174.46}, {",5", 0.5},  {"1,5e1", 15.0},
      {"90,5,0", std::nullopt}, {"9.0,5", std::nullopt}, {",", std::nullopt},
      {"ninety", std::nullopt}, {"nan", std::nullopt},
      {"inf", std::nullopt},  {"1e999", std::nullopt}, {"0x10", std::nullopt},
      {"12abc", std::nullopt}, {"--1", std::nullopt},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(ParseRotctldNumber(QString::fromLatin1(C.Text)), C.Value) << C.Text;

  EXPECT_EQ(ParseRotctldInteger(QStringLiteral("16")), 16);
  EXPECT_EQ(ParseRotctldInteger(QStringLiteral("-1")), -1);
  EXPECT_EQ(ParseRotctldInteger(QStringLiteral("8.0")), std::nullopt);
  EXPECT_EQ(ParseRotctldInteger(QStringLiteral("9999999999")), std::nullopt);
}

TEST(RotctldProtocol, AnswersInTheDefaultProtocol) {
  const TRotctldReply Position{RotctldOk, {{"Azimuth", "90.000000"}, {"Elevation", "0.000000"}}};
  EXPECT_EQ(FormatRotctldReply(Parse("p"), Position), "90.000000\n0.000000\n");
  // A command without values answers RPRT 0; any failure answers its code
  // alone, also for a command that would have values.
  EXPECT_EQ(FormatRotctldReply(Parse("P 1 0"), TRotctldReply{}), "RPRT 0\n");
  EXPECT_EQ(FormatRotctldReply(Parse("p"), TRotctldReply::Error(RotctldRejected)), "RPRT -9\n");
}

// An error's reason follows its code on the RPRT line as one line of text
// that keeps the record separator out and stays within the 64 bytes that
// clients read for a line; the code stands first, as clients read it.
TEST(RotctldProtocol, AnErrorsReasonFollowsItsCode) {
  const QString Long = QStringLiteral("Tower is not open: ") + QString(60, u'x');
  struct Case {
    const char *Line;
    TRotctldReply Reply;
    QByteArray Answer;
  };
  const Case Cases[] = {
      {"p", TRotctldReply::Error(RotctldRejected, "Tower is not open"),
       "RPRT -9 Tower is not open\n"},
      // A reply with values but an error code answers the code and reason.
      {"p", TRotctldReply{RotctldRejected, {{"Azimuth", "1"}}, "Tower is not open"},
       "RPRT -9 Tower is not open\n"},
      {"+p", TRotctldReply::Error(RotctldRejected, "Tower is not open"),
       "get_pos:\nRPRT -9 Tower is not open\n"},
      // Line ends and the separator become blanks, runs of blanks one.
      {"P 1 0", TRotctldReply::Error(RotctldRejected, "two\r\nlines,\tand a comma"),
       "RPRT -9 two lines, and a comma\n"},
      {",S", TRotctldReply::Error(RotctldRejected, "one, two"), "stop:,RPRT -9 one two\n"},
      {"P 1 0", TRotctldReply::Error(RotctldRejected, " \n "), "RPRT -9\n"},
      // Done: no reason, whatever was given.
      {"S", TRotctldReply{RotctldOk, {}, "ignored"}, "RPRT 0\n"},
      // Cut to 63 bytes before the line end, never inside a character.
      {"S", TRotctldReply::Error(RotctldRejected, Long),
       ("RPRT -9 " + Long).left(63).toUtf8() + '\n'},
      {"S", TRotctldReply::Error(RotctldInvalidParameter, QString(54, u'x') + QStringLiteral("°")),
       "RPRT -1 " + QByteArray(54, 'x') + "\n"},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(FormatRotctldReply(Parse(C.Line), C.Reply), C.Answer) << C.Line;
}

TEST(RotctldProtocol, AnswersInTheExtendedProtocol) {
  const TRotctldReply Position{RotctldOk, {{"Azimuth", "90.000000"}, {"Elevation", "0.000000"}}};
  struct Case {
    const char *Line;
    TRotctldReply Reply;
    const char *Answer;
  };
  const Case Cases[] = {
      {"+\\get_pos", Position, "get_pos:\nAzimuth: 90.000000\nElevation: 0.000000\nRPRT 0\n"},
      {"+p", Position, "get_pos:\nAzimuth: 90.000000\nElevation: 0.000000\nRPRT 0\n"},
      {";\\get_pos", Position, "get_pos:;Azimuth: 90.000000;Elevation: 0.000000;RPRT 0\n"},
      {"|\\get_pos", Position, "get_pos:|Azimuth: 90.000000|Elevation: 0.000000|RPRT 0\n"},
      {"+P 90 45", TRotctldReply{}, "set_pos: 90 45\nRPRT 0\n"},
      {"|\\set_pos 135 22.5", TRotctldReply{}, "set_pos: 135 22.5|RPRT 0\n"},
      {",S", TRotctldReply::Error(RotctldRejected), "stop:,RPRT -9\n"},
      // A failed read gives the header and the code, no values.
      {"+p", TRotctldReply{RotctldRejected, Position.Values}, "get_pos:\nRPRT -9\n"},
      // An unknown command is named as written.
      {"+\\frobnicate 1", TRotctldReply::Error(RotctldNotImplemented),
       "frobnicate: 1\nRPRT -4\n"},
      // Listing lines stand as they are.
      {"+\\dump_state", TRotctldReply{RotctldOk, {{"", "1"}, {"", "done"}}},
       "dump_state:\n1\ndone\nRPRT 0\n"},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(FormatRotctldReply(Parse(C.Line), C.Reply), QByteArray(C.Answer)) << C.Line;
}

TEST(RotctldProtocol, OnlyPrintableAsciiAndLineEndsAreAllowed) {
  for (char Byte : {'a', ' ', '\t', '\r', '\n', '~', '\\'})
    EXPECT_TRUE(RotctldByteAllowed(Byte)) << int(Byte);
  for (char Byte : {'\0', '\x1b', '\x7f', '\x80', '\xff', '\x08'})
    EXPECT_FALSE(RotctldByteAllowed(Byte)) << int(Byte);
}

namespace {

TRotctldLimits AzOnly(double MaxAzimuth) { return {false, 0, MaxAzimuth, 0, 0}; }
TRotctldLimits AzEl(double MaxAzimuth, double MaxElevation) {
  return {true, 0, MaxAzimuth, 0, MaxElevation};
}

QByteArray Answer(const char *Line, const TRotctldReply &Reply) {
  return FormatRotctldReply(Parse(Line), Reply);
}

} // namespace

// set_pos reads both numbers, with a decimal point or comma; the elevation
// goes along only for a rotator with an elevation axis.
TEST(RotctldProtocol, SetPositionReadsTheTarget) {
  struct Case {
    const char *Line;
    TRotctldLimits Limits;
    std::optional<TRotctldTarget> Target; // none: "RPRT -1"
  };
  const Case Cases[] = {
      {"P 120 45", AzEl(360, 90), TRotctldTarget{120, 45}},
      {"P 174,46 0,00", AzEl(360, 90), TRotctldTarget{174.46, 0}},
      {"P 174.46 12,5", AzEl(450, 180), TRotctldTarget{174.46, 12.5}},
      {"\\set_pos 10 170", AzEl(450, 180), TRotctldTarget{10, 170}},
      // Limits are the station's: a target beyond them is read as it is.
      {"P 500 95", AzEl(360, 90), TRotctldTarget{500, 95}},
      {"P 174,46 30,00", AzOnly(360), TRotctldTarget{174.46, std::nullopt}},
      {"P 90 x", AzOnly(360), std::nullopt},
      {"P 90", AzEl(360, 90), std::nullopt},
      {"P 90 0 0", AzEl(360, 90), std::nullopt},
      {"P 90,5,0 0", AzEl(360, 90), std::nullopt},
      {"P nan 0", AzEl(360, 90), std::nullopt},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Line);
    const auto Result = RotctldSetPosition(Parse(C.Line).Args, C.Limits);
    if (C.Target) {
      ASSERT_TRUE(std::holds_alternative<TRotctldTarget>(Result));
      EXPECT_EQ(std::get<TRotctldTarget>(Result), *C.Target);
    } else {
      ASSERT_TRUE(std::holds_alternative<TRotctldReply>(Result));
      EXPECT_EQ(std::get<TRotctldReply>(Result).Code, RotctldInvalidParameter);
    }
  }
}

// move takes Hamlib's direction numbers; up and down need an elevation axis.
TEST(RotctldProtocol, MoveReadsTheDirection) {
  struct Case {
    const char *Line;
    TRotctldLimits Limits;
    std::optional<TRotctldMove> Move;
    int Code; // when there is no move
  };
  const Case Cases[] = {
      {"M 16 50", AzOnly(360), TRotctldMove::Cw, 0},
      {"M 8 -1", AzOnly(360), TRotctldMove::Ccw, 0},
      {"M 2 50", AzEl(360, 90), TRotctldMove::Up, 0},
      {"\\move 4 100", AzEl(360, 180), TRotctldMove::Down, 0},
      {"M 2 50", AzOnly(360), std::nullopt, RotctldNotAvailable},
      {"M 4 1", AzOnly(360), std::nullopt, RotctldNotAvailable},
      {"M 32 50", AzEl(360, 90), std::nullopt, RotctldInvalidParameter},
      {"M 3 50", AzEl(360, 90), std::nullopt, RotctldInvalidParameter},
      {"M 2 0", AzEl(360, 90), std::nullopt, RotctldInvalidParameter},
      {"M 2 101", AzEl(360, 90), std::nullopt, RotctldInvalidParameter},
      {"M 2", AzEl(360, 90), std::nullopt, RotctldInvalidParameter},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Line);
    const auto Result = RotctldMoveDirection(Parse(C.Line).Args, C.Limits);
    if (C.Move) {
      ASSERT_TRUE(std::holds_alternative<TRotctldMove>(Result));
      EXPECT_EQ(std::get<TRotctldMove>(Result), *C.Move);
    } else {
      ASSERT_TRUE(std::holds_alternative<TRotctldReply>(Result));
      EXPECT_EQ(std::get<TRotctldReply>(Result).Code, C.Code);
    }
  }
}

// dump_state as Hamlib's rotctld writes it (recorded from "rotctld -m 1",
// whose model number 1 is a network rotator's 2 here), in both protocols,
// for both types.
TEST(RotctldProtocol, DumpStateStatesTheTypeAndLimits) {
  EXPECT_EQ(Answer("\\dump_state", RotctldDumpState(AzEl(450, 180), false)),
            "1\n2\nmin_az=0.000000\nmax_az=450.000000\nmin_el=0.000000\nmax_el=180.000000\n"
            "south_zero=0\nrot_type=AzEl\ndone\n");
  EXPECT_EQ(Answer("\\dump_state", RotctldDumpState(AzOnly(360), false)),
            "1\n2\nmin_az=0.000000\nmax_az=360.000000\nmin_el=0.000000\nmax_el=0.000000\n"
            "south_zero=0\nrot_type=Az\ndone\n");
  EXPECT_EQ(Answer("+\\dump_state", RotctldDumpState(AzEl(360, 90), true)),
            "dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 2\n"
            "Minimum Azimuth: 0.000000\nMaximum Azimuth: 360.000000\n"
            "Minimum Elevation: 0.000000\nMaximum Elevation: 90.000000\nSouth Zero: 0\n"
            "rot_type=AzEl\ndone\nRPRT 0\n");
  // A position outside the limits, either axis: Hamlib's code.
  EXPECT_EQ(RotctldReport(RotctldOutOfRange), "RPRT -1\n");
  EXPECT_EQ(Answer("+P 500 0", TRotctldReply::Error(RotctldOutOfRange)),
            "set_pos: 500 0\nRPRT -1\n");
}

TEST(RotctldProtocol, DumpCapsStatesTheTypeLimitsAndMoves) {
  const QByteArray AzElCaps = Answer("1", RotctldDumpCaps(AzEl(450, 180), "Sat", "GS-232B"));
  for (const char *Line : {"Rotator title: Sat\n", "Controller model: GS-232B\n",
                           "Rotator type: AzEl\n", "Max azimuth: 450.000000\n",
                           "Min elevation: 0.000000\n", "Max elevation: 180.000000\n",
                           "Can move: Y (UP 2, DOWN 4, CCW 8, CW 16)\n"})
    EXPECT_TRUE(AzElCaps.contains(Line)) << Line << AzElCaps.toStdString();
  const QByteArray AzCaps = Answer("1", RotctldDumpCaps(AzOnly(360), "Tower", "GS-232A"));
  for (const char *Line : {"Rotator type: Az\n", "Max elevation: 0.000000\n",
                           "Can move: Y (CCW 8, CW 16)\n"})
    EXPECT_TRUE(AzCaps.contains(Line)) << Line << AzCaps.toStdString();
}

namespace {

// Hamlib's own rotctld with its dummy rotator, given limits, on a free
// loopback port.
class TRealRotctld {
public:
  explicit TRealRotctld(const TRotctldLimits &Limits) {
    const QString Program = QStandardPaths::findExecutable(QStringLiteral("rotctld"));
    if (Program.isEmpty())
      return;
    QTcpServer Probe;
    if (!Probe.listen(QHostAddress::LocalHost))
      return;
    FPort = Probe.serverPort();
    Probe.close();
    FProcess.start(Program,
                   {"-m", "1", "-T", "127.0.0.1", "-t", QString::number(FPort), "-C",
                    QStringLiteral("min_az=%1,max_az=%2,min_el=%3,max_el=%4")
                        .arg(Limits.MinAzimuth)
                        .arg(Limits.MaxAzimuth)
                        .arg(Limits.MinElevation)
                        .arg(Limits.MaxElevation)});
    if (!FProcess.waitForStarted())
      return;
    // Ready once it takes connections.
    QTcpSocket Socket;
    for (int I = 0; I < 150 && Socket.state() != QAbstractSocket::ConnectedState; ++I) {
      Socket.connectToHost(QHostAddress::LocalHost, FPort);
      if (!Socket.waitForConnected(200)) {
        Socket.abort();
        QTest::qWait(100);
      }
    }
    FReady = Socket.state() == QAbstractSocket::ConnectedState;
  }
  ~TRealRotctld() {
    FProcess.kill();
    FProcess.waitForFinished();
  }
  bool Ready() const { return FReady; }

  // The answer to one line, on a connection of its own; the answer is
  // complete when it ends with Last.
  QByteArray Ask(const QByteArray &Line, const QByteArray &Last) {
    QTcpSocket Socket;
    Socket.connectToHost(QHostAddress::LocalHost, FPort);
    if (!Socket.waitForConnected(5000))
      return "no connection";
    Socket.write(Line + '\n');
    QByteArray Answer;
    while (!Answer.endsWith(Last) && Socket.waitForReadyRead(10000))
      Answer += Socket.readAll();
    return Answer;
  }

private:
  QProcess FProcess;
  quint16 FPort = 0;
  bool FReady = false;
};

} // namespace

// The answers that clients tell apart, side by side with Hamlib's rotctld
// given the same limits: the dump_state layout in both protocols (but for
// the model number) and the code of a position outside the limits.
TEST(RotctldProtocol, AnswersMatchHamlibsRotctld) {
  if (QStandardPaths::findExecutable(QStringLiteral("rotctld")).isEmpty())
    GTEST_FAIL() << "rotctld not found: install libhamlib-utils (scripts/deps.sh)";
  const TRotctldLimits Limits = AzEl(450, 180);
  TRealRotctld Real(Limits);
  ASSERT_TRUE(Real.Ready());

  auto OwnModel = [](QByteArray State, const QByteArray &Before) {
    return State.replace(Before + "1\n", Before + "2\n");
  };
  EXPECT_EQ(OwnModel(Real.Ask("\\dump_state", "done\n"), "1\n"),
            Answer("\\dump_state", RotctldDumpState(Limits, false)));
  EXPECT_EQ(OwnModel(Real.Ask("+\\dump_state", "RPRT 0\n"), "Rotor Model: "),
            Answer("+\\dump_state", RotctldDumpState(Limits, true)));
  for (const char *Line : {"P 451 0", "P -1 10", "P 100 181", "P 100 -1", "P 100,5 180,5"})
    EXPECT_EQ(Real.Ask(Line, "\n"), RotctldReport(RotctldOutOfRange)) << Line;
  for (const char *Line : {"+P 451 0", ";P 100 181"})
    EXPECT_EQ(Real.Ask(Line, "\n"), Answer(Line, TRotctldReply::Error(RotctldOutOfRange)))
        << Line;
  // Decimal commas are read: this target is inside the limits.
  EXPECT_EQ(Real.Ask("P 174,46 0,00", "\n"), "RPRT 0\n");
}
