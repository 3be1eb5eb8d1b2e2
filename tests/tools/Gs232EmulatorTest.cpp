// The controller emulator, driven from the far side of its pseudo-terminal with
// plain POSIX calls, the way a program opens a serial device.

#include "tools/Gs232Emulator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = Gs232Emulator::Clock;

namespace {

// Generous: only reached when something is wrong.
constexpr auto kPatience = 5s;

// Opens the device the way a serial program would. O_NOCTTY keeps the pseudo-terminal from
// becoming the test's controlling terminal. O_NONBLOCK keeps later reads and writes from blocking,
// so every wait in these tests comes from poll with a deadline. Returns -1 when the open fails,
// and every caller asserts on that.
int openDevice(const QString &Path) {
  const int fd = ::open(QFile::encodeName(Path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    // The attributes are switched to raw mode. Otherwise the line discipline would echo bytes back
    // and could turn CR into LF, and the exact byte comparisons below would see that.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

// Loops because a write on a non-blocking descriptor may take only part of the bytes. A failed or
// refused write (-1) fails the assertion, which returns from this helper only, so the test goes on
// and fails at its next comparison.
void writeAll(int Fd, const QByteArray &Bytes) {
  qsizetype done = 0;
  while (done < Bytes.size()) {
    const ssize_t n = ::write(Fd, Bytes.constData() + done, Bytes.size() - done);
    ASSERT_GT(n, 0) << "write failed: " << std::strerror(errno);
    done += n;
  }
}

// Reads until Count bytes have arrived or Timeout has passed.
QByteArray readBytes(int Fd, qsizetype Count, std::chrono::milliseconds Timeout = kPatience) {
  QByteArray got;
  // The deadline is taken once, so Timeout bounds the whole read and not each poll.
  const auto end = Clock::now() + Timeout;
  while (got.size() < Count) {
    // The time left is recomputed on each pass. duration_cast truncates, so less than a
    // millisecond left counts as none and ends the read.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left <= 0ms)
      break;
    pollfd p{Fd, POLLIN, 0};
    // A poll timeout (0) or error (-1) ends the read with whatever has arrived. The caller then
    // sees a short result in its comparison rather than a hang.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
      break;
    char buf[256];
    // Never reads more than is still missing. Bytes of a later answer stay on the line and turn up
    // at the start of the next read, where an unexpected extra byte becomes visible.
    const ssize_t n = ::read(Fd, buf, std::min<qsizetype>(sizeof buf, Count - got.size()));
    // 0 or -1 from read, for example after a hang-up, ends the read.
    if (n <= 0)
      break;
    got.append(buf, n);
  }
  return got;
}

// Reads whatever arrives until the line has been quiet for Quiet.
QByteArray readUntilQuiet(int Fd, std::chrono::milliseconds Quiet = 300ms) {
  QByteArray got;
  for (;;) {
    // Each pass waits at most Quiet for up to 4096 bytes. An empty pass means a full Quiet window
    // went by with nothing, so output arriving in several pieces, such as the help text, is
    // collected whole.
    const QByteArray more = readBytes(Fd, 4096, Quiet);
    if (more.isEmpty())
      return got;
    got += more;
  }
}

// Waits for a condition that the emulator's clock makes true.
template <typename Pred> bool eventually(Pred Condition) {
  // Polls the condition every 5 ms until it holds or kPatience has passed. The emulator moves on
  // its own clock, so the test cannot know beforehand how long a turn takes.
  const auto end = Clock::now() + kPatience;
  while (!Condition()) {
    if (Clock::now() > end)
      return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Each test builds its emulator through startWith. Tests that try several configurations close fd
// and set it to -1 themselves before calling startWith again, so TearDown only closes a descriptor
// that is still open.
class EmulatorTest : public ::testing::Test {
protected:
  void startWith(const Gs232Emulator::Options &Opts) {
    // Assigning the new emulator destroys the one from an earlier startWith in the same test.
    emu = std::make_unique<Gs232Emulator>(Opts);
    ASSERT_TRUE(emu->start());
    fd = openDevice(emu->devicePath());
    ASSERT_GE(fd, 0) << "cannot open " << qPrintable(emu->devicePath());
  }
  void TearDown() override {
    if (fd >= 0)
      ::close(fd);
  }
  // Sends one command line and returns its answer, known to be Expected bytes
  // long; a stray extra byte shows up at the start of the next exchange.
  QByteArray exchange(const QByteArray &Line, qsizetype Expected) {
    // Reads only the Expected number of bytes. An expected length of 0 returns at once without
    // waiting, so an answer that should not exist shows up in the next exchange or in a final
    // readUntilQuiet.
    writeAll(fd, Line);
    return readBytes(fd, Expected);
  }
  QByteArray position() {
    // Seven bytes fit the style A answer with CR LF, such as "+0123\r\n". Only tests using that
    // style call this.
    writeAll(fd, "C\r");
    return readBytes(fd, 7);
  }

  std::unique_ptr<Gs232Emulator> emu;
  int fd = -1;
};

// One command line and the exact bytes it must bring back. An empty answer means nothing may come.
struct Exchange {
  const char *sent;
  const char *answer;
};

// A named emulator configuration with the exchanges run against one fresh emulator of it.
struct ReplyTable {
  const char *name;
  Gs232Emulator::Options opts;
  std::vector<Exchange> exchanges;
};

// The start position of 123 and 45 is fixed, so every position answer in the tables is known
// beforehand.
Gs232Emulator::Options options(bool StyleB, bool CrLf, bool Ack) {
  Gs232Emulator::Options o;
  o.styleB = StyleB;
  o.crlf = CrLf;
  o.ackCR = Ack;
  o.azimuth = 123;
  o.elevation = 45;
  return o;
}

} // namespace

TEST_F(EmulatorTest, AnswersEachCommandWithExactBytes) {
  const std::vector<ReplyTable> tables = {
      {"default",
       options(false, true, true),
       {{"C\r", "+0123\r\n"},
        {"c\r", "+0123\r\n"},
        {"C2\r", "+0123+0045\r\n"},
        {"b\r", "+0045\r\n"},
        {"C\r\n", "+0123\r\n"}, // the LF of a terminal's CR LF is ignored
        {"\nC\r", "+0123\r\n"},
        {"S\r", "\r"},
        {"a\r", "\r"},
        {"E\r", "\r"},
        {"K0\r", "\r"},
        {"i0\r", "\r"},
        {"ZN\r", "\r"},
        {"zs\r", "\r"},
        {"H3\r", "\r"},
        {"X2\r", "\r"},
        {"P45\r", "\r"},
        {"p36\r", "\r"},
        {"\r", "\r"},
        {"Y11\r", ""},
        {"y0\r", ""},
        {"Y123\r", ""},
        {"Y\r", "?>\r\n"},
        {"YA1\r", "?>\r\n"},
        {"Q\r", "?>\r\n"},
        {"C3\r", "?>\r\n"},
        {"M12\r", "?>\r\n"},
        {"M1234\r", "?>\r\n"},
        {"M361\r", "?>\r\n"}, // beyond the 360 degree limit
        {"MABC\r", "?>\r\n"},
        {"W090\r", "?>\r\n"},
        {"W090,045\r", "?>\r\n"},
        {"W090 181\r", "?>\r\n"},
        {"X0\r", "?>\r\n"},
        {"X5\r", "?>\r\n"},
        {"P90\r", "?>\r\n"},
        {"ZX\r", "?>\r\n"},
        {" C\r", "?>\r\n"},
        {"C\r", "+0123\r\n"}}},
      {"style B",
       options(true, true, true),
       {{"C\r", "AZ=123\r\n"},
        {"C2\r", "AZ=123 EL=045\r\n"},
        {"B\r", "EL=045\r\n"},
        {"S\r", "\r"},
        {"Q\r", "?>\r\n"},
        {"C\r", "AZ=123\r\n"}}},
      {"CR line end",
       options(false, false, true),
       {{"C\r", "+0123\r"},
        {"C2\r", "+0123+0045\r"},
        {"S\r", "\r"},
        {"Q\r", "?>\r"},
        {"C\r", "+0123\r"}}},
      {"no acknowledging CR",
       options(false, true, false),
       {{"S\r", ""},
        {"K0\r", ""},
        {"\r", ""},
        {"Q\r", "?>\r\n"},
        {"C\r", "+0123\r\n"}}},
  };
  // Each table gets its own emulator and device, so no state carries over between configurations.
  for (const auto &table : tables) {
    SCOPED_TRACE(table.name);
    startWith(table.opts);
    for (const auto &ex : table.exchanges) {
      // Percent encoding makes the CR and LF of the sent line readable in a failure's trace.
      SCOPED_TRACE(QByteArray(ex.sent).toPercentEncoding().constData());
      // The answer's own length is the number of bytes read. For "Y11\r" that is 0, so an unwanted
      // reply would appear at the start of the next row's answer.
      EXPECT_EQ(exchange(ex.sent, qstrlen(ex.answer)), QByteArray(ex.answer));
    }
    // Nothing more than the table's answers.
    EXPECT_EQ(readUntilQuiet(fd), QByteArray());
    ::close(fd);
    // Reset so that TearDown does not close this descriptor a second time.
    fd = -1;
  }
}

// An az/el controller: the replies of both styles (style B with the two
// blanks of such controllers), targets beyond its highest elevation refused,
// and the elevation turning at its own speed.
TEST_F(EmulatorTest, ElevationAxisAnswersAndTurnsOnItsOwn) {
  // Runs both reply styles against an az/el controller, each on a fresh emulator.
  for (const bool styleB : {false, true}) {
    SCOPED_TRACE(styleB ? "style B" : "style A");
    auto o = options(styleB, true, true);
    o.elevationAxis = true;
    o.maxElevation = 90;
    o.timeScale = 200;
    startWith(o);
    // Style B here is 16 bytes, with two blanks between the fields, against 12 for style A. The
    // single-axis style B table uses one blank.
    EXPECT_EQ(exchange("C2\r", styleB ? 16 : 12),
              styleB ? "AZ=123  EL=045\r\n" : "+0123+0045\r\n");
    EXPECT_EQ(exchange("B\r", styleB ? 8 : 7), styleB ? "EL=045\r\n" : "+0045\r\n");
    EXPECT_EQ(exchange("C\r", styleB ? 8 : 7), styleB ? "AZ=123\r\n" : "+0123\r\n");
    // 091 is above the configured highest elevation of 90, so the four-byte error reply comes back
    // and nothing moves.
    EXPECT_EQ(exchange("W120 091\r", 4), "?>\r\n");
    EXPECT_EQ(exchange("W120 090\r", 1), "\r");
    ASSERT_TRUE(eventually([&] { return !emu->moving(); }));
    EXPECT_EQ(emu->azimuth(), 120.0);
    EXPECT_EQ(emu->elevation(), 90.0);
    // D turns the elevation down until it stops at 0.
    EXPECT_EQ(exchange("D\r", 1), "\r");
    ASSERT_TRUE(eventually([&] { return !emu->moving(); }));
    EXPECT_EQ(emu->elevation(), 0.0);
    // Up stops at the highest elevation; E stops the elevation only.
    EXPECT_EQ(exchange("U\r", 1), "\r");
    ASSERT_TRUE(eventually([&] { return !emu->moving(); }));
    EXPECT_EQ(emu->elevation(), 90.0);
    // No stray output is left over from the turns.
    EXPECT_EQ(readUntilQuiet(fd), QByteArray());
    ::close(fd);
    fd = -1;
  }

  // The elevation's rate is its own: exact from the logged times.
  auto o = options(false, true, true);
  o.elevationAxis = true;
  o.elevation = 0;
  o.timeScale = 4;
  startWith(o);
  // After clearing, the log holds exactly R, U, E and S at indexes 0 to 3, which the rate checks
  // below rely on.
  emu->clearLog();
  EXPECT_EQ(exchange("R\r", 1), "\r");
  EXPECT_EQ(exchange("U\r", 1), "\r");
  // The elevation turns for about 100 ms. The exact time comes from the log, not from this sleep.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(exchange("E\r", 1), "\r");
  // E stopped only the elevation, so the azimuth turn started by R is still under way.
  EXPECT_TRUE(emu->moving()); // the azimuth turns on
  EXPECT_EQ(exchange("S\r", 1), "\r");
  const auto log = emu->commands();
  ASSERT_EQ(log.size(), 4u);
  const auto secs = [](auto From, auto To) {
    return std::chrono::duration<double>(To - From).count();
  };
  // The elevation moved only between U (log[1]) and E (log[2]), from 0, at the rate in slot 3 of
  // elevationDegPerSec scaled by timeScale. The azimuth moved from 123 between R and S at the rate
  // in slot 3 of speedDegPerSec. Because the emulator computes from the same logged times, a
  // tolerance of 1e-6 holds on any machine.
  EXPECT_NEAR(emu->elevation(), o.elevationDegPerSec[3] * o.timeScale * secs(log[1].at, log[2].at),
              1e-6);
  EXPECT_NEAR(emu->azimuth(),
              123 + o.speedDegPerSec[3] * o.timeScale * secs(log[0].at, log[3].at), 1e-6);
}

TEST_F(EmulatorTest, HelpIsSeveralLinesWithTheConfiguredLineEnd) {
  for (const bool crlf : {true, false}) {
    SCOPED_TRACE(crlf ? "CR LF" : "CR");
    startWith(options(false, crlf, true));
    writeAll(fd, "h\r");
    const QByteArray help = readUntilQuiet(fd);
    // The help must end with the configured line end and contain at least five of them.
    const QByteArray end = crlf ? "\r\n" : "\r";
    EXPECT_TRUE(help.endsWith(end));
    EXPECT_GE(help.count(end), 5);
    // With CR LF every CR has its LF, and with CR alone no LF appears anywhere.
    EXPECT_EQ(help.count('\n'), crlf ? help.count('\r') : 0);
    ::close(fd);
    fd = -1;
  }
}

TEST_F(EmulatorTest, TurnsStopAtTheTravelLimits) {
  auto o = options(false, true, true);
  o.azimuth = 350;
  o.timeScale = 200; // 1200 degrees a second at speed 4
  startWith(o);

  // A clockwise turn from 350 stops at the 360 limit.
  EXPECT_EQ(exchange("R\r", 1), "\r");
  ASSERT_TRUE(eventually([&] { return !emu->moving(); }));
  EXPECT_EQ(emu->azimuth(), 360.0);
  EXPECT_EQ(position(), "+0360\r\n");

  // 450 degree mode lets the turn go on to 450; back in 360 mode a clockwise
  // turn from beyond 360 goes nowhere.
  EXPECT_EQ(exchange("P45\r", 1), "\r");
  EXPECT_EQ(emu->maxAzimuth(), 450);
  EXPECT_EQ(exchange("R\r", 1), "\r");
  ASSERT_TRUE(eventually([&] { return !emu->moving(); }));
  EXPECT_EQ(position(), "+0450\r\n");
  EXPECT_EQ(exchange("P36\r", 1), "\r");
  EXPECT_EQ(emu->maxAzimuth(), 360);
  // Back in 360 mode and already at 450, a clockwise turn is acknowledged but does not start.
  EXPECT_EQ(exchange("R\r", 1), "\r");
  EXPECT_FALSE(emu->moving());
  EXPECT_EQ(position(), "+0450\r\n");

  // The counterclockwise turn runs from 450 all the way down to 0.
  EXPECT_EQ(exchange("L\r", 1), "\r");
  ASSERT_TRUE(eventually([&] { return !emu->moving(); }));
  EXPECT_EQ(emu->azimuth(), 0.0);
  EXPECT_EQ(position(), "+0000\r\n");

  // Elevation turns between 0 and 180.
  EXPECT_EQ(exchange("U\r", 1), "\r");
  ASSERT_TRUE(eventually([&] { return !emu->moving(); }));
  EXPECT_EQ(exchange("B\r", 7), "+0180\r\n");
}

TEST_F(EmulatorTest, GoesToTargetsAndStopsThere) {
  auto o = options(false, true, true);
  o.azimuth = 0;
  o.elevation = 0;
  o.timeScale = 200;
  startWith(o);

  // Each go-to is acknowledged with a single CR, and the position answer then shows the target
  // reached.
  EXPECT_EQ(exchange("M090\r", 1), "\r");
  ASSERT_TRUE(eventually([&] { return !emu->moving(); }));
  EXPECT_EQ(emu->azimuth(), 90.0);
  EXPECT_EQ(position(), "+0090\r\n");

  // The lower-case m is taken like M.
  EXPECT_EQ(exchange("m045\r", 1), "\r");
  ASSERT_TRUE(eventually([&] { return !emu->moving(); }));
  EXPECT_EQ(position(), "+0045\r\n");

  // W sets both axes, and C2 then reports 200 and 30 together.
  EXPECT_EQ(exchange("W200 030\r", 1), "\r");
  ASSERT_TRUE(eventually([&] { return !emu->moving(); }));
  EXPECT_EQ(exchange("C2\r", 12), "+0200+0030\r\n");

  // Targets above 360 need 450 degree mode.
  EXPECT_EQ(exchange("M400\r", 4), "?>\r\n");
  EXPECT_EQ(exchange("P45\r", 1), "\r");
  EXPECT_EQ(exchange("M400\r", 1), "\r");
  ASSERT_TRUE(eventually([&] { return !emu->moving(); }));
  EXPECT_EQ(position(), "+0400\r\n");
}

TEST_F(EmulatorTest, ControllerWithout450ModeRefusesItAndTargetsBeyond360) {
  auto o = options(false, true, true);
  // With 450 mode disabled, P45 is refused and the limit stays at 360. Targets above 360 are
  // refused too, while P36 and normal go-tos still work.
  o.has450 = false;
  o.timeScale = 200;
  startWith(o);
  EXPECT_EQ(exchange("P45\r", 4), "?>\r\n");
  EXPECT_EQ(emu->maxAzimuth(), 360);
  EXPECT_EQ(exchange("M405\r", 4), "?>\r\n");
  EXPECT_FALSE(emu->moving());
  EXPECT_EQ(exchange("P36\r", 1), "\r");
  EXPECT_EQ(exchange("M300\r", 1), "\r");
  ASSERT_TRUE(eventually([&] { return !emu->moving(); }));
  EXPECT_EQ(position(), "+0300\r\n");
}

TEST_F(EmulatorTest, StopHoldsThePositionReached) {
  auto o = options(false, true, true);
  o.azimuth = 10;
  // A small timeScale keeps the turn slow enough to stop it part way.
  o.timeScale = 5;
  startWith(o);
  EXPECT_EQ(exchange("R\r", 1), "\r");
  // Waits until the azimuth is past 20, so it is well away from the start of 10 when A stops it.
  ASSERT_TRUE(eventually([&] { return emu->azimuth() > 20; }));
  EXPECT_EQ(exchange("A\r", 1), "\r");
  EXPECT_FALSE(emu->moving());
  const double held = emu->azimuth();
  std::this_thread::sleep_for(50ms);
  // A stopped rotator does not drift: the value is unchanged 50 ms later.
  EXPECT_EQ(emu->azimuth(), held);
  // The position answer drops the fraction and pads to three digits. A held 23.7, for example,
  // gives "023", hence "+0023\r\n".
  const auto whole = QByteArray::number(static_cast<int>(std::floor(held))).rightJustified(3, '0');
  EXPECT_EQ(position(), "+0" + whole + "\r\n");
}

// The distance turned equals speed × time between the logged commands, so
// the speeds can be checked exactly however slow the machine is.
TEST_F(EmulatorTest, SpeedsSetTheRateOfTurn) {
  auto o = options(false, true, true);
  o.azimuth = 0;
  o.timeScale = 4;
  startWith(o);
  for (int speed = 1; speed <= 4; ++speed) {
    SCOPED_TRACE(speed);
    // Every round starts from 0, so the result depends only on that round's speed and time.
    emu->setAzimuth(0);
    const QByteArray x = "X" + QByteArray::number(speed) + "\r";
    EXPECT_EQ(exchange(x, 1), "\r");
    EXPECT_EQ(emu->speed(), speed);
    // Cleared after X, so the log holds just R and S at indexes 0 and 1.
    emu->clearLog();
    EXPECT_EQ(exchange("R\r", 1), "\r");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(exchange("S\r", 1), "\r");
    const auto log = emu->commands();
    ASSERT_EQ(log.size(), 2u);
    const double seconds = std::chrono::duration<double>(log[1].at - log[0].at).count();
    // The clockwise turn stops at 360, so a slow machine that lets the turn run long still matches
    // through the min.
    const double expected = std::min(360.0, o.speedDegPerSec[speed - 1] * o.timeScale * seconds);
    EXPECT_NEAR(emu->azimuth(), expected, 1e-6);
  }

  // A change of speed during a turn applies from the moment it arrives.
  emu->setAzimuth(0);
  EXPECT_EQ(exchange("X4\r", 1), "\r");
  emu->clearLog();
  EXPECT_EQ(exchange("R\r", 1), "\r");
  std::this_thread::sleep_for(50ms);
  // Speed 1 takes over mid-turn. The distance is speed 4 from R to X1 plus speed 1 from X1 to S,
  // each interval taken from the log.
  EXPECT_EQ(exchange("X1\r", 1), "\r");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(exchange("S\r", 1), "\r");
  const auto log = emu->commands();
  ASSERT_EQ(log.size(), 3u);
  const auto secs = [](auto From, auto To) {
    return std::chrono::duration<double>(To - From).count();
  };
  const double expected = o.timeScale * (o.speedDegPerSec[3] * secs(log[0].at, log[1].at) +
                                         o.speedDegPerSec[0] * secs(log[1].at, log[2].at));
  EXPECT_NEAR(emu->azimuth(), std::min(360.0, expected), 1e-6);
}

TEST_F(EmulatorTest, LogsCommandsWithTheTimeTheirCrArrived) {
  startWith(options(false, true, true));
  // With no commands yet, a zero timeout returns false at once.
  EXPECT_FALSE(emu->waitForCommands(1, 0ms));

  const auto beforeFirst = Clock::now();
  // A command split over writes, a LF, lower case and a relay item.
  writeAll(fd, "c");
  // The pause separates "c" from its CR, so the logged time must be that of the CR arriving.
  std::this_thread::sleep_for(20ms);
  // The LF right after the CR is not a command. "M0" stays an unfinished line until the next write
  // completes it as "M090".
  writeAll(fd, "\r\nM0");
  writeAll(fd, "90\ry11\r");
  ASSERT_TRUE(emu->waitForCommands(3, kPatience));
  const auto afterFirst = Clock::now();

  const auto beforeLast = Clock::now();
  writeAll(fd, "S\r");
  ASSERT_TRUE(emu->waitForCommands(4, kPatience));
  const auto afterLast = Clock::now();

  const auto log = emu->commands();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].command, "c");
  EXPECT_EQ(log[1].command, "M090");
  EXPECT_EQ(log[2].command, "y11");
  EXPECT_EQ(log[3].command, "S");
  // The first three commands fall between the times taken before the first write and after their
  // wait.
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(log[i].at, beforeFirst);
    EXPECT_LE(log[i].at, afterFirst);
  }
  EXPECT_LE(log[0].at, log[1].at);
  EXPECT_GE(log[3].at, beforeLast);
  EXPECT_LE(log[3].at, afterLast);
  // The raw bytes keep everything received, the LF included, even though it made no command.
  EXPECT_EQ(emu->rawReceived(), QByteArray("c\r\nM090\ry11\rS\r"));

  // A partial line is in the raw bytes but not yet a command.
  writeAll(fd, "C2");
  ASSERT_TRUE(eventually([&] { return emu->rawReceived().endsWith("C2"); }));
  EXPECT_EQ(emu->commands().size(), 4u);

  // takeCommands hands back the four commands and clears both the log and the raw bytes.
  const auto taken = emu->takeCommands();
  EXPECT_EQ(taken.size(), 4u);
  EXPECT_TRUE(emu->commands().empty());
  EXPECT_TRUE(emu->rawReceived().isEmpty());
  // The CR completes the "C2" sent before takeCommands, so the unfinished line survived the
  // clearing even though the raw bytes did not.
  writeAll(fd, "\r");
  ASSERT_TRUE(emu->waitForCommands(1, kPatience));
  EXPECT_EQ(emu->commands().at(0).command, "C2");
  emu->clearLog();
  EXPECT_TRUE(emu->commands().empty());

  // A timed-out wait really waits.
  const auto start = Clock::now();
  // With nothing sent, the wait must last its whole 100 ms before returning false.
  EXPECT_FALSE(emu->waitForCommands(1, 100ms));
  EXPECT_GE(Clock::now() - start, 100ms);
}

TEST_F(EmulatorTest, WaitForCommandsWakesWhenTheCommandArrives) {
  startWith(options(false, true, true));
  // The writer sends only after 100 ms, so a true result shows the wait woke on the command's
  // arrival. It is joined before TearDown closes the descriptor it uses.
  std::thread writer([&] {
    std::this_thread::sleep_for(100ms);
    writeAll(fd, "S\r");
  });
  EXPECT_TRUE(emu->waitForCommands(1, kPatience));
  writer.join();
}

TEST_F(EmulatorTest, SilentAnswersNothingButStillActs) {
  auto o = options(false, true, true);
  o.timeScale = 200;
  startWith(o);
  emu->setSilent(true);
  // Five commands, including an invalid one (Q), are all logged, none is answered, and M200 is
  // still carried out.
  writeAll(fd, "C\rS\rQ\rH\rM200\r");
  ASSERT_TRUE(emu->waitForCommands(5, kPatience));
  EXPECT_EQ(readUntilQuiet(fd), QByteArray());
  ASSERT_TRUE(eventually([&] { return !emu->moving(); }));
  EXPECT_EQ(emu->azimuth(), 200.0);

  emu->setSilent(false);
  // With silence off, answers resume and show the position reached while silent.
  EXPECT_EQ(position(), "+0200\r\n");
}

TEST_F(EmulatorTest, GarbageReplacesOnlyDataReplies) {
  startWith(options(false, true, true));
  // Only the data replies to C, C2 and B are replaced by these three bytes. The acknowledging CR
  // and the error reply are unchanged.
  emu->setGarbage("x\xff?");
  EXPECT_EQ(exchange("C\r", 3), "x\xff?");
  EXPECT_EQ(exchange("C2\r", 3), "x\xff?");
  EXPECT_EQ(exchange("B\r", 3), "x\xff?");
  EXPECT_EQ(exchange("S\r", 1), "\r");
  EXPECT_EQ(exchange("Q\r", 4), "?>\r\n");
  emu->setGarbage({});
  EXPECT_EQ(position(), "+0123\r\n");
}

TEST_F(EmulatorTest, ReplyDelayHoldsEveryAnswerInOrder) {
  startWith(options(false, true, true));
  emu->setReplyDelay(300ms);
  writeAll(fd, "C\rS\r");
  // The commands are taken as they come; only the answers wait, each counted
  // from its own command.
  ASSERT_TRUE(emu->waitForCommands(2, kPatience));
  // Eight bytes are the seven-byte position answer followed by the S acknowledgment, in the order
  // of the commands.
  EXPECT_EQ(readBytes(fd, 8), "+0123\r\n\r");
  // The last answer arrived at least the delay after its own command's logged time.
  EXPECT_GE(Clock::now() - emu->commands().at(1).at, 300ms);

  emu->setReplyDelay(0ms);
  EXPECT_EQ(position(), "+0123\r\n");
}

TEST_F(EmulatorTest, SendRawGoesOutAtOnceWhateverTheSwitches) {
  startWith(options(false, true, true));
  emu->setSilent(true);
  // If silence or the delay applied to sendRaw, a 10 s delay would outlast the 2 s read below.
  emu->setReplyDelay(10s);
  emu->sendRaw("hello\r\n");
  EXPECT_EQ(readBytes(fd, 7, 2s), "hello\r\n");
}

TEST_F(EmulatorTest, DeviceCanBeClosedAndReopened) {
  startWith(options(false, true, true));
  EXPECT_EQ(position(), "+0123\r\n");
  ::close(fd);
  // Closed for a while, as a program leaves it between sessions; output made
  // meanwhile waits on the line.
  std::this_thread::sleep_for(200ms);
  // Sent while no one has the device open. The bytes wait on the pseudo-terminal and are the first
  // thing read after reopening.
  emu->sendRaw("late");
  fd = openDevice(emu->devicePath());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(readBytes(fd, 4), "late");
  EXPECT_EQ(position(), "+0123\r\n");
}

TEST_F(EmulatorTest, HangUpMakesTheDeviceFail) {
  startWith(options(false, true, true));
  EXPECT_EQ(position(), "+0123\r\n");
  emu->hangUp();

  pollfd p{fd, POLLIN, 0};
  // After the hang-up, poll reports the descriptor ready with a hang-up or error within two
  // seconds.
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
  char c;
  const ssize_t r = ::read(fd, &c, 1);
  // A read gives end of file or EIO, and a write fails with EIO.
  EXPECT_TRUE(r == 0 || (r < 0 && errno == EIO)) << r << " " << std::strerror(errno);
  EXPECT_EQ(::write(fd, "C\r", 2), -1);
  EXPECT_EQ(errno, EIO);

  // Nothing is served any more, and the emulator is still safe to use.
  emu->sendRaw("x");
  // Only the C from the earlier position() is logged. sendRaw after a hang-up serves nothing but
  // must not disturb the emulator, and neither must a second hangUp followed by stop.
  EXPECT_EQ(emu->commands().size(), 1u);
  emu->hangUp();
  emu->stop();
}

TEST(Gs232EmuProgram, ServesTheDeviceThroughItsLinkUntilTerminated) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString link = dir.filePath("rotator");
  QProcess emu;
  // Style B with a CR line end and a start azimuth of 77, served behind a symbolic link in a
  // temporary directory.
  emu.start(QStringLiteral(GS232EMU_PATH),
            {"--link", link, "--style", "B", "--line-end", "cr", "--azimuth", "77"});
  ASSERT_TRUE(emu.waitForStarted());
  // The program's first output line is the device path. Its standard error is shown if nothing
  // arrives.
  ASSERT_TRUE(emu.waitForReadyRead(20000)) << emu.readAllStandardError().constData();
  const QString device = QString::fromLocal8Bit(emu.readLine()).trimmed();
  EXPECT_TRUE(device.startsWith("/dev/"));
  // The link must point at exactly the device that was announced.
  EXPECT_EQ(QFileInfo(link).symLinkTarget(), device);

  const int fd = openDevice(link);
  ASSERT_GE(fd, 0);
  writeAll(fd, "C\rs\r");
  // Eight bytes: "AZ=077\r" for C, then the CR acknowledging s.
  EXPECT_EQ(readBytes(fd, 8), "AZ=077\r\r");
  ::close(fd);

  emu.terminate(); // SIGTERM
  ASSERT_TRUE(emu.waitForFinished(20000));
  EXPECT_EQ(emu.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(emu.exitCode(), 0);
  // Both checks are needed. exists follows the link and is false for a dangling one, while
  // isSymLink catches a link left behind.
  EXPECT_FALSE(QFileInfo::exists(link) || QFileInfo(link).isSymLink());
}

// The program's switch for an az/el controller, and its limits.
TEST(Gs232EmuProgram, ElevationSwitchMakesAnAzElController) {
  QProcess emu;
  emu.start(QStringLiteral(GS232EMU_PATH),
            {"--elevation", "--style", "B", "--max-elevation", "90", "--start-elevation", "30",
             "--azimuth", "77"});
  ASSERT_TRUE(emu.waitForStarted());
  ASSERT_TRUE(emu.waitForReadyRead(20000)) << emu.readAllStandardError().constData();
  const QString device = QString::fromLocal8Bit(emu.readLine()).trimmed();
  const int fd = openDevice(device);
  ASSERT_GE(fd, 0);
  // 095 is above the configured highest elevation of 90.
  writeAll(fd, "C2\rW077 095\r");
  // Twenty bytes: the 16-byte style B position answer with two blanks, then the four-byte error
  // reply for the refused W.
  EXPECT_EQ(readBytes(fd, 20), "AZ=077  EL=030\r\n?>\r\n");
  ::close(fd);
  emu.terminate();
  ASSERT_TRUE(emu.waitForFinished(20000));
  EXPECT_EQ(emu.exitCode(), 0);

  // Values the program can't use end it at once with the reason.
  for (const QStringList &Args : {QStringList{"--max-elevation", "45"},
                                  QStringList{"--elevation", "--start-elevation", "120",
                                              "--max-elevation", "90"},
                                  QStringList{"--elevation-speed", "0"},
                                  QStringList{"--elevation", "45"}}) {
    SCOPED_TRACE(Args.join(' ').toStdString());
    QProcess bad;
    bad.start(QStringLiteral(GS232EMU_PATH), Args);
    ASSERT_TRUE(bad.waitForFinished(20000));
    // Every one of these argument sets ends the program with exit code 2.
    EXPECT_EQ(bad.exitCode(), 2);
  }
}
