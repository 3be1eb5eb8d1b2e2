// The automation interface on a private session bus: the operations answered
// for real clients (gdbus and Qt D-Bus connections) on a station with
// rotators on emulated controllers, the bytes they make the controllers
// receive, the introspection data, error answers and the clients' hold on the
// object; then the real program started by bus activation and by the
// operator. What the window does with the clients' hold (the close warning)
// is tested with the window.

#include "station/StationSeam.h"
#include "AutomationBusSupport.h"
#include "common/RecordingUiServices.h"
#include "common/EmulatorLog.h"
#include "ctrltable/CtrlTable.h"
#include "remote/OrbaltDBus.h"
#include "remote/OrbaltDBusRegistration.h"
#include "remote/StationAutomation.h"
#include "remote/StationDBus.h"
#include "rotator/Gs232.h"
#include "settings/SettingsDocument.h"
#include "station/Station.h"
#include "tools/Gs232Emulator.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace automation_test;

namespace {

// --- Private bus shared by the tests of this process's server ---------------------

class AutomationBusTest : public PrivateBusTest {
protected:
  // gdbus call of an operation; its printed answer, or "error" and the message.
  static QString Gdbus(const QString &Method, const QStringList &Args = {}) {
    // The arguments follow the method name with no "--", so gdbus reads each as GVariant text; a
    // negative index is therefore written with its type, as "int32 -1", so that it is not taken
    // for an option.
    const TRun Run = RunClient(QStringLiteral("gdbus"),
                               QStringList{"call", "--session", "--dest", OrbaltServiceName,
                                           "--object-path", OrbaltObjectPath, "--method",
                                           OrbaltInterfaceName + "." + Method} +
                                   Args,
                               Bus->ClientEnvironment());
    // On exit code 0 the answer is gdbus's printed tuple. Otherwise it is "error " followed by
    // gdbus's stderr, so a test can compare an answer exactly or search the error text.
    return Run.Code == 0 ? Run.Out : QStringLiteral("error ") + Run.Err;
  }
};

// --- A station served on the bus ----------------------------------------------------

class AutomationStationTest : public AutomationBusTest {
protected:
  // Runs in a fixed order: the emulators start first, because their device paths become the
  // rotators' ports in the settings that the station then loads.
  void SetUp() override {
    AutomationBusTest::SetUp();
    ASSERT_TRUE(Dir.isValid());
    for (auto &Emulator : Emulators) {
      Gs232Emulator::Options Options;
      Options.timeScale = 10;
      Emulator = std::make_unique<Gs232Emulator>(Options);
      ASSERT_TRUE(Emulator->start());
    }
    // Three rotators; the third is disabled.
    WriteSettings({{"Alpha", Emulators[0]->devicePath(), true},
                   {"Bravo", Emulators[1]->devicePath(), true},
                   {"Charlie", Emulators[2]->devicePath(), false}});
    // The station reads the settings document just written into the temporary folder.
    Station = std::make_unique<TStation>(Dir.filePath("orbalt.xml"));
    // Every message the station raises is kept, so Reported can show it when a test expects none.
    QObject::connect(Station.get(), &TStation::Message, Station.get(),
                     [this](const QString &Text, TMessageKind) { Messages << Text; });
    // Load comes before Start; only then are the three rotators present, the disabled one
    // included, as the next check requires.
    Station->Load();
    Station->Start();
    ASSERT_EQ(Station->RotatorCount(), 3);
    // Starting the station must raise nothing: no message and no box.
    ASSERT_TRUE(Reported().isEmpty()) << Reported().join('\n').toStdString();

    // The server side has a connection of its own to the private bus; the automation object
    // registers on it.
    ServerConnection = std::make_unique<TConnection>(Bus->Address);
    ASSERT_TRUE((*ServerConnection)->isConnected());
    // The automation holds the station and this connection by reference, which is why TearDown
    // resets it before either of them.
    Automation = std::make_unique<TStationAutomation>(*Station, **ServerConnection);
    QString Error;
    // Start must succeed before any client calls; its error text is printed on failure.
    ASSERT_TRUE(Automation->Start(&Error)) << Error.toStdString();
  }

  // Objects are destroyed in the reverse order of their dependencies: the automation, then its
  // connection, then the station.
  void TearDown() override {
    Automation.reset();
    ServerConnection.reset();
    Station.reset();
    // Objects queued for deferred deletion are deleted now, while the emulators they may still
    // talk to are running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto &Emulator : Emulators)
      if (Emulator)
        Emulator->stop();
  }

  // One rotator to write: its title, its controller's device path, and whether it is enabled.
  struct TRotator {
    QString Title;
    QString Port;
    bool Enable;
  };

  // The rotators, none of which opens at start.
  void WriteSettings(const std::vector<TRotator> &Rotators) {
    // Each rotator starts from the defaults for its title; only the fields below are changed.
    QList<TRotatorSettings> List;
    for (const TRotator &R : Rotators) {
      TRotatorSettings Settings = TRotatorSettings::Defaults(R.Title);
      Settings.Enable = R.Enable;
      Settings.AutoActive = false;
      Settings.Port = R.Port;
      // No tracking limits: every go-to is followed onto the line.
      Settings.DeadBand = 0;
      Settings.MinInterval = 0;
      List << Settings;
    }
    // The list is written to the same document the station later loads from.
    SaveRotators(Dir.filePath("orbalt.xml"), false, List);
  }

  // Everything the station raised for the operator and every box shown.
  QStringList Reported() const { return Messages + Ui.services.shown(); }

  // Reaches the station's driver for a rotator through the seam, so tests can read its preset and
  // whether it is active.
  TGs232 &Driver(int Index) { return TStationSeam::Driver(*Station, Index); }

  // Records every box the station shows; Reported reads from it.
  TScopedRecordingUi Ui;
  QStringList Messages;
  QTemporaryDir Dir;
  // One emulated controller per rotator, in the order Alpha, Bravo, Charlie.
  std::unique_ptr<Gs232Emulator> Emulators[3];
  std::unique_ptr<TStation> Station;
  std::unique_ptr<TConnection> ServerConnection;
  std::unique_ptr<TStationAutomation> Automation;
};

TEST_F(AutomationStationTest, OperationsAnswerGdbusClients) {
  // The second rotator is the current one; the control table switch is off.
  Station->SetCurrentRotator(1);
  ASSERT_EQ(Station->CurrentRotator(), 1);
  ASSERT_FALSE(Station->CtrlTableEnable());
  // The preset is set directly on the closed driver. The later checks then show that a Move on a
  // closed port left it at 123.
  Driver(0).SetPreset(123);

  // Each step is a method, its gdbus arguments and the exact printed answer. A true result prints
  // as int16 -1 and a false one as int16 0. The steps depend on their order: the first Open
  // answers -1, and the second answers 0 because the port is already open.
  const struct {
    const char *Method;
    QStringList Args;
    const char *Answer;
  } Steps[] = {
      // The switch off: no rotators to count, Rotate does nothing.
      {"Enable", {}, "(int16 0,)"},
      {"RotatorCount", {}, "(0,)"},
      {"Rotate", {"90", "7.1"}, "(int16 0,)"},
      // The rest works whatever the switch.
      {"RotatorIndex", {}, "(1,)"},
      {"GetRotatorTitle", {"1"}, "('Bravo',)"},
      {"GetRotatorTitle", {"3"}, "('',)"},
      {"GetRotatorTitle", {"int32 -1"}, "('',)"},
      {"GetRotatorActive", {"int32 -1"}, "(int16 0,)"},
      {"GetRotatorActive", {"0"}, "(int16 0,)"},
      {"GetRotatorAzumuth", {"3"}, "(0,)"},
      // Move on a closed port does nothing.
      {"Move", {"0", "200"}, "(int16 0,)"},
      {"Open", {"0"}, "(int16 -1,)"},
      {"GetRotatorActive", {"0"}, "(int16 -1,)"},
      {"Open", {"0"}, "(int16 0,)"},
      {"Close", {"0"}, "(int16 -1,)"},
      {"Close", {"0"}, "(int16 0,)"},
      // A disabled rotator is refused; an index beyond the last one too.
      {"Open", {"2"}, "(int16 0,)"},
      {"Open", {"3"}, "(int16 0,)"},
      {"Close", {"int32 -1"}, "(int16 0,)"},
  };
  // Every step runs even after a mismatch; a failure names the method and its arguments.
  for (const auto &Step : Steps)
    EXPECT_EQ(Gdbus(Step.Method, Step.Args), QString::fromLatin1(Step.Answer))
        << Step.Method << " " << Step.Args.join(' ').toStdString();

  EXPECT_EQ(Driver(0).AzPresetD(), 123) << "Move on a closed port keeps the preset";
  EXPECT_FALSE(Driver(0).Active());
  EXPECT_FALSE(Driver(2).Active());
  // The disabled rotator's controller has received no bytes at all.
  EXPECT_TRUE(Sent(*Emulators[2]).isEmpty());

  // The switch on: all rotators counted; Rotate answers true although no row
  // matches, and nothing is sent.
  Station->SetCtrlTableEnable(true);
  EXPECT_EQ(Gdbus("Enable"), "(int16 -1,)");
  EXPECT_EQ(Gdbus("RotatorCount"), "(3,)");
  // The log is cleared, so only what Rotate might send is counted and not the earlier Open and
  // Close.
  Emulators[0]->clearLog();
  // The table is still empty, so no row can match 7.1; the call answers true all the same.
  EXPECT_EQ(Gdbus("Rotate", {"90", "7.1"}), "(int16 -1,)");
  EXPECT_TRUE(Sent(*Emulators[0]).isEmpty());
  EXPECT_EQ(Driver(0).AzPresetD(), 123);
}

// Driven through a Qt D-Bus connection of the test's own, separate from the server's connection.
TEST_F(AutomationStationTest, MoveAndRotateTurnTheRotators) {
  QSignalSpy Opened(Station.get(), &TStation::RotatorOpened);
  QSignalSpy Closed(Station.get(), &TStation::RotatorClosed);
  TConnection Client(Bus->Address);
  // Both ports are opened from outside; each Open answers true (-1).
  for (int I : {0, 1})
    ASSERT_EQ(Value(Call(*Client, "Open", {I})), QVariant::fromValue<qint16>(-1));
  ASSERT_TRUE(Driver(0).Active() && Driver(1).Active());
  // The station tells its views about the ports opened from outside; the
  // current rotator stays.
  EXPECT_EQ(Station->CurrentRotator(), 0);
  // RotatorOpened is emitted once per port, in call order, with the rotator index as its first
  // argument.
  ASSERT_EQ(Opened.count(), 2);
  EXPECT_EQ(Opened[0].value(0).toInt(), 0);
  EXPECT_EQ(Opened[1].value(0).toInt(), 1);

  // Polls until the emulator's log of received commands contains the command, or WaitFor gives up.
  auto Waits = [](Gs232Emulator &Emulator, const QString &Command) {
    return WaitFor([&] { return Sent(Emulator).contains(Command); });
  };

  // Move(1, 45) on Bravo shows up on its controller as "M045": the bearing padded to three digits.
  EXPECT_EQ(Value(Call(*Client, "Move", {1, 45})), QVariant::fromValue<qint16>(-1));
  EXPECT_TRUE(Waits(*Emulators[1], "M045")) << Sent(*Emulators[1]).join(' ').toStdString();

  // Frequencies that lie exactly on a row's bound. Had they passed through
  // single precision, 7.3 would arrive above the first row and 14.2 below the
  // second, and neither rotator would turn.
  TCtrlRow Forty;
  // A row's Rotator number counts from 1: rotator 1 is Alpha, whose controller is the first
  // emulator.
  Forty.LowerFreq = 7.0;
  Forty.UpperFreq = 7.3;
  Forty.Rotator = 1;
  Forty.Offset = 10;
  TCtrlRow Twenty;
  Twenty.LowerFreq = 14.2;
  Twenty.UpperFreq = 14.35;
  Twenty.Rotator = 2;
  Twenty.Offset = 0;
  TCtrlTable Table;
  Table.Rows = {Forty, Twenty};
  // The table goes through the station's own file, and the reload must read back exactly these
  // rows.
  Table.Save(Station->CtrlTableFile());
  Station->ReloadCtrlTable();
  ASSERT_EQ(Station->CtrlTable(), Table);
  // Rotate acts only while the switch is on.
  Station->SetCtrlTableEnable(true);

  // Rotate(90, 7.3) matches Forty at its upper bound. Forty names rotator 1 (Alpha) with offset
  // 10, so 90 - 10 = 80 is sent as "M080".
  EXPECT_EQ(Value(Call(*Client, "Rotate", {90, 7.3})), QVariant::fromValue<qint16>(-1));
  EXPECT_TRUE(Waits(*Emulators[0], "M080")) << Sent(*Emulators[0]).join(' ').toStdString();
  // 14.2 lies on Twenty's lower bound. Twenty names rotator 2 (Bravo) with offset 0, so "M030"
  // goes to the second emulator.
  EXPECT_EQ(Value(Call(*Client, "Rotate", {30, 14.2})), QVariant::fromValue<qint16>(-1));
  EXPECT_TRUE(Waits(*Emulators[1], "M030")) << Sent(*Emulators[1]).join(' ').toStdString();

  // Move keeps the temporary offset the table gave the rotator.
  EXPECT_EQ(Value(Call(*Client, "Move", {0, 100})), QVariant::fromValue<qint16>(-1));
  // Move(0, 100) sends 100 - 10 = 90, so the offset from the Forty row still applies. The preset
  // keeps the requested 100.
  EXPECT_TRUE(Waits(*Emulators[0], "M090")) << Sent(*Emulators[0]).join(' ').toStdString();
  EXPECT_EQ(Driver(0).AzPresetD(), 100);

  // The switch off: Rotate sends nothing.
  Station->SetCtrlTableEnable(false);
  Emulators[0]->clearLog();
  // With the switch off, Rotate answers false (0).
  EXPECT_EQ(Value(Call(*Client, "Rotate", {180, 7.1})), QVariant::fromValue<qint16>(0));
  // A Move afterwards is the first command the controller gets.
  EXPECT_EQ(Value(Call(*Client, "Move", {0, 20})), QVariant::fromValue<qint16>(-1));
  EXPECT_TRUE(Waits(*Emulators[0], "M010"));
  // "M010" (20 minus the offset 10) is the first entry since the log was cleared. This shows that
  // the Rotate above sent nothing.
  EXPECT_EQ(Sent(*Emulators[0]).first(), "M010");

  EXPECT_EQ(Value(Call(*Client, "Close", {0})), QVariant::fromValue<qint16>(-1));
  // Close emits RotatorClosed once, with index 0; the open ports raised no message along the way.
  ASSERT_EQ(Closed.count(), 1);
  EXPECT_EQ(Closed[0].value(0).toInt(), 0);
  EXPECT_TRUE(Reported().isEmpty()) << Reported().join('\n').toStdString();
}

// The station's interface beside the automation interface: bearings from the
// station's locator, and a rotator turned to a place, its offset applied.
TEST_F(AutomationStationTest, StationInterfaceGivesBearingsAndTurnsARotatorToAPlace) {
  // Calls the station interface rather than the automation interface. It sends asynchronously with
  // the WaitMs timeout and spins the event loop through WaitFor until the call finishes, then
  // returns the reply, which may be an error.
  TConnection Client(Bus->Address);
  const auto StationCall = [&](const QString &Method, const QVariantList &Args) {
    QDBusMessage Message = QDBusMessage::createMethodCall(OrbaltServiceName, OrbaltObjectPath,
                                                          StationInterfaceName, Method);
    Message.setArguments(Args);
    QDBusPendingCall Pending = Client->asyncCall(Message, automation_test::WaitMs);
    WaitFor([&] { return Pending.isFinished(); });
    return Pending.reply();
  };
  // A refusal is an error named OrbaltErrorFailed whose message contains the given part.
  const auto Refused = [](const QDBusMessage &Reply, const QString &Part) {
    return Reply.type() == QDBusMessage::ErrorMessage && Reply.errorName() == OrbaltErrorFailed &&
           Reply.errorMessage().contains(Part);
  };

  // With no location set, the station cannot take a bearing and refuses.
  QDBusMessage Reply = StationCall("Bearing", {QStringLiteral("FN31pr")});
  EXPECT_TRUE(Refused(Reply, "location is not set")) << Reply.errorMessage().toStdString();

  TStationSettings Location;
  Location.Locator = QStringLiteral("JO62qm");
  Station->SetLocation(Location);
  // The expectation uses the same locator and bearing helpers, so the results can be compared with
  // EXPECT_DOUBLE_EQ rather than a tolerance.
  const TBearing Expected =
      BearingBetween(*LocatorToLatLon(QStringLiteral("JO62qm")), *LocatorToLatLon(QStringLiteral("FN31pr")));
  Reply = StationCall("Bearing", {QStringLiteral("FN31pr")});
  // The three results are the short path, the long path and the distance in kilometres, in that
  // order.
  ASSERT_EQ(Reply.arguments().size(), 3) << Reply.errorMessage().toStdString();
  EXPECT_DOUBLE_EQ(Reply.arguments()[0].toDouble(), Expected.ShortPath);
  EXPECT_DOUBLE_EQ(Reply.arguments()[1].toDouble(), Expected.LongPath);
  EXPECT_DOUBLE_EQ(Reply.arguments()[2].toDouble(), Expected.DistanceKm);
  // "JZ00" is refused as no locator. "DL1ABC" is refused because no country file is loaded.
  EXPECT_TRUE(Refused(StationCall("Bearing", {QStringLiteral("JZ00")}), "not a locator"));
  EXPECT_TRUE(Refused(StationCall("Bearing", {QStringLiteral("DL1ABC")}), "no country file"));

  // A real client of the bus sees the same.
  const TRun Gdbus = RunClient(
      QStringLiteral("gdbus"),
      {"call", "--session", "--dest", OrbaltServiceName, "--object-path", OrbaltObjectPath,
       "--method", StationInterfaceName + ".Bearing", "FN31pr"},
      Bus->ClientEnvironment());
  // Over gdbus only the whole degrees of the short path are compared. gdbus's formatting of the
  // decimals then does not matter.
  EXPECT_EQ(Gdbus.Code, 0) << Gdbus.Err.toStdString();
  EXPECT_TRUE(Gdbus.Out.startsWith(QStringLiteral("(%1").arg(std::floor(Expected.ShortPath))))
      << Gdbus.Out.toStdString();

  // Bravo turns 10 degrees less than it is told: its antenna is mounted so.
  TRotatorSettings Bravo = Station->RotatorSettings(1);
  Bravo.Offset = 10;
  Station->ApplyRotatorSettings(1, Bravo);
  // Bravo's port is still closed, and rotator 2 (Charlie) is disabled; each refusal names its
  // reason.
  EXPECT_TRUE(Refused(StationCall("TurnTo", {1, QStringLiteral("FN31pr"), false}), "not open"));
  EXPECT_TRUE(Refused(StationCall("TurnTo", {2, QStringLiteral("FN31pr"), false}), "not enabled"));
  ASSERT_EQ(Value(Call(*Client, "Open", {1})), QVariant::fromValue<qint16>(-1));
  // The test waits until the controller has been opened, then clears the log, so only the commands
  // for the turn are searched.
  ASSERT_TRUE(WaitForOpening(*Emulators[1]));
  Emulators[1]->clearLog();

  const int Short = static_cast<int>(std::lround(Expected.ShortPath));
  const int Long = static_cast<int>(std::lround(Expected.LongPath));
  // TurnTo answers with the rounded bearing as a double, before the offset.
  Reply = StationCall("TurnTo", {1, QStringLiteral("FN31pr"), false});
  EXPECT_EQ(Value(Reply), QVariant(double(Short))) << Reply.errorMessage().toStdString();
  // The command carries the bearing minus Bravo's offset, padded to three digits. For a bearing of
  // 45 it would be "M035".
  const QString ShortCommand = QStringLiteral("M%1").arg(Short - 10, 3, 10, QLatin1Char('0'));
  EXPECT_TRUE(WaitFor([&] { return Sent(*Emulators[1]).contains(ShortCommand); }))
      << ShortCommand.toStdString() << ": " << Sent(*Emulators[1]).join(' ').toStdString();
  // The driver's preset holds the bearing itself; the offset appears only in what goes over the
  // line.
  EXPECT_EQ(Driver(1).AzPresetD(), Short);
  // Who is steering, as a real client of the bus reads it: the turn is still
  // under way (some 5 s at the emulator's pace); a rotator without a target
  // names nobody, and one that does not exist is an error.
  const auto Source = [&](const QString &Rotator) {
    const TRun Run = RunClient(QStringLiteral("gdbus"),
                               {"call", "--session", "--dest", OrbaltServiceName, "--object-path",
                                OrbaltObjectPath, "--method",
                                StationInterfaceName + ".TargetSource", "--", Rotator},
                               Bus->ClientEnvironment());
    return Run.Code == 0 ? Run.Out.trimmed() : QStringLiteral("error ") + Run.Err;
  };
  // The rotator turned by TurnTo names 'dbus' as its source; Alpha, given no target, names nobody.
  EXPECT_EQ(Source(QStringLiteral("1")), QStringLiteral("('dbus',)"));
  EXPECT_EQ(Source(QStringLiteral("0")), QStringLiteral("('',)"));
  EXPECT_TRUE(Source(QStringLiteral("7")).contains(QStringLiteral("There is no rotator 7")))
      << Source(QStringLiteral("7")).toStdString();

  // The same place by the long path. The check again uses the bearing minus 10.
  Reply = StationCall("TurnTo", {1, QStringLiteral("FN31pr"), true});
  EXPECT_EQ(Value(Reply), QVariant(double(Long))) << Reply.errorMessage().toStdString();
  const QString LongCommand = QStringLiteral("M%1").arg(Long - 10, 3, 10, QLatin1Char('0'));
  EXPECT_TRUE(WaitFor([&] { return Sent(*Emulators[1]).contains(LongCommand); }))
      << LongCommand.toStdString() << ": " << Sent(*Emulators[1]).join(' ').toStdString();
  // A text that is neither a locator nor otherwise resolvable is refused, with a message
  // containing "neither".
  EXPECT_TRUE(Refused(StationCall("TurnTo", {1, QStringLiteral("nowhere"), false}), "neither"));
  EXPECT_TRUE(Reported().isEmpty()) << Reported().join('\n').toStdString();
}

// Each rotator's state as a real client of the bus reads it: a controller
// that went away is "lost", without a message, beside "open", "closed" and
// "disabled".
TEST_F(AutomationStationTest, StationInterfaceNamesEachRotatorsState) {
  // Asks the station interface for a rotator's state and returns the trimmed tuple, or "error "
  // and gdbus's stderr.
  const auto State = [&](const QString &Rotator) {
    const TRun Run = RunClient(QStringLiteral("gdbus"),
                               {"call", "--session", "--dest", OrbaltServiceName, "--object-path",
                                OrbaltObjectPath, "--method", StationInterfaceName + ".State", "--",
                                Rotator},
                               Bus->ClientEnvironment());
    return Run.Code == 0 ? Run.Out.trimmed() : QStringLiteral("error ") + Run.Err;
  };
  // Alpha is opened directly on the station; Bravo stays closed and Charlie is disabled.
  ASSERT_TRUE(Station->OpenRotator(0).Done());
  EXPECT_EQ(State(QStringLiteral("0")), QStringLiteral("('open',)"));
  EXPECT_EQ(State(QStringLiteral("1")), QStringLiteral("('closed',)"));
  EXPECT_EQ(State(QStringLiteral("2")), QStringLiteral("('disabled',)"));
  EXPECT_TRUE(State(QStringLiteral("7")).contains(QStringLiteral("There is no rotator 7")))
      << State(QStringLiteral("7")).toStdString();

  // The emulator hangs up its end; the station marks the rotator Lost, and the bus then reports
  // 'lost'.
  Emulators[0]->hangUp();
  ASSERT_TRUE(WaitFor([&] { return Station->Status(0)->Lost; }));
  EXPECT_EQ(State(QStringLiteral("0")), QStringLiteral("('lost',)"));
}

// The elevation through Orbalt.IStation, as gdbus reads and sends it.
TEST_F(AutomationStationTest, StationInterfaceReadsAndTurnsTheElevation) {
  // Only Bravo gets an elevation axis, with a range up to 180; Alpha keeps none.
  TRotatorSettings Bravo = Station->RotatorSettings(1);
  Bravo.Elevation = true;
  Bravo.MaxElevation = 180;
  Station->ApplyRotatorSettings(1, Bravo);
  TConnection Client(Bus->Address);
  // Bravo is opened and its log cleared before any elevation command.
  ASSERT_EQ(Value(Call(*Client, "Open", {1})), QVariant::fromValue<qint16>(-1));
  ASSERT_TRUE(WaitForOpening(*Emulators[1]));
  Emulators[1]->clearLog();
  // A gdbus call on the station interface. It shadows the fixture's Gdbus, adds "--" before the
  // arguments and trims the answer.
  const auto Gdbus = [&](const QString &Method, const QStringList &Args) {
    const TRun Run = RunClient(QStringLiteral("gdbus"),
                               QStringList{"call", "--session", "--dest", OrbaltServiceName,
                                           "--object-path", OrbaltObjectPath, "--method",
                                           StationInterfaceName + "." + Method, "--"} +
                                   Args,
                               Bus->ClientEnvironment());
    return Run.Code == 0 ? Run.Out.trimmed() : QStringLiteral("error ") + Run.Err;
  };
  EXPECT_EQ(Gdbus("HasElevation", {"1"}), "(true,)");
  EXPECT_EQ(Gdbus("HasElevation", {"0"}), "(false,)");
  EXPECT_EQ(Gdbus("MaxElevation", {"1"}), "(180,)");
  // No elevation target has been set yet, so the answer is -1.
  EXPECT_EQ(Gdbus("ElevationTarget", {"1"}), "(-1,)");
  EXPECT_TRUE(Gdbus("Elevation", {"0"}).contains("has no elevation axis"));
  EXPECT_TRUE(Gdbus("HasElevation", {"7"}).contains("There is no rotator 7"));

  // GoToPosition answers an empty tuple, and the controller receives azimuth and elevation
  // together as "W200 150".
  EXPECT_EQ(Gdbus("GoToPosition", {"1", "200.0", "150.0"}), "()");
  EXPECT_TRUE(WaitFor([&] { return Sent(*Emulators[1]).contains("W200 150"); }))
      << Sent(*Emulators[1]).join(' ').toStdString();
  // The elevation target now holds 150, and the bus is named as its source.
  EXPECT_EQ(Gdbus("ElevationTarget", {"1"}), "(150,)");
  EXPECT_EQ(Gdbus("TargetSource", {"1"}), "('dbus',)");
  // 181 lies above Bravo's MaxElevation of 180 and is refused; Alpha cannot take a position at
  // all.
  EXPECT_TRUE(Gdbus("GoToPosition", {"1", "200.0", "181.0"}).contains("exceeds the range"));
  EXPECT_TRUE(Gdbus("GoToPosition", {"0", "200.0", "10.0"}).startsWith("error"));
  // The turn is stopped ("S" reaches the controller) before the emulator is given an elevation of
  // its own to report.
  ASSERT_TRUE(Station->StopRotator(1).Done());
  ASSERT_TRUE(WaitFor([&] { return Sent(*Emulators[1]).contains("S"); }));
  Emulators[1]->setElevation(77);
  ASSERT_TRUE(WaitFor([&] { return Driver(1).ElevationD() == 77; }));
  // Elevation answers what the driver has read back from the controller, 77.
  EXPECT_EQ(Gdbus("Elevation", {"1"}), "(77,)");
  EXPECT_TRUE(Reported().isEmpty()) << Reported().join('\n').toStdString();
}

TEST_F(AutomationStationTest, IntrospectionListsTheOperationsInOrderWithDispatchIds) {
  // Reads the object's introspection XML as gdbus prints it.
  const TRun Run = RunClient("gdbus",
                             {"introspect", "--session", "--xml", "--dest", OrbaltServiceName,
                              "--object-path", OrbaltObjectPath},
                             Bus->ClientEnvironment());
  ASSERT_EQ(Run.Code, 0) << Run.Err.toStdString();

  // Name, in-signature, out-signature, dispatch id, per method of the interface.
  QStringList Methods;
  // Walks the XML and collects only the methods inside the interface named OrbaltInterfaceName.
  // For each method it joins the in-types, the out-types and the Orbalt.DispatchId annotation's
  // value.
  QXmlStreamReader Xml(Run.Out);
  bool InInterface = false;
  QString Name, In, Out, Id;
  while (!Xml.atEnd()) {
    Xml.readNext();
    if (Xml.isStartElement() && Xml.name() == u"interface")
      InInterface = Xml.attributes().value("name") == OrbaltInterfaceName;
    else if (Xml.isEndElement() && Xml.name() == u"interface")
      InInterface = false;
    if (!InInterface)
      continue;
    if (Xml.isStartElement() && Xml.name() == u"method") {
      Name = Xml.attributes().value("name").toString();
      In.clear();
      Out.clear();
      Id.clear();
    } else if (Xml.isStartElement() && Xml.name() == u"arg") {
      (Xml.attributes().value("direction") == u"out" ? Out : In) +=
          Xml.attributes().value("type");
    } else if (Xml.isStartElement() && Xml.name() == u"annotation" &&
               Xml.attributes().value("name") == u"Orbalt.DispatchId") {
      Id = Xml.attributes().value("value").toString();
    } else if (Xml.isEndElement() && Xml.name() == u"method") {
      // Items are joined with single spaces, so a method with no arguments shows two spaces, as in
      // "Enable  n 1".
      Methods << QStringList{Name, In, Out, Id}.join(' ');
    }
  }
  ASSERT_FALSE(Xml.hasError()) << Xml.errorString().toStdString();
  // The list follows the order of declaration and not the dispatch ids: Move (9) comes before Open
  // (7) and Close (8).
  EXPECT_EQ(Methods, QStringList({
                         "Enable  n 1",
                         "RotatorCount  i 2",
                         "RotatorIndex  i 3",
                         "GetRotatorActive i n 4",
                         "GetRotatorTitle i s 5",
                         "GetRotatorAzumuth i i 6",
                         "Move ii n 9",
                         "Open i n 7",
                         "Close i n 8",
                         "Rotate id n 10",
                     }))
      << Methods.join('\n').toStdString();
}

// A client is a bus connection that has called an operation; the end callback runs once the last
// one leaves.
TEST_F(AutomationStationTest, ClientsHoldTheObjectUntilTheyLeaveTheBus) {
  TOrbaltDBusServer &Server = Automation->Server();
  int Ends = 0;
  Automation->EndWhenClientsLeave([&Ends] { ++Ends; });
  QSignalSpy Changes(&Server, &TOrbaltDBusServer::ClientsChanged);

  // Looking at the object is no operation.
  ASSERT_EQ(RunClient("gdbus",
                      {"introspect", "--session", "--dest", OrbaltServiceName, "--object-path",
                       OrbaltObjectPath},
                      Bus->ClientEnvironment())
                .Code,
            0);
  EXPECT_EQ(Server.ClientCount(), 0);
  EXPECT_FALSE(Automation->HasClients());

  TConnection First(Bus->Address), Second(Bus->Address);
  ASSERT_EQ(Value(Call(*First, "RotatorIndex")), QVariant(0));
  ASSERT_EQ(Value(Call(*First, "Enable")), QVariant::fromValue<qint16>(0));
  // Clients are known by their unique bus names. A second call from First adds no second entry.
  EXPECT_EQ(Server.Clients(), QSet<QString>{First->baseService()});
  EXPECT_TRUE(Automation->HasClients());

  // A gdbus client holds the object for its one call.
  EXPECT_EQ(Gdbus("RotatorCount"), "(0,)");
  // Three changes: First arriving, the gdbus process arriving, and the gdbus process leaving when
  // it exits. After them, only First is left.
  EXPECT_TRUE(WaitFor([&] { return Changes.count() == 3; }));
  EXPECT_EQ(Server.ClientCount(), 1);

  ASSERT_EQ(Value(Call(*Second, "GetRotatorActive", {0})), QVariant::fromValue<qint16>(0));
  EXPECT_EQ(Server.ClientCount(), 2);
  First.Leave();
  EXPECT_TRUE(WaitFor([&] { return Server.ClientCount() == 1; }));
  EXPECT_EQ(Server.Clients(), QSet<QString>{Second->baseService()});
  // While Second remains, the end callback must not run, not even after a short wait.
  QTest::qWait(100);
  EXPECT_EQ(Ends, 0);

  Second.Leave();
  // The last client leaving runs the callback exactly once.
  EXPECT_TRUE(WaitFor([&] { return Ends == 1; }));
  EXPECT_EQ(Server.ClientCount(), 0);
  EXPECT_FALSE(Automation->HasClients());
}

// --- Errors inside the operations ------------------------------------------------

// A workspace whose every access fails.
class TBrokenWorkspace : public TCommandSurface {
public:
  // RotatorCount answers 1 and RotatorEnabled answers true, so index 0 passes those checks. Every
  // other access throws.
  bool CtrlTableEnable() const override { throw std::runtime_error("The workspace is gone"); }
  int RotatorCount() const override { return 1; }
  int CurrentRotator() const override { throw std::runtime_error("No current rotator"); }
  TGs232 &Driver(int) override { throw std::runtime_error("No driver"); }
  TRotatorLive &Live(int) override { throw std::runtime_error("No rotator"); }
  TRotatorSettings RotatorSettings(int) const override {
    throw std::runtime_error("No rotator settings");
  }
  bool RotatorEnabled(int) const override { return true; }
  void AutoOperation(int, double) override { throw std::runtime_error("No table"); }
};

// The object is served over this test's bus, on a server connection of its own.
TEST_F(AutomationBusTest, StatusFormAnswersAnErrorAndDirectFormNever) {
  TBrokenWorkspace Workspace;
  TProgramAutomation Object(Workspace);
  TConnection ServerConnection(Bus->Address);
  TOrbaltDBusServer Server(Object, *ServerConnection);
  QString Error;
  ASSERT_TRUE(Server.Start(&Error)) << Error.toStdString();

  TConnection Client(Bus->Address);
  // The first four methods answer an error carrying the thrown text. The rest swallow the failure
  // and answer a plain 0.
  const struct {
    const char *Method;
    QVariantList Args;
    const char *Message; // empty: a plain answer is expected
  } Cases[] = {
      {"Enable", {}, "The workspace is gone"},
      {"RotatorCount", {}, "The workspace is gone"},
      {"RotatorIndex", {}, "No current rotator"},
      {"GetRotatorTitle", {0}, "No rotator settings"},
      {"GetRotatorActive", {0}, ""},
      {"GetRotatorAzumuth", {0}, ""},
      {"Move", {0, 10}, ""},
      {"Open", {0}, ""},
      {"Close", {0}, ""},
  };
  for (const auto &Case : Cases) {
    const QDBusMessage Reply = Call(*Client, Case.Method, Case.Args);
    // A non-empty message means the error form is expected, with the exception's text passed
    // through unchanged.
    if (*Case.Message) {
      EXPECT_EQ(Reply.type(), QDBusMessage::ErrorMessage) << Case.Method;
      EXPECT_EQ(Reply.errorName(), OrbaltErrorFailed) << Case.Method;
      EXPECT_EQ(Reply.errorMessage(), Case.Message) << Case.Method;
    } else {
      EXPECT_EQ(Reply.type(), QDBusMessage::ReplyMessage) << Case.Method;
      EXPECT_EQ(Reply.arguments().value(0).toInt(), 0) << Case.Method;
    }
  }
  // gdbus sees the same error.
  const QString Answer = Gdbus("GetRotatorTitle", {"0"});
  // gdbus prints the error name and the exception's text in its error output.
  EXPECT_TRUE(Answer.startsWith("error ") && Answer.contains("Orbalt.Error.Failed") &&
              Answer.contains("No rotator settings"))
      << Answer.toStdString();
}

// --- The program on a private bus -------------------------------------------------

class AutomationProgramTest : public ::testing::Test {
protected:
  // Creates a folder that only its owner may enter; it serves as the program's runtime folder,
  // where its single-instance lock lives.
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("run")));
    QFile::setPermissions(Dir.filePath("run"), QFileDevice::ReadOwner |
                                                   QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
    // One rotator; the program reads this document and must not write it.
    QFile File(SettingsPath());
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    // A single rotator, Tower, disabled and not opened at start, on a port that does not exist.
    File.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n<Rotators>\n"
               "<Rotator_0><Title Type=\"10\">Tower</Title><Enable Type=\"2\">0</Enable>"
               "<AutoActive Type=\"2\">0</AutoActive><Port Type=\"10\">/dev/null-port</Port>"
               "</Rotator_0>\n</Rotators>\n</root>\n");
    File.close();
    // The original bytes are kept, so a test can prove that the program did not rewrite the
    // document.
    Settings = ReadSettings();
  }

  // Order matters: the processes end first, then the observer connection, and the bus last.
  void TearDown() override {
    // Whatever the test left running ends here.
    if (Operator.state() != QProcess::NotRunning) {
      Operator.kill();
      Operator.waitForFinished();
    }
    if (Second.state() != QProcess::NotRunning) {
      Second.kill();
      Second.waitForFinished();
    }
    // A program that the bus started is not a child of the test, so it can only be killed by its
    // pid.
    for (qint64 Pid : Started)
      if (Alive(Pid))
        ::kill(static_cast<pid_t>(Pid), SIGKILL);
    Observer.reset();
    Bus.Stop();
  }

  QString SettingsPath() const { return Dir.filePath("orbalt.xml"); }
  QByteArray ReadSettings() const {
    QFile File(SettingsPath());
    // An unreadable document reads as empty, which never equals the saved bytes.
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  }

  // What the program needs to run here: no display, its settings document,
  // a runtime folder of its own for the single-instance lock.
  QProcessEnvironment ProgramEnvironment() const {
    // Starts from the test's own environment and overrides only what keeps the program off the
    // display and out of the user's files.
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("QT_QPA_PLATFORM", "offscreen");
    Env.insert("ORBALT_SETTINGS", SettingsPath());
    Env.insert("XDG_RUNTIME_DIR", Dir.filePath("run"));
    // Per-user registration writes below this folder, and StartBus points the bus at its
    // dbus-1/services subfolder.
    Env.insert("XDG_DATA_HOME", Dir.filePath("data"));
    return Env;
  }

  void StartBus() {
    // The bus is given the program's environment, so a program it activates reads the same
    // settings and runtime folder.
    ASSERT_TRUE(Bus.Start(Dir.filePath("data/dbus-1/services"), ProgramEnvironment()));
    // The observer makes no calls to the program; it only asks the bus daemon who owns the name.
    Observer = std::make_unique<TConnection>(Bus.Address);
    ASSERT_TRUE((*Observer)->isConnected());
  }

  bool NameOwned() { return (*Observer)->interface()->isServiceRegistered(OrbaltServiceName); }
  qint64 OwnerPid() {
    const QDBusReply<uint> Reply = (*Observer)->interface()->servicePid(OrbaltServiceName);
    // 0 stands for no owner, or for a failed query.
    return Reply.isValid() ? Reply.value() : 0;
  }

  // Running, not ended and waiting to be collected by its parent.
  static bool Alive(qint64 Pid) {
    // A missing /proc entry means the process has gone.
    QFile Stat(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!Stat.open(QIODevice::ReadOnly))
      return false;
    const QByteArray Text = Stat.readAll();
    // The state letter follows the last ')' after one space, because the command name in
    // parentheses may itself contain ')'. A zombie ("Z") counts as ended.
    const qsizetype Paren = Text.lastIndexOf(')');
    return Paren > 0 && Text.mid(Paren + 2, 1) != "Z";
  }

  static QStringList CommandLine(qint64 Pid) {
    QFile File(QStringLiteral("/proc/%1/cmdline").arg(Pid));
    if (!File.open(QIODevice::ReadOnly))
      return {};
    // The arguments in /proc/<pid>/cmdline are separated by NUL bytes; the empty piece after the
    // final NUL is dropped.
    QStringList Parts = QString::fromLocal8Bit(File.readAll()).split(QChar(0));
    Parts.removeAll(QString());
    return Parts;
  }

  QTemporaryDir Dir;
  QByteArray Settings;
  TPrivateBus Bus;
  std::unique_ptr<TConnection> Observer;
  QProcess Operator, Second;
  // Pids of the programs started by bus activation, for TearDown to kill if they still run.
  std::vector<qint64> Started;
};

TEST_F(AutomationProgramTest, ActivatedForAClientAndEndsWhenItLeaves) {
  // The program registers itself for this user; the bus looks there.
  QProcess Register;
  Register.setProcessEnvironment(ProgramEnvironment());
  // Registration must write the service file before the bus starts, because the bus reads its
  // services folder at start.
  Register.start(ORBALT_TEST_PROGRAM, {"-RegServerPerUser"});
  ASSERT_TRUE(Register.waitForFinished(WaitMs));
  ASSERT_EQ(Register.exitCode(), 0) << Register.readAllStandardError().toStdString();
  StartBus();
  // Nothing owns the name yet; only the call below starts the program.
  ASSERT_FALSE(NameOwned());

  auto Client = std::make_unique<TConnection>(Bus.Address);
  // The first call starts the program.
  const QDBusMessage Title = (*Client)->call(
      QDBusMessage::createMethodCall(OrbaltServiceName, OrbaltObjectPath, OrbaltInterfaceName,
                                     "GetRotatorTitle")
          << 0,
      QDBus::Block, WaitMs);
  // The blocking call waits up to WaitMs while the bus activates the program and the program
  // answers.
  ASSERT_EQ(Title.type(), QDBusMessage::ReplyMessage) << Title.errorMessage().toStdString();
  EXPECT_EQ(Title.arguments().value(0), QVariant("Tower"));
  const qint64 Pid = OwnerPid();
  ASSERT_GT(Pid, 0) << "the bus started the program";
  // The pid is recorded at once, so TearDown can kill the program even if a later check fails.
  Started.push_back(Pid);
  // The bus starts the program with -Automation, the form started for a client.
  EXPECT_TRUE(CommandLine(Pid).contains("-Automation")) << CommandLine(Pid).join(' ').toStdString();
  {
    QDBusInterface Orbalt(OrbaltServiceName, OrbaltObjectPath, OrbaltInterfaceName,
                          **Client);
    Orbalt.setTimeout(WaitMs);
    const QDBusReply<int> Count = Orbalt.call("RotatorCount");
    ASSERT_TRUE(Count.isValid()) << Count.error().message().toStdString();
    // RotatorCount answers 0 here, and the activated program is still alive between calls.
    EXPECT_EQ(Count.value(), 0);
    EXPECT_TRUE(Alive(Pid));
  }

  // The client leaves: the program ends, without saving anything.
  Client.reset();
  // Dropping the only client ends the activated program, and its name is released after it.
  EXPECT_TRUE(WaitFor([&] { return !Alive(Started.back()); }));
  EXPECT_TRUE(WaitFor([&] { return !NameOwned(); }));
  // The settings document is byte for byte what SetUp wrote.
  EXPECT_EQ(ReadSettings(), Settings);
}

TEST_F(AutomationProgramTest, StartedByTheOperatorItKeepsRunningAndASecondStartEnds) {
  StartBus();
  QProcessEnvironment Env = ProgramEnvironment();
  // This points the operator's program at the private bus instead of the user's session bus.
  Env.insert("DBUS_SESSION_BUS_ADDRESS", Bus.Address);
  Operator.setProcessEnvironment(Env);
  // No arguments: the way an operator starts the program.
  Operator.start(ORBALT_TEST_PROGRAM, {});
  ASSERT_TRUE(Operator.waitForStarted(WaitMs));
  ASSERT_TRUE(WaitFor([&] { return NameOwned(); })) << "the program takes the bus name";
  // The name is owned by this very process and not by one the bus activated.
  EXPECT_EQ(OwnerPid(), Operator.processId());

  {
    TConnection Client(Bus.Address);
    QDBusInterface Orbalt(OrbaltServiceName, OrbaltObjectPath, OrbaltInterfaceName, *Client);
    Orbalt.setTimeout(WaitMs);
    const QDBusReply<int> Index = Orbalt.call("RotatorIndex");
    ASSERT_TRUE(Index.isValid()) << Index.error().message().toStdString();
    EXPECT_EQ(Index.value(), 0);
  }

  // A second start, also one for a client, ends at once; the first program
  // keeps the name.
  Second.setProcessEnvironment(Env);
  // A second instance started with -Automation finds the name taken; it exits normally with code 0
  // and leaves the owner unchanged.
  Second.start(ORBALT_TEST_PROGRAM, {"-Automation"});
  ASSERT_TRUE(Second.waitForFinished(WaitMs));
  EXPECT_EQ(Second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Second.exitCode(), 0);
  EXPECT_EQ(OwnerPid(), Operator.processId());

  // Its client has gone, and the program started by the operator runs on.
  QTest::qWait(1000);
  // The program started by the operator does not end when its client leaves, unlike one started by
  // activation.
  EXPECT_EQ(Operator.state(), QProcess::Running);
  EXPECT_EQ(OwnerPid(), Operator.processId());
}

} // namespace
