#pragma once
// The rotator's state as one plain value, in whole degrees: the last
// reading (raw and with the offsets applied), the preset and whether it is
// pending, the offsets, home and temporary offset, the travel bounds, the
// moving flag and the target of the movement under way; with the pure
// functions over it that the driver's checks use (normalising, how far apart
// two azimuths lie, where the reading lies along the travel, whether a
// travel end or the preset is reached).
//
// Invariants: every angle is whole degrees; radians are worked out where an
// angle is drawn. The travel bounds follow the rotation range (0 to 359, or
// 0 to 450 for a 450° rotator). Azimuth and Elevation are the raw readings
// plus their offsets, normalised as angles of the range.
//
// A plain value: no events, no port; copy it, compare it, use it from any
// thread that owns the copy.

#include "rotator/RotatorSettings.h"

#include <cstdint>
#include <optional>

enum TBoundPosition { bpNone, bpCWBound, bpCCWBound };

// Radians to whole degrees, truncated toward zero. A value that is a whole
// number of degrees but for the rounding of pi (5 pi / 4 giving 224.99999...)
// counts as that whole number. Not a number gives 0; values beyond int are
// held to its bounds.
int RadToDeg(double Radians);

struct TRotatorState {
  // --- The reading ---------------------------------------------------------
  // As the controller reported it.
  int RawAzimuth = 0;
  int RawElevation = 0;
  // With the offsets applied: the azimuth normalised; the elevation
  // normalised like an azimuth for a controller without an elevation axis,
  // and not folded at all for one with it (an offset that takes it below 0
  // reads below 0).
  int Azimuth = 0;
  int Elevation = 0;
  // Raw azimuth above 360.
  bool Overlap = false;

  // --- Where it is sent ------------------------------------------------------
  // The preset, stored as given (not normalised), and whether it is pending.
  int AzPreset = 0;
  int ElPreset = 0;
  bool Presetting = false;
  // The pending preset went out with its elevation ("W"): it is reached by
  // both axes.
  bool PresetElevation = false;
  // Offsets added to the raw readings, and the home position (azimuth
  // normalised to the range when set).
  int AzOffset = 0;
  int ElOffset = 0;
  int AzHome = 0;
  int ElHome = 0;
  // Temporary azimuth offset of presets (the control table's).
  int TempOffset = 0;

  // --- Travel ------------------------------------------------------------------
  TAzimuthAngle Range = az360;
  TCenterPosition Centre = cpNorth;
  // In controller degrees along the travel (see TravelPosition).
  int CwBound = 359;
  int CcwBound = 0;

  // --- Movement ----------------------------------------------------------------
  // The reading changed since the last stop.
  bool Moving = false;
  // Where the rotator was last sent, in the degrees of a preset (temporary
  // offset included); empty when it heads for no target.
  std::optional<int> MoveTarget;
  // The elevation a "W" sent it to (degrees of the preset, elevation offset
  // included); empty when the elevation heads for no target.
  std::optional<int> ElMoveTarget;

  bool operator==(const TRotatorState &) const = default;

  // Sets the range and the travel bounds that follow it.
  void SetRange(TAzimuthAngle Value);
  // Whole degrees: 0 to 450 kept in the 450° range, otherwise modulo 360
  // into 0..359. Any int, INT_MIN included.
  int Normalise(int64_t Degrees) const;
  // Takes a reading: the raw values, and azimuth and elevation with the
  // offsets applied. For a controller with an elevation axis (ElevationAxis)
  // a reading without an elevation keeps the last elevation, and the
  // elevation is not folded; without the axis a missing elevation reads 0
  // and the elevation is normalised like an azimuth.
  void TakeReading(int RawAz, std::optional<int> RawEl, bool ElevationAxis);
  // How far apart two azimuths Difference apart lie: on the circle in the
  // 360° range (0 and 360 are one place), along the line in the 450° range.
  int64_t DegreesOff(int64_t Difference) const;
  // How far the reading (temporary offset included) lies from Az, a place
  // in the degrees of a preset.
  int64_t OffFrom(int64_t Az) const { return DegreesOff(int64_t(Azimuth) + TempOffset - Az); }
  // How far the elevation reading lies from El, along the line.
  int64_t ElOffFrom(int64_t El) const;
  // How far the reading lies from the preset: the azimuth's distance, or,
  // for a preset that went out with its elevation, the farther of the two
  // axes (the stop that answers the arrival stops both).
  int64_t PresetOff() const;
  // The raw azimuth along the travel: 0 at the counter-clockwise end,
  // growing clockwise (the reading moved by half a turn when the centre is
  // north, where the ends of travel lie south).
  int TravelPosition() const;
  // The travel end the reading lies at or beyond; bpNone between them.
  TBoundPosition BoundReached() const;
  // The controller target of the pending preset: the preset less the
  // offsets (the temporary one for the azimuth), normalised.
  int PresetAzTarget() const;
  // The controller's elevation target for Elevation in the degrees of a
  // preset: Elevation less the elevation offset. None when that lies outside
  // 0 to MaxElevation: an elevation is neither folded like an azimuth nor
  // held to the nearest limit.
  std::optional<int> ControllerElevation(int64_t Elevation, int MaxElevation) const;
  // The controller target of home (no temporary offset), and where home
  // lies in the degrees of a preset (that offset further on).
  int HomeTarget() const;
  int HomeInPresetDegrees() const;
  // The movement target is reached: the reading within 2° of it; the same
  // for the elevation's.
  bool MoveTargetReached() const { return MoveTarget && OffFrom(*MoveTarget) <= 2; }
  bool ElMoveTargetReached() const { return ElMoveTarget && ElOffFrom(*ElMoveTarget) <= 2; }
};
