// The tracking limits of the station's go-to commands, on emulated az/el
// controllers: the dead band, the shortest interval with the latest target
// winning, and what drops a target held back.

#include "StationTestSupport.h"

#include <QRegularExpression>

using namespace station_test;

namespace {

Gs232Emulator::Options AzEl() {
  Gs232Emulator::Options O;
  O.elevationAxis = true;
  O.timeScale = 10; // the rotator gets there quickly
  return O;
}

// The go-to commands the controller received.
QStringList GoTos(const Gs232Emulator &Emu) {
  return Commands(Emu).filter(QRegularExpression(QStringLiteral("^[MW]")));
}

class TrackingTest : public StationTest {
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

  // Two open az/el rotators with the default limits (2°, 1000 ms).
  TStation &Two() {
    QList<TRotatorSettings> List;
    for (Gs232Emulator *Emu : {&EmuA, &EmuB}) {
      TRotatorSettings S = Rotator(Emu == &EmuA ? "Sat" : "Moon", Emu->devicePath());
      S.Enable = true;
      S.AutoActive = true;
      S.Elevation = true;
      List << S;
    }
    Store(List);
    TStation &S = Load();
    S.Start();
    EXPECT_TRUE(S.Status(0)->Open && S.Status(1)->Open);
    EXPECT_EQ(S.Status(0)->MaxElevation, 90);
    EXPECT_TRUE(WaitForOpening(EmuA));
    EXPECT_TRUE(WaitForOpening(EmuB));
    EmuA.clearLog();
    EmuB.clearLog();
    return S;
  }

  // Long enough for a held target to have gone out: twice the interval.
  static void PastTheInterval() { QTest::qWait(2000); }

  Gs232Emulator EmuA{AzEl()};
  Gs232Emulator EmuB{AzEl()};
};

} // namespace

// A target closer than the dead band on both axes to the one under way sends
// nothing and is no error; targets that come faster than the shortest
// interval are held back and only the latest goes out, once.
TEST_F(TrackingTest, DeadBandSendsNothingAndTheLatestHeldTargetWins) {
  TStation &S = Two();
  // Who sent the held target, as the status tells it once it goes out.
  std::optional<TCommandSource> HeldSource;
  QObject::connect(&S, &TStation::RotatorMoveTargetChanged, &S, [&](int I) {
    if (I == 0 && S.Status(0)->Target == 140)
      HeldSource = S.Status(0)->TargetSource;
  });
  ASSERT_TRUE(S.GoToPosition(0, 120, 45, TCommandSource::Rotctld).Done());
  ASSERT_TRUE(WaitFor([&] { return GoTos(EmuA) == QStringList{"W120 045"}; }))
      << GoTos(EmuA).join('|').toStdString();
  // Within 2° on both axes of the target under way.
  EXPECT_TRUE(S.GoToPosition(0, 121.4, 46.4, TCommandSource::Rotctld).Done());
  EXPECT_EQ(S.Status(0)->Target, std::optional<int>(120));
  EXPECT_EQ(S.Status(0)->ElevationTarget, std::optional<int>(45));
  // Three targets at once: the first two are superseded before they go out.
  EXPECT_TRUE(S.GoToPosition(0, 130, 50, TCommandSource::Rotctld).Done());
  EXPECT_TRUE(S.GoToPosition(0, 135, 52, TCommandSource::Rotctld).Done());
  EXPECT_TRUE(S.GoToPosition(0, 140, 55, TCommandSource::Rotctld).Done());
  EXPECT_EQ(GoTos(EmuA), QStringList{"W120 045"});
  ASSERT_TRUE(WaitFor([&] { return GoTos(EmuA).size() == 2; }));
  PastTheInterval();
  EXPECT_EQ(GoTos(EmuA), (QStringList{"W120 045", "W140 055"}));
  EXPECT_EQ(HeldSource, std::optional(TCommandSource::Rotctld));

  // A target that only moves the elevation by more than the dead band goes;
  // one near the target held back is dropped in favour of that one.
  ASSERT_TRUE(WaitFor([&] { return !S.Status(0)->Target && !S.Status(0)->ElevationTarget; }));
  EmuA.clearLog();
  PastTheInterval();
  EXPECT_TRUE(S.GoToPosition(0, 140, 60).Done());
  ASSERT_TRUE(WaitFor([&] { return GoTos(EmuA) == QStringList{"W140 060"}; }));
  // The other rotator's limits are its own.
  EXPECT_TRUE(S.GoToPosition(1, 10, 10).Done());
  ASSERT_TRUE(WaitFor([&] { return GoTos(EmuB) == QStringList{"W010 010"}; }));
}

// A stop is never held back and drops the target held back; so do a turn, a
// close and the rotator's removal: nothing of it reaches the line later.
TEST_F(TrackingTest, StopTurnCloseAndRemovalDropTheHeldTarget) {
  TStation &S = Two();
  const struct {
    const char *What;
    std::function<void()> Drop;
  } Cases[] = {
      {"stop", [&] { EXPECT_TRUE(S.StopRotator(0).Done()); }},
      {"turn up", [&] { EXPECT_TRUE(S.TurnRotator(0, TTurn::Up).Done()); }},
      {"close and open again",
       [&] {
         EXPECT_TRUE(S.CloseRotator(0).Done());
         EXPECT_TRUE(S.OpenRotator(0).Done());
       }},
  };
  int Az = 10;
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    EmuA.clearLog();
    ASSERT_TRUE(S.GoToPosition(0, Az, 20).Done());
    EXPECT_TRUE(S.GoToPosition(0, Az + 50, 30).Done()); // held back
    C.Drop();
    PastTheInterval();
    const QString First = QStringLiteral("W%1 020").arg(Az, 3, 10, QChar(u'0'));
    // The close purges the line, which may take the first target with it
    // on a pseudo-terminal; the held one must never come.
    if (std::string(C.What) == "close and open again")
      EXPECT_TRUE(GoTos(EmuA).isEmpty() || GoTos(EmuA) == QStringList{First})
          << GoTos(EmuA).join('|').toStdString();
    else
      EXPECT_EQ(GoTos(EmuA), QStringList{First});
    if (std::string(C.What) == "stop")
      EXPECT_TRUE(Commands(EmuA).contains(QStringLiteral("S")));
    Az += 100;
  }

  // Removed: the rotator's driver goes with its held target.
  EmuB.clearLog();
  ASSERT_TRUE(S.GoToPosition(1, 100, 20).Done());
  EXPECT_TRUE(S.GoToPosition(1, 200, 40).Done());
  ASSERT_TRUE(S.DeleteRotator(1));
  PastTheInterval();
  EXPECT_FALSE(GoTos(EmuB).contains(QStringLiteral("W200 040")))
      << GoTos(EmuB).join('|').toStdString();
}

// Every go-to passes the limits, and an az/el rotator's own rules hold: the
// azimuth alone keeps the elevation where it is headed; an elevation outside
// the range, also once the elevation offset is taken off, is refused.
TEST_F(TrackingTest, GoTosOfEverySortAndTheElevationRange) {
  TStation &S = Two();
  ASSERT_TRUE(S.GoToPosition(0, 100, 30).Done());
  EXPECT_TRUE(S.GoToAzimuth(0, 101).Done()); // within the dead band
  EXPECT_TRUE(S.GoToAzimuth(0, 200).Done()); // held back
  ASSERT_TRUE(WaitFor([&] { return GoTos(EmuA).size() == 2; }));
  EXPECT_EQ(GoTos(EmuA), (QStringList{"W100 030", "W200 030"}));

  const struct {
    double El;
    bool Done;
  } Range[] = {{90, true}, {90.4, false}, {-0.6, false}, {-1, false}, {0, true}};
  for (const auto &R : Range) {
    SCOPED_TRACE(R.El);
    const TActResult Result = S.GoToPosition(0, 50, R.El);
    EXPECT_EQ(Result.Done(), R.Done);
    if (!R.Done)
      EXPECT_EQ(Result.Refusal, TRefusal::OutOfRange);
  }
  // An azimuth-only rotator has no elevation to go to.
  TRotatorSettings Flat = S.RotatorSettings(1);
  Flat.Elevation = false;
  S.ApplyRotatorSettings(1, Flat);
  EXPECT_EQ(S.GoToPosition(1, 50, 10).Refusal, TRefusal::NoElevation);
  // With an elevation offset the controller's range 0 to 90 lies elsewhere
  // for the antenna: 5 to 95 for +5, -5 to 85 for -5, of which only the part
  // within 0 to 90 may be asked for.
  const struct {
    int Offset;
    double El;
    bool Done;
  } Offsets[] = {{5, 4, false},   {5, 5, true},   {5, 90, true},
                 {-5, 86, false}, {-5, 85, true}, {-5, 0, true}};
  for (const auto &O : Offsets) {
    SCOPED_TRACE(::testing::Message() << "offset " << O.Offset << " elevation " << O.El);
    TRotatorSettings Changed = S.RotatorSettings(0);
    Changed.ElOffset = O.Offset;
    S.ApplyRotatorSettings(0, Changed);
    ASSERT_TRUE(S.Status(0)->Open);
    const TActResult Result = S.GoToPosition(0, 50, O.El);
    EXPECT_EQ(Result.Done(), O.Done) << Result.Reason.toStdString();
  }
}
