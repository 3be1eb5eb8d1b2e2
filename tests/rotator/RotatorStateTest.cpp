// The rotator's state as a plain value: normalising, distances on the circle
// and along the 450° line, the travel position and its ends, the targets of
// presets and home, the readings with their offsets, as tables; and the
// driver keeping what it is given in whole degrees.

#include "rotator/RotatorState.h"
#include "rotator/Gs232.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>

namespace {

TRotatorState StateOf(TAzimuthAngle Range, TCenterPosition Centre = cpNorth) {
  TRotatorState S;
  S.SetRange(Range);
  S.Centre = Centre;
  return S;
}

struct TNormCase {
  TAzimuthAngle Mode;
  int64_t In;
  int Out;
};

TEST(RotatorState, Normalise) {
  const TNormCase Cases[] = {
      {az360, 1, 1},
      {az360, 359, 359},
      {az360, 360, 0},
      {az360, -1, 359},
      {az360, 450, 90},
      {az360, 0, 0},
      {az360, -360, 0},
      {az360, 725, 5},
      {az450, 450, 450},
      {az450, 451, 91},
      {az450, -2, 358},
      {az450, 400, 400},
      {az450, 0, 0},
      {az450, 720, 0},
      {az360, INT_MIN, 232},
      {az450, INT_MAX, 127},
      // Sums of a preset and offsets beyond int.
      {az360, int64_t(INT_MAX) + 1, 128},
      {az360, int64_t(INT_MIN) - 1, 231},
  };
  for (const auto &C : Cases) {
    EXPECT_EQ(StateOf(C.Mode).Normalise(C.In), C.Out)
        << (C.Mode == az450 ? "az450 " : "az360 ") << C.In;
  }
  // The driver normalises the same way.
  TGs232 Drv;
  Drv.SetAzimuthAngle(az450);
  EXPECT_EQ(Drv.NormalizeAngleD(451), 91);
}

TEST(RotatorState, RadiansToWholeDegrees) {
  const struct {
    double Radians;
    int Degrees;
  } Cases[] = {
      {5 * M_PI / 4, 225}, {2.4 * M_PI, 432},       {-M_PI / 2, -90},  {2 * M_PI, 360},
      {-1e-18, 0},         {0.999 * M_PI / 180, 0}, {2.5 * M_PI, 450}, {NAN, 0},
      {-0.5, -28},         {1e300, INT_MAX},        {-1e300, INT_MIN}, {INFINITY, 0},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(RadToDeg(C.Radians), C.Degrees) << C.Radians << " rad";
}

// How far the reading lies from a place: on the circle for a 360° rotator
// (a reading of 0 meets 360), along the line for a 450° one.
TEST(RotatorState, DegreesOffOnTheCircleAndAlongTheLine) {
  const struct {
    TAzimuthAngle Mode;
    int Azimuth;
    int TempOffset;
    int64_t Place;
    int64_t Off;
  } Cases[] = {
      {az360, 0, 0, 360, 0},    {az360, 359, 0, 1, 2},       {az360, 1, 0, 359, 2},
      {az360, 10, 0, 370, 0},   {az360, 180, 0, 0, 180},     {az360, 90, 10, 100, 0},
      {az360, 0, 0, -720, 0},   {az360, 5, 0, INT_MAX, 122}, {az450, 0, 0, 360, 360},
      {az450, 450, 0, 90, 360}, {az450, 400, 0, 398, 2},     {az450, 90, -10, 80, 0},
  };
  for (const auto &C : Cases) {
    TRotatorState S = StateOf(C.Mode);
    S.Azimuth = C.Azimuth;
    S.TempOffset = C.TempOffset;
    EXPECT_EQ(S.OffFrom(C.Place), C.Off)
        << (C.Mode == az450 ? "az450 " : "az360 ") << C.Azimuth << " to " << C.Place;
  }
}

// The raw reading along the travel and the end it lies at: with the centre
// north the ends lie south, so the reading moves by half a turn.
TEST(RotatorState, TravelPositionAndItsEnds) {
  const struct {
    TAzimuthAngle Mode;
    TCenterPosition Centre;
    int Raw;
    int Travel;
    TBoundPosition Bound;
  } Cases[] = {
      {az360, cpNorth, 180, 0, bpCCWBound},  {az360, cpNorth, 179, 359, bpCWBound},
      {az360, cpNorth, 0, 180, bpNone},      {az360, cpNorth, 181, 1, bpNone},
      {az360, cpNorth, 360, 540, bpCWBound}, {az360, cpNorth, -1, 179, bpNone},
      {az360, cpSouth, 0, 0, bpCCWBound},    {az360, cpSouth, 359, 359, bpCWBound},
      {az360, cpSouth, 200, 200, bpNone},    {az450, cpSouth, 400, 400, bpNone},
      {az450, cpSouth, 450, 450, bpCWBound}, {az450, cpNorth, 179, 359, bpNone},
      {az450, cpNorth, 270, 90, bpNone},     {az360, cpSouth, -5, -5, bpCCWBound},
  };
  for (const auto &C : Cases) {
    TRotatorState S = StateOf(C.Mode, C.Centre);
    S.TakeReading(C.Raw, 0, false);
    EXPECT_EQ(S.TravelPosition(), C.Travel) << C.Raw;
    EXPECT_EQ(S.BoundReached(), C.Bound) << C.Raw;
  }
}

// What the controller is sent for a preset and for home: the offsets taken
// off (the temporary one only for presets), normalised to the range; home
// lies the temporary offset further on in the degrees of a preset. The
// elevation target is the preset less its offset, refused outside 0 to the
// highest elevation rather than folded or held to a limit.
TEST(RotatorState, TargetsOfPresetsAndHome) {
  const struct {
    TAzimuthAngle Mode;
    int Preset, ElPreset, Offset, ElOffset, TempOffset, Home;
    int AzTarget;
    std::optional<int> ElTarget;
    int HomeTarget, HomeAsPreset;
  } Cases[] = {
      {az360, 100, 45, 0, 0, 0, 90, 100, 45, 90, 90},
      {az360, 370, 0, 0, 0, 0, 0, 10, 0, 0, 0},
      {az360, 5, 30, 10, 20, 0, 0, 355, 10, 350, 0},
      {az360, 5, 10, 10, 20, 0, 0, 355, std::nullopt, 350, 0},
      {az360, 100, 90, 0, 0, 10, 90, 90, 90, 90, 100},
      {az360, 100, 91, 0, 0, 0, 90, 100, std::nullopt, 90, 90},
      {az360, 100, 100, 0, 10, 0, 90, 100, 90, 90, 90},
      {az450, 420, 0, 0, 0, 0, 400, 420, 0, 400, 400},
      {az450, 10, 0, 20, -5, 0, 0, 350, 5, 340, 0},
      {az360, INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MIN, INT_MAX, 23, std::nullopt, 255, -1},
  };
  for (const auto &C : Cases) {
    TRotatorState S = StateOf(C.Mode);
    S.AzPreset = C.Preset;
    S.ElPreset = C.ElPreset;
    S.AzOffset = C.Offset;
    S.ElOffset = C.ElOffset;
    S.TempOffset = C.TempOffset;
    S.AzHome = C.Home;
    SCOPED_TRACE(::testing::Message() << "preset " << C.Preset << "/" << C.ElPreset << " offset "
                                      << C.Offset << "/" << C.ElOffset << " temporary "
                                      << C.TempOffset << " home " << C.Home);
    EXPECT_EQ(S.PresetAzTarget(), C.AzTarget);
    EXPECT_EQ(S.ControllerElevation(S.ElPreset, 90), C.ElTarget);
    EXPECT_EQ(S.HomeTarget(), C.HomeTarget);
    EXPECT_EQ(S.HomeInPresetDegrees(), C.HomeAsPreset);
  }
}

// A reading takes the offsets. The azimuth is normalised; so is the
// elevation of a controller without an elevation axis (a missing one reads
// 0), while that of an az/el controller is not folded and a reading without
// it keeps the last one. The movement targets are reached within 2° of the
// reading, the azimuth's with the temporary offset, the elevation's along
// the line; a preset sent with its elevation is as far off as the farther
// axis.
TEST(RotatorState, ReadingsWithTheirOffsets) {
  const struct {
    TAzimuthAngle Mode;
    bool Axis;
    int Offset, ElOffset, TempOffset, Raw;
    std::optional<int> RawEl;
    int Azimuth, Elevation;
    std::optional<int> Target, ElTarget;
    bool Reached, ElReached;
  } Cases[] = {
      {az360, false, 0, 0, 0, 123, 45, 123, 45, 125, std::nullopt, true, false},
      {az360, false, 10, 5, 0, 355, 10, 5, 15, 3, std::nullopt, true, false},
      {az360, false, -10, 0, 0, 5, std::nullopt, 355, 0, 350, std::nullopt, false, false},
      {az450, false, 0, 0, 0, 450, 0, 450, 0, 90, std::nullopt, false, false},
      {az450, false, 10, 0, 0, 445, 0, 95, 0, 95, std::nullopt, true, false},
      {az360, false, 0, 0, 10, 90, 0, 90, 0, 100, std::nullopt, true, false},
      {az360, false, 0, -100, 0, 0, 90, 0, 350, std::nullopt, std::nullopt, false, false},
      // An elevation axis: not folded, kept when the reply has none.
      {az360, true, 0, -100, 0, 0, 90, 0, -10, std::nullopt, -8, false, true},
      {az360, true, 0, 5, 0, 10, std::nullopt, 10, 40, 10, 43, true, false},
      {az360, true, 0, 0, 0, 10, 178, 10, 178, std::nullopt, 180, false, true},
      {az360, true, 0, 0, 0, 10, 0, 10, 0, std::nullopt, 358, false, false},
  };
  for (const auto &C : Cases) {
    TRotatorState S = StateOf(C.Mode);
    S.AzOffset = C.Offset;
    S.ElOffset = C.ElOffset;
    S.TempOffset = C.TempOffset;
    S.RawElevation = 30;
    S.Elevation = 40;
    S.MoveTarget = C.Target;
    S.ElMoveTarget = C.ElTarget;
    S.TakeReading(C.Raw, C.RawEl, C.Axis);
    SCOPED_TRACE(::testing::Message() << (C.Axis ? "az/el " : "az ") << C.Raw);
    EXPECT_EQ(S.RawAzimuth, C.Raw);
    EXPECT_EQ(S.Azimuth, C.Azimuth);
    EXPECT_EQ(S.Elevation, C.Elevation);
    EXPECT_EQ(S.MoveTargetReached(), C.Reached);
    EXPECT_EQ(S.ElMoveTargetReached(), C.ElReached);
    // The preset at both targets: reached by the farther axis.
    S.AzPreset = C.Target.value_or(S.Azimuth + S.TempOffset);
    S.ElPreset = C.ElTarget.value_or(S.Elevation);
    S.PresetElevation = false;
    EXPECT_EQ(S.PresetOff(), S.OffFrom(S.AzPreset));
    S.PresetElevation = true;
    EXPECT_EQ(S.PresetOff(), std::max(S.OffFrom(S.AzPreset), S.ElOffFrom(S.ElPreset)));
  }
}

// The driver keeps what it is given in whole degrees: presets as given,
// home normalised (its elevation not), offsets as given.
TEST(Gs232State, PresetsOffsetsAndHomeAreKeptInWholeDegrees) {
  TGs232 Drv;
  Drv.SetTempOffsetD(-28);
  EXPECT_EQ(Drv.TempOffsetD(), -28);
  EXPECT_EQ(Drv.State().TempOffset, -28);

  Drv.SetPreset(370);
  EXPECT_EQ(Drv.AzPresetD(), 370);
  EXPECT_TRUE(Drv.Presetting());
  Drv.SetHome(-90, 400);
  EXPECT_EQ(Drv.AzHomeD(), 270);
  EXPECT_EQ(Drv.ElHomeD(), 400);
  EXPECT_EQ(Drv.Settings().Home, 270);
  Drv.SetOffset(-10, 5);
  EXPECT_EQ(Drv.AzOffsetD(), -10);
  EXPECT_EQ(Drv.ElOffsetD(), 5);
  EXPECT_EQ(Drv.Settings().ElOffset, 5);

  Drv.ResetPreset();
  EXPECT_FALSE(Drv.Presetting());
  EXPECT_EQ(Drv.AzPresetD(), 0);
  EXPECT_EQ(Drv.ElPresetD(), 0);
}

} // namespace
