// The elevation axis of an az/el controller on the line: the "W" command and
// its targets, the "C2" replies in their forms, the elevation offset, the
// elevation's own movement target, and the preset reached by both axes.

#include "RotatorTestSupport.h"

#include <QRegularExpression>

#include <optional>

using namespace rotator_test;

namespace {

// An az/el controller and a driver with its elevation axis switched on.
struct TAzElRig : TRig {
  explicit TAzElRig(Gs232Emulator::Options Opts = AzElOptions(),
                    const std::function<void(TRotatorSettings &)> &Change = {})
      : TRig(Opts) {
    TRotatorSettings S;
    S.Port = Emu.devicePath();
    S.Model = QStringLiteral("GS-232A");
    S.Elevation = true;
    if (Change)
      Change(S);
    Drv->ApplySettings(S);
  }
  static Gs232Emulator::Options AzElOptions() {
    Gs232Emulator::Options O;
    O.elevationAxis = true;
    O.maxElevation = 180;
    return O;
  }
};

} // namespace

// A go-to of both axes is one "W" line with a blank between three-digit
// targets; the elevation target is the preset elevation less the elevation
// offset, never folded like an azimuth, and an elevation target outside 0 to
// the highest elevation sends nothing at all.
TEST(Gs232Elevation, GoToBothAxesSendsOneWLineWithTheElevationTargetsRules) {
  struct TCase {
    const char *What;
    TAzimuthAngle Range;
    int ElOffset;
    int MaxElevation;
    int Az, El;
    const char *Sent; // nullptr: nothing goes out
  } const Cases[] = {
      {"plain", az360, 0, 90, 120, 45, "W120 045"},
      {"both ends of the range", az360, 0, 90, 0, 90, "W000 090"},
      {"zero elevation", az360, 0, 90, 5, 0, "W005 000"},
      {"elevation offset", az360, 5, 90, 120, 45, "W120 040"},
      {"negative elevation offset", az360, -10, 90, 120, 80, "W120 090"},
      {"flip-capable tracker", az360, 0, 180, 10, 170, "W010 170"},
      {"450 az/el rotator", az450, 0, 90, 400, 30, "W400 030"},
      {"above the highest elevation", az360, 0, 90, 120, 91, nullptr},
      {"offset takes it above", az360, -10, 90, 120, 81, nullptr},
      {"offset takes it below 0", az360, 5, 90, 120, 3, nullptr},
      {"negative elevation", az360, 0, 90, 120, -1, nullptr},
      {"no folding of 360 + 45", az360, 0, 180, 120, 405, nullptr},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    TAzElRig Rig(TAzElRig::AzElOptions(), [&](TRotatorSettings &S) {
      S.AzimuthAngle = C.Range;
      S.ElOffset = C.ElOffset;
      S.MaxElevation = C.MaxElevation;
    });
    Rig.Open();
    TGs232 &D = *Rig.Drv;
    const QByteArray Before = Rig.Emu.rawReceived();
    const QStringList Sent = Rig.SentBy([&] {
      D.SetPreset(C.Az, C.El);
      D.GoPreset();
    });
    if (!C.Sent) {
      EXPECT_TRUE(Sent.filter(QRegularExpression("^[MW]")).isEmpty())
          << Sent.join(',').toStdString();
      EXPECT_FALSE(D.ElevationTarget());
      EXPECT_FALSE(D.MoveTarget());
      continue;
    }
    EXPECT_EQ(Sent.filter(QRegularExpression("^[MW]")), QStringList{C.Sent});
    // The bytes themselves: one line, the blank inside it, a bare CR after.
    EXPECT_TRUE(Rig.Emu.rawReceived().contains(QByteArray(C.Sent) + '\r'));
    EXPECT_FALSE(Rig.Emu.rawReceived().contains(QByteArray(C.Sent) + "\r\n"));
    EXPECT_EQ(D.MoveTarget(), std::optional<int>(C.Az));
    EXPECT_EQ(D.ElevationTarget(), std::optional<int>(C.El));

    // The same through the go-to with arguments.
    D.Stop();
    const QStringList Again = Rig.SentBy([&] { D.GoPreset(C.Az, C.El); });
    EXPECT_EQ(Again.filter(QRegularExpression("^[MW]")), QStringList{C.Sent});
    EXPECT_EQ(D.ElPresetD(), C.El);
  }
}

// The poll of an az/el controller is "C2", and every reply form reads: "+0"
// fields, "AZ=" with one or two blanks before "EL=". A reply with the azimuth
// alone keeps the last elevation rather than a made-up 0; a cut or garbled
// reply is a missed poll that changes nothing.
TEST(Gs232Elevation, PollRepliesInEveryFormAndAzimuthOnlyKeepsTheElevation) {
  struct TCase {
    const char *Reply;
    int Azimuth, Elevation; // the readings afterwards
  } const Cases[] = {
      {"+0123+0045\r\n", 123, 45},
      {"AZ=124 EL=046\r\n", 124, 46},
      {"AZ=125  EL=047\r\n", 125, 47},
      {"AZ=126   EL=048\r", 126, 48},
      {"AZ=200\r\n", 200, 48},
      {"+0210\r\n", 210, 48},
      {"AZ=211 EL=090\r\n", 211, 90},
      // Cut or garbled: nothing changes (each followed by a good reply, so
      // the controller never counts as silent and its polls stay quick).
      {"AZ=212 EL=09\r\n", 211, 90},
      {"AZ=211 EL=090\r\n", 211, 90},
      {"+0213+0x1\r\n", 211, 90},
      {"AZ=211 EL=090\r\n", 211, 90},
      {"AZ=2\r\n", 211, 90},
      {"+0400+0170\r\n", 40, 170},
  };
  TAzElRig Rig;
  Rig.Open();
  TGs232 &D = *Rig.Drv;
  for (const auto &C : Cases) {
    SCOPED_TRACE(QByteArray(C.Reply).trimmed().toStdString());
    Rig.Emu.setGarbage(C.Reply);
    Rig.RunPolls(1);
    EXPECT_EQ(D.AzimuthD(), C.Azimuth);
    EXPECT_EQ(D.ElevationD(), C.Elevation);
  }
  Rig.Emu.setGarbage({});
  const QStringList Cmds = Commands(Rig.Emu);
  EXPECT_GT(CountOf(Cmds, "C2"), 0);
  EXPECT_EQ(CountOf(Cmds, "C"), 0);
}

// The elevation offset is added to the reading without folding: a controller
// reading 3° with an offset of -5° stands at -2°, not at 358°.
TEST(Gs232Elevation, ElevationOffsetAppliesToTheReadingWithoutFolding) {
  const std::pair<int, int> Cases[] = {{5, 45}, {-5, 3}, {-5, 0}, {10, 85}};
  for (const auto &[Offset, Raw] : Cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << Offset << " raw " << Raw);
    TAzElRig Rig(TAzElRig::AzElOptions(), [&](TRotatorSettings &S) { S.ElOffset = Offset; });
    Rig.Emu.setElevation(Raw);
    Rig.Open();
    Rig.RunPolls(2);
    EXPECT_EQ(Rig.Drv->OrgElevationD(), Raw);
    EXPECT_EQ(Rig.Drv->ElevationD(), Raw + Offset);
  }
}

// Home turns the azimuth only, with its own "M" command, also with an
// elevation axis; the elevation's target of a movement under way stays.
TEST(Gs232Elevation, HomeTurnsTheAzimuthOnly) {
  TAzElRig Rig(TAzElRig::AzElOptions(), [](TRotatorSettings &S) {
    S.Home = 90;
    S.ElHome = 30;
    S.Offset = 10;
  });
  Rig.Open();
  TGs232 &D = *Rig.Drv;
  EXPECT_EQ(Rig.SentBy([&] { D.GoHome(); }).filter(QRegularExpression("^[MW]")),
            QStringList{"M080"});
  EXPECT_EQ(D.MoveTarget(), std::optional<int>(90));
  EXPECT_FALSE(D.ElevationTarget());
}

// Each axis has its own movement target: it ends when that axis arrives, or
// with a stop or turn of that axis; an azimuth-only command leaves the
// elevation's target alone.
TEST(Gs232Elevation, EachAxisKeepsItsOwnTarget) {
  Gs232Emulator::Options Opts = TAzElRig::AzElOptions();
  Opts.speedDegPerSec[3] = 60;
  Opts.elevationDegPerSec[3] = 30;
  TAzElRig Rig(Opts);
  int Reports = 0;
  QObject::connect(Rig.Drv.get(), &TGs232::MoveTargetChanged, [&] { ++Reports; });
  Rig.Open();
  TGs232 &D = *Rig.Drv;

  // The azimuth is there already: its target ends with the first poll, the
  // elevation's once the elevation gets within 2°.
  D.SetPreset(0, 40);
  D.GoPreset();
  EXPECT_EQ(Reports, 1);
  ASSERT_TRUE(WaitFor([&] { return !D.MoveTarget(); }));
  EXPECT_TRUE(D.ElevationTarget());
  ASSERT_TRUE(WaitFor([&] { return !D.ElevationTarget(); }));
  EXPECT_NEAR(D.ElevationD(), 40, 2);

  const struct {
    const char *What;
    std::function<void()> Action;
    bool AzEnds, ElEnds;
  } Enders[] = {
      {"stop", [&] { D.Stop(); }, true, true},
      {"elevation stop", [&] { D.DoCmd(QStringLiteral("E")); }, false, true},
      {"up", [&] { D.GoUp(); }, false, true},
      {"down", [&] { D.GoDown(); }, false, true},
      {"azimuth stop", [&] { D.DoCmd(QStringLiteral("A")); }, true, false},
      {"clockwise", [&] { D.GoCW(); }, true, false},
      {"azimuth go-to", [&] { D.GoPreset(300); }, false, false},
  };
  for (const auto &E : Enders) {
    SCOPED_TRACE(E.What);
    D.Stop();
    D.SetPreset(180, 80);
    D.GoPreset();
    ASSERT_TRUE(D.MoveTarget() && D.ElevationTarget());
    E.Action();
    EXPECT_EQ(!D.MoveTarget(), E.AzEnds);
    EXPECT_EQ(!D.ElevationTarget(), E.ElEnds);
  }
  D.Close();
  EXPECT_FALSE(D.MoveTarget());
  EXPECT_FALSE(D.ElevationTarget());
}

// A preset sent with its elevation is reached once both axes are there: an
// azimuth that arrives first must not raise the arrival, whose stop would
// halt the elevation on its way.
TEST(Gs232Elevation, PresetReachedOnceBothAxesAreThere) {
  Gs232Emulator::Options Opts = TAzElRig::AzElOptions();
  Opts.speedDegPerSec[3] = 90;
  Opts.elevationDegPerSec[3] = 15;
  Opts.timeScale = 4;
  Opts.azimuth = 100;
  TAzElRig Rig(Opts);
  TGs232 &D = *Rig.Drv;
  std::optional<int> ElevationAtArrival;
  D.SetReachPreset([&](QObject *) {
    ElevationAtArrival = D.ElevationD();
    D.Stop();
  });
  Rig.Open();
  D.SetPreset(110, 60);
  D.GoPreset();
  ASSERT_TRUE(WaitFor([&] { return ElevationAtArrival.has_value(); }, 30000));
  EXPECT_NEAR(*ElevationAtArrival, 60, 2);
  EXPECT_NEAR(Rig.Emu.elevation(), 60, 2.5);
}
