/*
 * Implements the whole-degree arithmetic of the rotator state. TakeReading adds the offsets to a
 * raw reading in 64 bits, clamps the sum to int and folds it with Normalise. The distance
 * functions compare that reading with presets and move targets. The target functions go the other
 * way and take the offsets back off. SetRange keeps CwBound in step with Range, since Normalise
 * and DegreesOff read Range while BoundReached reads the bounds.
 */
#include "rotator/RotatorState.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

int RadToDeg(double Radians) {
  double Degrees = Radians * 180.0 / M_PI;
  if (!std::isfinite(Degrees))
    return 0;
  // copysign moves the nudge away from zero, so -224.9999999999 truncates to -225 just as the
  // positive value gives 225.
  Degrees = std::trunc(Degrees + std::copysign(1e-9, Degrees));
  constexpr double Lo = std::numeric_limits<int>::min();
  constexpr double Hi = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(Degrees, Lo, Hi));
}

void TRotatorState::SetRange(TAzimuthAngle Value) {
  Range = Value;
  CcwBound = 0;
  CwBound = Value == az450 ? 450 : 359;
}

int TRotatorState::Normalise(int64_t Degrees) const {
  // In 64 bits, so that no sum of a preset and offsets overflows.
  if (Range == az450 && Degrees >= 0 && Degrees <= 450)
    return static_cast<int>(Degrees);
  // C++ % keeps the dividend's sign: -30 % 360 is -30, so 360 is added to give 330. In the 360°
  // range, 450 gives 90.
  const int64_t M = Degrees % 360;
  return static_cast<int>(M < 0 ? M + 360 : M);
}

void TRotatorState::TakeReading(int RawAz, std::optional<int> RawEl, bool ElevationAxis) {
  RawAzimuth = RawAz;
  // The clamp keeps an offset sum beyond int in range before it is folded.
  Azimuth = Normalise(std::clamp<int64_t>(int64_t(RawAzimuth) + AzOffset, INT_MIN, INT_MAX));
  if (ElevationAxis) {
    if (!RawEl)
      return;
    RawElevation = *RawEl;
    Elevation = static_cast<int>(
        std::clamp<int64_t>(int64_t(RawElevation) + ElOffset, INT_MIN, INT_MAX));
    return;
  }
  RawElevation = RawEl.value_or(0);
  Elevation = Normalise(std::clamp<int64_t>(int64_t(RawElevation) + ElOffset, INT_MIN, INT_MAX));
}

int64_t TRotatorState::ElOffFrom(int64_t El) const { return std::llabs(int64_t(Elevation) - El); }

int64_t TRotatorState::PresetOff() const {
  const int64_t Off = OffFrom(AzPreset);
  return PresetElevation ? std::max(Off, ElOffFrom(ElPreset)) : Off;
}

std::optional<int> TRotatorState::ControllerElevation(int64_t Elevation, int MaxElevation) const {
  const int64_t T = Elevation - ElOffset;
  if (T < 0 || T > MaxElevation)
    return std::nullopt;
  return static_cast<int>(T);
}

int64_t TRotatorState::DegreesOff(int64_t Difference) const {
  if (Range != az360)
    return std::llabs(Difference);
  // The double modulo folds negative differences: -370 gives -10, then 350, and min(350, 10)
  // reports 10.
  const int64_t Off = ((Difference % 360) + 360) % 360;
  return std::min<int64_t>(Off, 360 - Off);
}

int TRotatorState::TravelPosition() const {
  const int A = RawAzimuth;
  if (Centre == cpNorth)
    return (A < 180 || A > 359) ? A + 180 : A - 180;
  return A;
}

TBoundPosition TRotatorState::BoundReached() const {
  const int A = TravelPosition();
  if (A >= CwBound)
    return bpCWBound;
  if (A <= CcwBound)
    return bpCCWBound;
  return bpNone;
}

int TRotatorState::PresetAzTarget() const {
  return Normalise(int64_t(AzPreset) - AzOffset - TempOffset);
}

int TRotatorState::HomeTarget() const { return Normalise(int64_t(AzHome) - AzOffset); }

int TRotatorState::HomeInPresetDegrees() const {
  return static_cast<int>(std::clamp<int64_t>(int64_t(AzHome) + TempOffset, INT_MIN, INT_MAX));
}
