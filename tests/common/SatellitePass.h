#pragma once
// A satellite pass as a station sees it, for the tracking tests and the
// tracking benchmark: a satellite in a circular orbit 500 km up (an orbit
// like the space station's, one turn in about 94.5 minutes) whose ground
// track passes half a degree of arc (about 56 km) east of the station, so
// that it climbs to about 83° and its azimuth swings from south through east
// to north within a minute around the highest point: the hard part of a pass
// for an az/el rotator. Computed from the geometry of a spherical earth.

#include <cmath>
#include <vector>

namespace satellite_pass {

struct TPoint {
  double Seconds;   // since the satellite rose
  double Azimuth;   // degrees, 0 to 360
  double Elevation; // degrees above the horizon
};

inline constexpr double EarthRadiusKm = 6371.0;
inline constexpr double AltitudeKm = 500.0;
inline constexpr double MuKm3PerS2 = 398600.4418;

// Where the satellite stands T seconds from its closest approach.
inline TPoint At(double T) {
  constexpr double Pi = 3.14159265358979323846;
  const double Radius = EarthRadiusKm + AltitudeKm;
  const double Omega = std::sqrt(MuKm3PerS2 / (Radius * Radius * Radius)); // rad/s
  // The station at the north pole of a local frame: x east, y north, z up.
  // The ground track's closest point lies Beta east of it, and the track
  // runs north.
  const double Beta = 0.5 * Pi / 180.0;
  const double Phi = Omega * T;
  // Ground point: cos(Phi) * closest point + sin(Phi) * direction of travel.
  const double Cx = std::sin(Beta), Cy = 0, Cz = std::cos(Beta);
  const double Dx = 0, Dy = 1, Dz = 0;
  const double Gx = std::cos(Phi) * Cx + std::sin(Phi) * Dx;
  const double Gy = std::cos(Phi) * Cy + std::sin(Phi) * Dy;
  const double Gz = std::cos(Phi) * Cz + std::sin(Phi) * Dz;
  // Line of sight from the station (at EarthRadiusKm on z).
  const double Lx = Radius * Gx, Ly = Radius * Gy, Lz = Radius * Gz - EarthRadiusKm;
  const double L = std::sqrt(Lx * Lx + Ly * Ly + Lz * Lz);
  double Az = std::atan2(Lx, Ly) * 180.0 / Pi;
  if (Az < 0)
    Az += 360.0;
  return {T, Az, std::asin(Lz / L) * 180.0 / Pi};
}

// The pass from rise to set, one point every Step seconds (Seconds counted
// from the rise).
inline std::vector<TPoint> Pass(double Step = 1.0) {
  // Half the pass: the time from the closest approach to the horizon.
  double Half = 0;
  while (At(Half).Elevation > 0)
    Half += 0.1;
  std::vector<TPoint> Points;
  for (double T = -Half; T <= Half; T += Step) {
    TPoint P = At(T);
    P.Seconds = T + Half;
    P.Elevation = std::max(P.Elevation, 0.0);
    Points.push_back(P);
  }
  return Points;
}

// The part of the pass within Seconds/2 of the highest point.
inline std::vector<TPoint> AroundTheTop(double Seconds, double Step) {
  std::vector<TPoint> Points;
  for (double T = -Seconds / 2; T <= Seconds / 2; T += Step) {
    TPoint P = At(T);
    P.Seconds = T + Seconds / 2;
    Points.push_back(P);
  }
  return Points;
}

// How far apart two azimuths lie on the circle, degrees.
inline double AzimuthOff(double A, double B) {
  const double D = std::fmod(std::fabs(A - B), 360.0);
  return std::min(D, 360.0 - D);
}

} // namespace satellite_pass
