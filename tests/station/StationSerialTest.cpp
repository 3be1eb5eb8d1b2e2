// The station with rotators on emulated controllers: the start, the closing
// sequence, a port that fails while open, and new settings for an open
// rotator.
//
// The driver's close sends a line end and then purges the port, and on a
// pseudo-terminal the purge drops what the emulator has not read yet. So a
// homing is recognised by its before-movement list: a relay item followed by
// a pause, which reaches the controller well ahead of the "M" command that
// may be lost.

#include "station/StationSeam.h"
#include "StationTestSupport.h"
#include "common/FileSizeLimit.h"

#include <QPointer>
#include <QSignalSpy>

using namespace station_test;

namespace {

const QString Marker = QStringLiteral("Y11");

// A rotator on Port that is sent to Home when the program closes, with the
// marker relay item ahead of every movement.
TRotatorSettings Homing(const QString &Title, const QString &Port, int Home) {
  TRotatorSettings S = Rotator(Title, Port);
  S.Enable = true;
  S.ReturnHome = true;
  S.Home = Home;
  S.RelaysCount = 4;
  S.CommandB = Marker + QStringLiteral(",WAIT300");
  return S;
}

TRotatorSettings Opening(const QString &Title, const QString &Port) {
  TRotatorSettings S = Rotator(Title, Port);
  S.Enable = true;
  S.AutoActive = true;
  return S;
}

class StationSerialTest : public StationTest {
protected:
  void SetUp() override {
    StationTest::SetUp();
    ASSERT_TRUE(EmuA.start());
    ASSERT_TRUE(EmuB.start());
  }
  void TearDown() override {
    StationTest::TearDown();
    EmuA.stop();
    EmuB.stop();
  }

  // Checks that Emu saw a homing to Target: the marker, and after it
  // nothing but what the homing and the close send, some of which the
  // close's purge may have dropped.
  static void ExpectHoming(const Gs232Emulator &Emu, const QString &Target) {
    const QStringList Cmds = Sent(Emu);
    const qsizetype At = Cmds.indexOf(Marker);
    ASSERT_GE(At, 0) << "not sent home: " << Cmds.join('|').toStdString();
    const QStringList Tail = Cmds.mid(At);
    const QStringList Expected{Marker, QStringLiteral("M") + Target, QString()};
    EXPECT_EQ(Tail, Expected.mid(0, Tail.size())) << Cmds.join('|').toStdString();
  }

  Gs232Emulator EmuA;
  Gs232Emulator EmuB;
};

const QString NoSuchPort = QStringLiteral("/dev/orbalt-no-such-port");

} // namespace

TEST_F(StationSerialTest, StartOpensTheRotatorsThatOpenAtStart) {
  Store({Rotator("Idle", EmuA.devicePath()), Opening("Live", EmuB.devicePath())});
  TStation &S = Load();
  QSignalSpy Turned(&S, &TStation::AzimuthChanged);
  Log.clear();
  S.Start();
  EXPECT_EQ(Log, QStringList{"opened 1"});
  EXPECT_FALSE(TStationSeam::Driver(S, 0).Active());
  EXPECT_TRUE(TStationSeam::Driver(S, 1).Active());
  ASSERT_TRUE(EmuB.waitForCommands(5, std::chrono::milliseconds(kWaitMs)));
  EXPECT_EQ(Commands(EmuB).mid(0, 5), (QStringList{"K0", "S", "I0", "P36", "X4"}));

  // The poll runs: its reports name the rotator by its place.
  EmuB.setAzimuth(90);
  EXPECT_TRUE(WaitFor([&] { return TStationSeam::Driver(S, 1).AzimuthD() == 90; })) << TStationSeam::Driver(S, 1).AzimuthD();
  ASSERT_FALSE(Turned.isEmpty());
  for (const QList<QVariant> &Args : Turned)
    EXPECT_EQ(Args.at(0).toInt(), 1);
  EXPECT_TRUE(Commands(EmuA).isEmpty()) << Commands(EmuA).join('|').toStdString();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

// The start opens the rotators marked to open at start by the station's own
// rules, as a client's open: a disabled rotator stays closed and its port
// receives nothing, and of two rotators on one port the second is refused by
// the station, which names the rotator holding the port; that refusal is
// why it is not open, and the operator is told once.
TEST_F(StationSerialTest, StartOpensOnlyWhatTheStationAllows) {
  TRotatorSettings Off = Opening("Off", EmuA.devicePath());
  Off.Enable = false;
  Store({Off, Opening("Tower", EmuB.devicePath()), Opening("Mast", EmuB.devicePath())});
  TStation &S = Load();
  QSignalSpy Refused(&S, &TStation::OpenRefused);
  Log.clear();
  S.Start();
  // Tower's opening bytes: the start has passed the disabled rotator before
  // them.
  ASSERT_TRUE(EmuB.waitForCommands(3, std::chrono::milliseconds(kWaitMs)));
  EXPECT_EQ(Commands(EmuB).mid(0, 3), (QStringList{"K0", "S", "I0"}));
  EXPECT_EQ(Log, QStringList{"opened 1"});
  EXPECT_FALSE(TStationSeam::Driver(S, 0).Active());
  EXPECT_TRUE(Commands(EmuA).isEmpty()) << Commands(EmuA).join('|').toStdString();
  EXPECT_FALSE(TStationSeam::Driver(S, 2).Active());
  const QString Held =
      QStringLiteral("The port %1 is already open for Tower").arg(EmuB.devicePath());
  EXPECT_EQ(S.OpenProblem(2), Held);
  EXPECT_EQ(Messages, QStringList{Held});
  EXPECT_TRUE(S.OpenProblem(0).isEmpty()) << S.OpenProblem(0).toStdString();

  // The start's refusal was told as a message; a client's is raised for the
  // logs of a station without a window.
  EXPECT_TRUE(Refused.isEmpty());
  EXPECT_EQ(S.OpenRotator(2).Holder, 1);
  ASSERT_EQ(Refused.size(), 1);
  EXPECT_EQ(Refused.at(0).at(0).toInt(), 2);
  EXPECT_EQ(Refused.at(0).at(1).toString(), Held);
  EXPECT_EQ(Messages.size(), 1) << Messages.join('|').toStdString();
}

// A start without a window opens every enabled rotator, marked to open at
// start or not; each opens on its own, so a missing port leaves the others
// open. The rotator whose port is missing is lost, which raises no message:
// why it is not open stays in its status and in the reason a client is
// refused with. A disabled rotator stays closed.
TEST_F(StationSerialTest, StartWithoutAWindowOpensEveryEnabledRotator) {
  TRotatorSettings Off = Rotator("Off", EmuB.devicePath());
  Off.Enable = false;
  TRotatorSettings Lost = Rotator("Lost", NoSuchPort);
  Lost.Enable = true;
  TRotatorSettings Idle = Rotator("Idle", EmuA.devicePath());
  Idle.Enable = true;
  Store({Lost, Idle, Off});
  TStation &S = Load();
  Log.clear();
  S.Start(true);
  EXPECT_EQ(Log, QStringList{"opened 1"});
  const struct {
    int Index;
    bool Open;
    bool Problem;
  } Expected[] = {{0, false, true}, {1, true, false}, {2, false, false}};
  for (const auto &E : Expected) {
    SCOPED_TRACE(E.Index);
    const TRotatorStatus Status = *S.Status(E.Index);
    EXPECT_EQ(Status.Open, E.Open);
    EXPECT_EQ(!Status.Problem.isEmpty(), E.Problem) << Status.Problem.toStdString();
  }
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
  const QString Problem = QStringLiteral("lost: ") + NoSuchPort + QStringLiteral(" — the device is not connected");
  EXPECT_TRUE(S.Status(0)->Lost);
  EXPECT_EQ(S.Status(0)->Problem, Problem);
  EXPECT_EQ(S.Steerable(0).Reason, QStringLiteral("Lost is not open: ") + Problem);
  EXPECT_EQ(S.Status(0)->Port, NoSuchPort);

  // A later opening clears it; the port is there now.
  Lost.Port = EmuB.devicePath();
  S.ApplyRotatorSettings(0, Lost);
  ASSERT_TRUE(S.OpenRotator(0).Done());
  EXPECT_TRUE(S.Status(0)->Open);
  EXPECT_FALSE(S.Status(0)->Lost);
  EXPECT_TRUE(S.Status(0)->Problem.isEmpty());
  EXPECT_TRUE(S.Steerable(0).Done());
}

// A closed rotator marked to return home is opened and sent home, an open one
// that is not is only closed; then every rotator is released, last first. The
// closing writes nothing to the document: an edit typed into it while the
// station ran stays, and settings changed in memory only are not written.
TEST_F(StationSerialTest, ClosingSendsHomeClosesReleasesAndLeavesTheDocument) {
  Store({Homing("Mast", EmuA.devicePath(), 90), Opening("Tower", EmuB.devicePath())});
  TStation &S = Load();
  S.Start();
  ASSERT_EQ(Log.mid(2), QStringList{"opened 1"});
  ASSERT_TRUE(WaitForOpening(EmuB, kWaitMs));
  TStationSeam::Driver(S, 1).SetCommandA(QStringLiteral("Y20"));
  S.SetCtrlTableEnable(true);
  {
    TSettingsStore Ini(File());
    ASSERT_TRUE(Ini.OpenNode(QStringLiteral("/Rotators/Rotator_1"), false));
    Ini.WriteString(QStringLiteral("Title"), QStringLiteral("Tower by hand"));
    Ini.WriteString(QStringLiteral("Foo"), QStringLiteral("bar"));
    Ini.UpdateFile();
  }
  const QByteArray Edited = Bytes();
  EmuB.clearLog();
  Log.clear();

  // The home command's list waits: the sequence goes on after it.
  S.Close();
  EXPECT_FALSE(S.Closed());
  ASSERT_TRUE(WaitFor([&] { return S.Closed(); }));
  EXPECT_EQ(S.RotatorCount(), 0);
  EXPECT_EQ(Log, (QStringList{"opened 0", "closed 0", "closed 1", "removed 1", "removed 0"}));
  ExpectHoming(EmuA, QStringLiteral("090"));
  for (const QString &Cmd : Sent(EmuB))
    EXPECT_FALSE(Cmd.startsWith(u'M') || Cmd == Marker) << Sent(EmuB).join('|').toStdString();
  EXPECT_EQ(Bytes(), Edited);
  EXPECT_FALSE(S.ClosingSaveFailed());
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();

  // Once only.
  Log.clear();
  S.Close();
  EXPECT_TRUE(Log.isEmpty()) << Log.join('|').toStdString();
  EXPECT_EQ(Bytes(), Edited);
}

// Each step of the closing runs on its own: a rotator whose port can't be
// opened is reported and the next one is still sent home.
TEST_F(StationSerialTest, ClosingGoesOnPastARotatorThatCannotBeOpened) {
  Store({Homing("Lost", NoSuchPort, 180), Homing("Mast", EmuA.devicePath(), 270)});
  TStation &S = Load();
  const QByteArray Before = Bytes();
  Log.clear();

  S.Close();
  ASSERT_TRUE(WaitFor([&] { return S.Closed(); }));
  ASSERT_EQ(Messages.size(), 1) << Messages.join('|').toStdString();
  EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("ComException"))) << Messages[0].toStdString();
  EXPECT_EQ(Log, (QStringList{"opened 1", "closed 1", "removed 1", "removed 0"}));
  ExpectHoming(EmuA, QStringLiteral("270"));
  EXPECT_EQ(Bytes(), Before);
}

// New settings whose write failed while the station ran are not lost: the
// closing writes the rotators once more. When the document still can't be
// written, that is reported through the error dialog, the document stays as
// it was, and the ports are closed and the rotators released all the same.
TEST_F(StationSerialTest, ClosingWritesAgainWhatCouldNotBeWrittenBefore) {
  for (const bool StillFailing : {false, true}) {
    SCOPED_TRACE(StillFailing ? "still failing at the closing" : "writable again");
    QFile::remove(File());
    Store({Opening("Tower", EmuA.devicePath())});
    const QByteArray Before = Bytes();
    TStation &S = Load();
    S.Start();
    ASSERT_TRUE(TStationSeam::Driver(S, 0).Active());
    TRotatorSettings New = S.RotatorSettings(0);
    New.AutoActive = false;
    New.Offset = 7;
    // The write fails part-way through, as on a full disk.
    auto Limit = std::make_unique<TFileSizeLimit>(256);
    ASSERT_TRUE(Limit->Active());
    S.ApplyRotatorSettings(0, New);
    if (!StillFailing)
      Limit.reset();
    ASSERT_EQ(Ui->texts(TRecordingUiServices::Entry::Exception).size(), 1)
        << Ui->shown().join('|').toStdString();
    ASSERT_EQ(Bytes(), Before);
    Ui->clear();
    Log.clear();

    S.Close();
    Limit.reset();
    EXPECT_TRUE(S.Closed());
    EXPECT_EQ(Log, QStringList{"removed 0"});
    EXPECT_EQ(S.RotatorCount(), 0);
    EXPECT_EQ(S.ClosingSaveFailed(), StillFailing);
    EXPECT_EQ(Ui->texts(TRecordingUiServices::Entry::Exception).size(), StillFailing ? 1 : 0)
        << Ui->shown().join('|').toStdString();
    if (StillFailing) {
      EXPECT_EQ(Bytes(), Before);
    } else {
      ASSERT_EQ(Stored().size(), 1);
      EXPECT_EQ(Stored()[0].Offset, 7);
    }
    Ui->clear();
    Station.reset();
  }
}

// The line goes away while the rotator is open: it is reported closed under
// its present place, and lost, without a message; the station shows nothing
// itself.
TEST_F(StationSerialTest, PortFailureClosesTheRotatorAsLost) {
  Store({Rotator("Idle"), Opening("Live", EmuA.devicePath())});
  TStation &S = Load();
  S.Start();
  ASSERT_TRUE(TStationSeam::Driver(S, 1).Active());
  ASSERT_TRUE(EmuA.waitForCommands(5, std::chrono::milliseconds(kWaitMs)));
  S.MoveRotator(1, 0);
  Log.clear();

  QSignalSpy LostChanged(&S, &TStation::RotatorLostChanged);
  EmuA.hangUp();
  ASSERT_TRUE(WaitFor([&] { return Log.contains(QStringLiteral("closed 0")); }))
      << Log.join('|').toStdString();
  ASSERT_TRUE(WaitFor([&] { return S.Status(0)->Lost; }));
  QTest::qWait(500); // time for any further report
  EXPECT_EQ(Log, QStringList{"closed 0"});
  EXPECT_FALSE(TStationSeam::Driver(S, 0).Active());
  EXPECT_FALSE(S.Status(1)->Lost);
  ASSERT_FALSE(LostChanged.isEmpty());
  for (const QList<QVariant> &Args : LostChanged)
    EXPECT_EQ(Args.at(0).toInt(), 0);
  EXPECT_TRUE(S.Status(0)->Problem.startsWith(QStringLiteral("lost: ") + EmuA.devicePath()))
      << S.Status(0)->Problem.toStdString();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

namespace {

struct TApplyCase {
  const char *Name;
  bool OpenBefore;
  bool AutoActive;
  QStringList Reports;
};

void PrintTo(const TApplyCase &Case, std::ostream *Out) { *Out << Case.Name; }

class StationApplyTest : public StationSerialTest,
                         public ::testing::WithParamInterface<TApplyCase> {};

} // namespace

// New settings reach the driver only while its port is closed, are written
// before the port opens again, and the port opens again only for a rotator
// that opens automatically; the new port is the one opened.
TEST_P(StationApplyTest, NewSettingsCloseWriteAndReopen) {
  const TApplyCase &Case = GetParam();
  Store({Rotator("Old", EmuA.devicePath()), Rotator("Other")});
  TStation &S = Load();
  if (Case.OpenBefore) {
    TStationSeam::Driver(S, 0).Open();
    ASSERT_TRUE(TStationSeam::Driver(S, 0).Active());
    ASSERT_TRUE(EmuA.waitForCommands(5, std::chrono::milliseconds(kWaitMs)));
  }
  TRotatorSettings New = Rotator("New", EmuB.devicePath());
  New.Enable = true;
  New.AutoActive = Case.AutoActive;
  New.Home = 45;
  New.RotationSpeed = QStringLiteral("2");
  New.AzimuthAngle = az450;
  QString TitleWhenClosed;
  QStringList StoredWhenClosed;
  QString PortWhenOpened;
  QStringList StoredWhenOpened;
  QObject::connect(&S, &TStation::RotatorClosed, &S, [&] {
    TitleWhenClosed = S.RotatorTitle(0);
    StoredWhenClosed = StoredTitles();
  });
  QObject::connect(&S, &TStation::RotatorOpened, &S, [&] {
    PortWhenOpened = TStationSeam::Driver(S, 0).Port();
    StoredWhenOpened = StoredTitles();
  });
  Log.clear();

  S.ApplyRotatorSettings(0, New);
  EXPECT_EQ(Log, Case.Reports);
  if (Case.OpenBefore) {
    EXPECT_EQ(TitleWhenClosed, "Old");
    EXPECT_EQ(StoredWhenClosed, (QStringList{"Old", "Other"}));
  }
  if (Case.AutoActive) {
    EXPECT_EQ(PortWhenOpened, EmuB.devicePath());
    EXPECT_EQ(StoredWhenOpened, (QStringList{"New", "Other"}));
    // The controller takes the new range and speed as the rotator opens.
    EXPECT_TRUE(WaitFor([&] { return Commands(EmuB).contains(QStringLiteral("X2")); }))
        << Commands(EmuB).join('|').toStdString();
    QStringList Opening = Commands(EmuB);
    Opening.removeAll(QStringLiteral("C"));
    // "K0" only for a driver never opened before.
    const QStringList Expected = Case.OpenBefore ? QStringList{"S", "I0", "P45", "X2"}
                                                 : QStringList{"K0", "S", "I0", "P45", "X2"};
    EXPECT_EQ(Opening.mid(0, Expected.size()), Expected);
    EXPECT_EQ(EmuB.maxAzimuth(), 450);
  }
  EXPECT_EQ(TStationSeam::Driver(S, 0).Active(), Case.AutoActive);
  EXPECT_EQ(S.RotatorSettings(0), Held(New));
  const QList<TRotatorSettings> Saved = Stored();
  ASSERT_EQ(Saved.size(), 2);
  EXPECT_EQ(Saved[0], Held(New));
  EXPECT_EQ(Saved[1].Title, "Other");
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StationApplyTest,
    ::testing::Values(TApplyCase{"OpenAndOpensAutomatically", true, true, {"closed 0", "opened 0"}},
                      TApplyCase{"OpenAndOpenedByHand", true, false, {"closed 0"}},
                      TApplyCase{"ClosedAndOpensAutomatically", false, true, {"opened 0"}},
                      TApplyCase{"ClosedAndOpenedByHand", false, false, {}}),
    [](const ::testing::TestParamInfo<TApplyCase> &Info) { return std::string(Info.param.Name); });

// New settings open the port again by the station's rules: a rotator marked
// to open automatically but disabled stays closed (it opens once enabled, and
// that is the first its controller hears), and a port that another open
// rotator holds is refused, naming that rotator.
TEST_F(StationSerialTest, NewSettingsReopenOnlyWhatTheStationAllows) {
  Store({Rotator("Old", EmuA.devicePath()), Opening("Holder", EmuB.devicePath())});
  TStation &S = Load();
  S.Start();
  ASSERT_TRUE(TStationSeam::Driver(S, 1).Active());

  TRotatorSettings Off = Opening("Off", EmuA.devicePath());
  Off.Enable = false;
  S.ApplyRotatorSettings(0, Off);
  EXPECT_FALSE(TStationSeam::Driver(S, 0).Active());
  TRotatorSettings On = Off;
  On.Enable = true;
  S.ApplyRotatorSettings(0, On);
  ASSERT_TRUE(TStationSeam::Driver(S, 0).Active());
  ASSERT_TRUE(EmuA.waitForCommands(3, std::chrono::milliseconds(kWaitMs)));
  EXPECT_EQ(Commands(EmuA).mid(0, 3), (QStringList{"K0", "S", "I0"}));
  EXPECT_EQ(Commands(EmuA).count(QStringLiteral("K0")), 1)
      << Commands(EmuA).join('|').toStdString();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();

  S.ApplyRotatorSettings(0, Opening("Shared", EmuB.devicePath()));
  EXPECT_FALSE(TStationSeam::Driver(S, 0).Active());
  EXPECT_TRUE(TStationSeam::Driver(S, 1).Active());
  const QString Held =
      QStringLiteral("The port %1 is already open for Holder").arg(EmuB.devicePath());
  EXPECT_EQ(S.OpenProblem(0), Held);
  EXPECT_EQ(Messages, QStringList{Held});
}

// A receiver of a closing report may remove a rotator. The removed driver is
// inert for good, also while it waits to be freed: neither new settings nor
// the closing sequence may open its port again.
TEST_F(StationSerialTest, RotatorRemovedWhileItsNewSettingsApplyStaysClosed) {
  Store({Rotator("Old", EmuA.devicePath()), Rotator("Other")});
  TStation &S = Load();
  TStationSeam::Driver(S, 0).Open();
  ASSERT_TRUE(TStationSeam::Driver(S, 0).Active());
  const QPointer<TGs232> Removed = &TStationSeam::Driver(S, 0);
  QObject::connect(&S, &TStation::RotatorClosed, &S, [&](int I) { S.DeleteRotator(I); });
  TRotatorSettings New = Rotator("New", EmuB.devicePath());
  New.AutoActive = true;
  Log.clear();

  S.ApplyRotatorSettings(0, New);
  EXPECT_EQ(Log, (QStringList{"closed 0", "removed 0"}));
  ASSERT_TRUE(Removed); // freed through the event loop only
  EXPECT_FALSE(Removed->Active());
  EXPECT_EQ(Titles(), QStringList{"Other"});
  EXPECT_EQ(StoredTitles(), QStringList{"Other"});
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

TEST_F(StationSerialTest, RotatorRemovedDuringTheClosingIsNotSentHome) {
  Store({Opening("First", EmuA.devicePath()), Homing("Second", EmuB.devicePath(), 90)});
  TStation &S = Load();
  TStationSeam::Driver(S, 1).SetCommandB(Marker); // no pause: nothing runs the event loop
  S.Start();
  ASSERT_TRUE(TStationSeam::Driver(S, 0).Active());
  const QPointer<TGs232> Removed = &TStationSeam::Driver(S, 1);
  QObject::connect(&S, &TStation::RotatorClosed, &S, [&](int I) {
    if (I == 0)
      S.DeleteRotator(1);
  });
  Log.clear();

  S.Close();
  EXPECT_EQ(Log, (QStringList{"closed 0", "removed 1", "removed 0"}));
  ASSERT_TRUE(Removed); // freed through the event loop only
  // A homing would have set the marker's relay.
  EXPECT_FALSE(Removed->RelayArray()->GetRelay(0));
  EXPECT_FALSE(Removed->Active());
  EXPECT_EQ(StoredTitles(), QStringList{"First"});
  QTest::qWait(300); // time for anything on its way
  EXPECT_TRUE(Commands(EmuB).isEmpty()) << Commands(EmuB).join('|').toStdString();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

// Every rotator's arrival at its preset is answered by the station: the
// stop with its after-movement list, once, whichever rotator is current and
// with no view at all.
TEST_F(StationSerialTest, EveryRotatorArrivingAtItsPresetIsStoppedOnce) {
  TRotatorSettings B = Opening("Live", EmuB.devicePath());
  B.CommandA = QStringLiteral("Y20");
  Store({Opening("Idle", EmuA.devicePath()), B});
  TStation &S = Load();
  QSignalSpy Arrived(&S, &TStation::PresetReached);
  S.Start();
  ASSERT_TRUE(TStationSeam::Driver(S, 1).Active());
  ASSERT_TRUE(WaitForOpening(EmuB, kWaitMs));
  ASSERT_TRUE(WaitForOpening(EmuA, kWaitMs));
  S.SetCurrentRotator(0);
  EmuA.clearLog();
  EmuB.clearLog();

  TStationSeam::Driver(S, 1).SetPreset(10);
  TStationSeam::Driver(S, 1).GoPreset();
  ASSERT_TRUE(WaitFor([&] { return Arrived.size() == 1; }));
  EXPECT_EQ(Arrived.at(0).at(0).toInt(), 1);
  EXPECT_FALSE(TStationSeam::Driver(S, 1).Presetting());
  // Time for a second report, which must not come.
  const qsizetype Polls = Commands(EmuB).count("C");
  ASSERT_TRUE(WaitFor([&] { return Commands(EmuB).count("C") >= Polls + 5; }));
  EXPECT_EQ(Arrived.size(), 1);
  EXPECT_EQ(Sent(EmuB), (QStringList{"M010", "S", "Y20"}));
  EXPECT_FALSE(Sent(EmuA).contains(QStringLiteral("S")));
}
