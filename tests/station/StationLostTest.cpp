// A controller whose device goes away, or is missing when its rotator is to
// open: the rotator is lost, quietly (no message, nothing shown), its last
// reading stays but is stale, and it opens again by itself once the device
// is back, until the operator, new settings, its deletion or the closing
// sequence end the tries.
//
// The controller sits behind a symbolic link, as the emulator program's
// --link makes one: the rotator's port names the link, which is there only
// while the controller runs, and a controller started again gets a new
// pseudo-terminal behind the same link.

#include "StationTestSupport.h"
#include "station/StationSeam.h"

#include <QFile>
#include <QSignalSpy>

#include <chrono>
#include <memory>

using namespace station_test;

namespace {

// Generous bounds for the station's tries, which come every LostRetryMs.
constexpr int kBackWithinMs = 20000;

bool WaitBack(const std::function<bool()> &Done) { return QTest::qWaitFor(Done, kBackWithinMs); }

class TLinkedController {
public:
  explicit TLinkedController(QString Link) : FLink(std::move(Link)) {}
  ~TLinkedController() { End(); }

  // Starts a controller standing at Azimuth and points the link at it.
  bool Start(double Azimuth = 0) {
    Gs232Emulator::Options Options;
    Options.azimuth = Azimuth;
    FEmu = std::make_unique<Gs232Emulator>(Options);
    if (!FEmu->start())
      return false;
    QFile::remove(FLink);
    return QFile::link(FEmu->devicePath(), FLink);
  }
  // The controller ends: its device closes under the program and the link
  // goes.
  void End() {
    if (FEmu) {
      FEmu->hangUp();
      FEmu->stop();
      FEmu.reset();
    }
    QFile::remove(FLink);
  }
  Gs232Emulator &Emu() { return *FEmu; }
  const QString &Link() const { return FLink; }

private:
  QString FLink;
  std::unique_ptr<Gs232Emulator> FEmu;
};

TRotatorSettings Opening(const QString &Title, const QString &Port) {
  TRotatorSettings S = Rotator(Title, Port);
  S.Enable = true;
  S.AutoActive = true;
  return S;
}

class StationLostTest : public StationTest {
protected:
  void SetUp() override {
    StationTest::SetUp();
    Controller = std::make_unique<TLinkedController>(Dir.filePath(QStringLiteral("rotator")));
  }
  void TearDown() override {
    StationTest::TearDown();
    Controller.reset();
  }

  // The problem of a lost rotator on the link, up to its reason.
  QString LostPrefix() const {
    return QStringLiteral("lost: ") + Controller->Link() + QStringLiteral(" — ");
  }

  std::unique_ptr<TLinkedController> Controller;
};

} // namespace

// The controller ends while the rotator is open: it is lost with no message,
// its reading stays as stale, clients are refused with why; once a
// controller runs behind the same link again, the rotator opens and polls
// by itself, and the reading is fresh again.
TEST_F(StationLostTest, EndedWhileOpenIsLostQuietlyAndOpensAgainWhenItReturns) {
  ASSERT_TRUE(Controller->Start(120));
  Store({Opening("Tower", Controller->Link())});
  TStation &S = Load();
  S.Start();
  ASSERT_TRUE(S.Status(0)->Open);
  ASSERT_TRUE(WaitFor([&] { return S.Status(0)->Azimuth == 120; })) << S.Status(0)->Azimuth;
  EXPECT_FALSE(S.Status(0)->Stale);
  QSignalSpy LostChanged(&S, &TStation::RotatorLostChanged);

  Controller->End();
  ASSERT_TRUE(WaitFor([&] { return S.Status(0)->Lost; }));
  TRotatorStatus Lost = *S.Status(0);
  EXPECT_FALSE(Lost.Open);
  EXPECT_TRUE(Lost.Stale);
  EXPECT_EQ(Lost.Azimuth, 120);
  EXPECT_EQ(Lost.StateKey(), QStringLiteral("lost"));
  EXPECT_TRUE(Lost.Problem.startsWith(LostPrefix())) << Lost.Problem.toStdString();
  EXPECT_EQ(S.Steerable(0).Reason, QStringLiteral("Tower is not open: ") + Lost.Problem);
  EXPECT_EQ(S.GoToAzimuth(0, 10).Refusal, TRefusal::NotOpen);
  ASSERT_FALSE(LostChanged.isEmpty());
  EXPECT_EQ(LostChanged.last().at(0).toInt(), 0);

  // Tries while the device is missing say so, and raise nothing.
  QTest::qWait(TStation::LostRetryMs + 500);
  Lost = *S.Status(0);
  EXPECT_TRUE(Lost.Lost);
  EXPECT_EQ(Lost.Problem, LostPrefix() + QStringLiteral("the device is not connected"));
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();

  // Back, standing elsewhere: opened and polled with nobody asking.
  ASSERT_TRUE(Controller->Start(200));
  ASSERT_TRUE(WaitBack([&] { return S.Status(0)->Open; }));
  EXPECT_TRUE(WaitFor([&] { return Commands(Controller->Emu()).contains(QStringLiteral("C")); }))
      << Commands(Controller->Emu()).join('|').toStdString();
  ASSERT_TRUE(WaitFor([&] { return S.Status(0)->Azimuth == 200; })) << S.Status(0)->Azimuth;
  const TRotatorStatus Back = *S.Status(0);
  EXPECT_FALSE(Back.Lost);
  EXPECT_FALSE(Back.Stale);
  EXPECT_TRUE(Back.Problem.isEmpty()) << Back.Problem.toStdString();
  EXPECT_EQ(Back.StateKey(), QStringLiteral("open"));
  EXPECT_TRUE(S.Steerable(0).Done());
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

// A port missing when the station starts is lost the same way, for a rotator
// that opens at start and for one a start without a window opens; both
// open once their device is there.
TEST_F(StationLostTest, MissingAtStartIsLostAndOpensOnceItIsThere) {
  TLinkedController Other(Dir.filePath(QStringLiteral("other")));
  TRotatorSettings ByHand = Rotator("ByHand", Other.Link());
  ByHand.Enable = true;
  Store({Opening("Tower", Controller->Link()), ByHand});
  TStation &S = Load();
  S.Start(true);
  for (int I = 0; I < 2; ++I) {
    SCOPED_TRACE(I);
    const TRotatorStatus Status = *S.Status(I);
    EXPECT_FALSE(Status.Open);
    EXPECT_TRUE(Status.Lost);
    EXPECT_EQ(Status.StateKey(), QStringLiteral("lost"));
  }
  EXPECT_EQ(S.Status(0)->Problem, LostPrefix() + QStringLiteral("the device is not connected"));
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();

  ASSERT_TRUE(Controller->Start());
  ASSERT_TRUE(Other.Start());
  ASSERT_TRUE(WaitBack([&] { return S.Status(0)->Open && S.Status(1)->Open; }));
  EXPECT_TRUE(Controller->Emu().waitForCommands(3, std::chrono::milliseconds(kWaitMs)));
  EXPECT_TRUE(Other.Emu().waitForCommands(3, std::chrono::milliseconds(kWaitMs)));
  EXPECT_FALSE(S.Status(0)->Lost);
  EXPECT_FALSE(S.Status(1)->Lost);
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

namespace {

struct TEndCase {
  const char *Name;
  // Ends the tries for rotator 0 of S, which is lost.
  std::function<void(TStation &S)> End;
  // Rotator 0 is still there afterwards.
  bool Remains;
};

void PrintTo(const TEndCase &Case, std::ostream *Out) { *Out << Case.Name; }

class StationLostEndTest : public StationLostTest,
                           public ::testing::WithParamInterface<TEndCase> {};

} // namespace

// Whatever ends the tries, a controller that comes back afterwards is left
// alone: nothing opens it and nothing is sent to it, and nothing is raised.
TEST_P(StationLostEndTest, NoTriesAfterTheEnd) {
  TRotatorSettings Tower = Opening("Tower", Controller->Link());
  // Sent home when the program closes: the closing sequence meets the loss
  // too, and stays quiet about a rotator it knows lost.
  Tower.ReturnHome = true;
  Store({Tower, Rotator("Other")});
  TStation &S = Load();
  S.Start();
  ASSERT_TRUE(S.Status(0)->Lost);

  GetParam().End(S);
  if (GetParam().Remains) {
    EXPECT_FALSE(S.Status(0)->Lost);
    EXPECT_FALSE(S.Status(0)->Open);
    EXPECT_TRUE(S.Status(0)->Problem.isEmpty()) << S.Status(0)->Problem.toStdString();
    EXPECT_EQ(S.Status(0)->StateKey(), QStringLiteral("closed"));
  }

  ASSERT_TRUE(Controller->Start());
  QTest::qWait(2 * TStation::LostRetryMs + 1000);
  EXPECT_TRUE(Commands(Controller->Emu()).isEmpty())
      << Commands(Controller->Emu()).join('|').toStdString();
  if (GetParam().Remains)
    EXPECT_FALSE(S.Status(0)->Open);
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StationLostEndTest,
    ::testing::Values(TEndCase{"OperatorCloses",
                               [](TStation &S) {
                                 EXPECT_TRUE(S.CloseRotator(0).Done());
                                 // Closed and no longer lost: a second close is refused.
                                 EXPECT_EQ(S.CloseRotator(0).Refusal, TRefusal::NotOpen);
                               },
                               true},
                      TEndCase{"NewSettings",
                               [](TStation &S) {
                                 TRotatorSettings New = S.RotatorSettings(0);
                                 New.AutoActive = false;
                                 S.ApplyRotatorSettings(0, New);
                               },
                               true},
                      TEndCase{"Deleted", [](TStation &S) { EXPECT_TRUE(S.DeleteRotator(0)); },
                               false},
                      TEndCase{"StationCloses",
                               [](TStation &S) {
                                 S.Close();
                                 EXPECT_TRUE(WaitFor([&] { return S.Closed(); }));
                               },
                               false}),
    [](const ::testing::TestParamInfo<TEndCase> &Info) { return std::string(Info.param.Name); });

// A port that fails for another reason than a missing or vanished device (a
// file that is no serial device) is no loss: it is reported as before, kept
// as why the rotator is not open, and nothing tries again.
TEST_F(StationLostTest, AFailureThatIsNoLossIsStillReported) {
  const QString NoDevice = Dir.filePath(QStringLiteral("plain-file"));
  {
    QFile File(NoDevice);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  }
  Store({Opening("Tower", NoDevice)});
  TStation &S = Load();
  S.Start();
  const TRotatorStatus Status = *S.Status(0);
  EXPECT_FALSE(Status.Open);
  EXPECT_FALSE(Status.Lost);
  EXPECT_EQ(Status.StateKey(), QStringLiteral("closed"));
  ASSERT_EQ(Messages.size(), 1) << Messages.join('|').toStdString();
  EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("ComException"))) << Messages[0].toStdString();
  EXPECT_EQ(Status.Problem, Messages[0]);
  QTest::qWait(TStation::LostRetryMs + 500);
  EXPECT_EQ(Messages.size(), 1) << Messages.join('|').toStdString();
}

namespace {

struct TRestCase {
  const char *What;
  // Brings the open rotator into the situation.
  std::function<void(TStation &, TLinkedController &)> Run;
};

// The status says the rotator turns while it does, and not once its
// readings stand: after an opening, after the controller came back, and
// after a clockwise turn was stopped.
TEST_F(StationLostTest, StatusTurnsWhileTheRotatorDoesOnly) {
  const TRestCase Cases[] = {
      {"after an opening", [](TStation &, TLinkedController &) {}},
      {"after the controller came back",
       [](TStation &S, TLinkedController &C) {
         C.End();
         ASSERT_TRUE(WaitFor([&] { return S.Status(0)->Lost; }));
         EXPECT_FALSE(S.Status(0)->Moving);
         ASSERT_TRUE(C.Start(200));
         ASSERT_TRUE(WaitBack([&] { return S.Status(0)->Open; }));
         ASSERT_TRUE(WaitFor([&] { return S.Status(0)->Azimuth == 200; }));
       }},
      {"after a clockwise turn was stopped",
       [](TStation &S, TLinkedController &C) {
         ASSERT_TRUE(S.TurnRotator(0, TTurn::Clockwise).Done());
         EXPECT_TRUE(S.Status(0)->Moving);
         ASSERT_TRUE(WaitFor([&] { return S.Status(0)->Azimuth >= 125; }));
         EXPECT_TRUE(S.Status(0)->Moving);
         ASSERT_TRUE(S.StopRotator(0).Done());
         ASSERT_TRUE(WaitFor([&] { return !C.Emu().moving(); }));
       }},
  };
  for (const TRestCase &C : Cases) {
    SCOPED_TRACE(C.What);
    ASSERT_TRUE(Controller->Start(120));
    Store({Opening("Tower", Controller->Link())});
    TStation &S = Load();
    S.Start();
    ASSERT_TRUE(S.Status(0)->Open);
    ASSERT_TRUE(WaitFor([&] { return S.Status(0)->Azimuth == 120; }));
    C.Run(S, *Controller);
    EXPECT_TRUE(WaitFor([&] { return !S.Status(0)->Moving; }));
    // It stays so while the readings stand.
    QTest::qWait(500);
    EXPECT_FALSE(S.Status(0)->Moving);
    Controller->End();
    ASSERT_TRUE(WaitFor([&] { return S.Status(0)->Lost || !S.Status(0)->Open; }));
  }
}

} // namespace
