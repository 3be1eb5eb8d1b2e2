#pragma once
// The interface "Orbalt.IStation" on the automation object "/Orbalt", beside
// "Orbalt.IOrbalt": bearings from the station and turning a rotator to a
// place.
//
//   Bearing(s place) -> (d shortPath, d longPath, d distanceKm)
//   TurnTo(i rotator, s place, b longPath) -> (d azimuth)
//   TargetSource(i rotator) -> (s source)
//   State(i rotator) -> (s state)
//   HasElevation(i rotator) -> (b elevation)
//   Elevation(i rotator) -> (i degrees)
//   ElevationTarget(i rotator) -> (i degrees)
//   MaxElevation(i rotator) -> (i degrees)
//   GoToPosition(i rotator, d azimuth, d elevation)
//
// A place is a locator ("JO62qm"), "lat lon" in degrees, or a callsign looked
// up in the station's country file. A place that can't be read, an unknown
// call, no station location, or (for TurnTo) a rotator that is not enabled
// and open answer the error "Orbalt.Error.Failed" with a message that says
// which. TargetSource names who sent the rotator to its present target
// ("window", "rotctld", "dbus", ... as CommandSourceKey), empty while it has
// none; a rotator that does not exist fails likewise. State is the
// rotator's state as TRotatorStatus::StateKey names it ("open", "closed",
// "lost", "disabled").
//
// The elevation reads: whether the rotator has an elevation axis; its
// elevation reading with the elevation offset; where the elevation axis was
// last sent, -1 while it goes nowhere; and the highest elevation it turns
// to. GoToPosition sends an az/el rotator to both at once through the
// station's go-to (its tracking limits included). A rotator that does not
// exist, has no elevation axis (the reads but HasElevation, and
// GoToPosition), is not enabled and open (GoToPosition), or a position out
// of its range fail with "Orbalt.Error.Failed" and the station's reason.
//
// Each call makes its caller a client of the object, as the operations of
// "Orbalt.IOrbalt" do.

#include "station/CommandSurface.h"

#include <QDBusAbstractAdaptor>
#include <QString>

#include <optional>

class TOrbaltDBusServer;
class TStation;

class TStationDBusAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "Orbalt.IStation")
  Q_CLASSINFO("D-Bus Introspection",
              "  <interface name=\"Orbalt.IStation\">\n"
              "    <method name=\"Bearing\">\n"
              "      <arg name=\"place\" type=\"s\" direction=\"in\"/>\n"
              "      <arg name=\"shortPath\" type=\"d\" direction=\"out\"/>\n"
              "      <arg name=\"longPath\" type=\"d\" direction=\"out\"/>\n"
              "      <arg name=\"distanceKm\" type=\"d\" direction=\"out\"/>\n"
              "    </method>\n"
              "    <method name=\"TurnTo\">\n"
              "      <arg name=\"rotator\" type=\"i\" direction=\"in\"/>\n"
              "      <arg name=\"place\" type=\"s\" direction=\"in\"/>\n"
              "      <arg name=\"longPath\" type=\"b\" direction=\"in\"/>\n"
              "      <arg name=\"azimuth\" type=\"d\" direction=\"out\"/>\n"
              "    </method>\n"
              "    <method name=\"TargetSource\">\n"
              "      <arg name=\"rotator\" type=\"i\" direction=\"in\"/>\n"
              "      <arg name=\"source\" type=\"s\" direction=\"out\"/>\n"
              "    </method>\n"
              "    <method name=\"State\">\n"
              "      <arg name=\"rotator\" type=\"i\" direction=\"in\"/>\n"
              "      <arg name=\"state\" type=\"s\" direction=\"out\"/>\n"
              "    </method>\n"
              "    <method name=\"HasElevation\">\n"
              "      <arg name=\"rotator\" type=\"i\" direction=\"in\"/>\n"
              "      <arg name=\"elevation\" type=\"b\" direction=\"out\"/>\n"
              "    </method>\n"
              "    <method name=\"Elevation\">\n"
              "      <arg name=\"rotator\" type=\"i\" direction=\"in\"/>\n"
              "      <arg name=\"degrees\" type=\"i\" direction=\"out\"/>\n"
              "    </method>\n"
              "    <method name=\"ElevationTarget\">\n"
              "      <arg name=\"rotator\" type=\"i\" direction=\"in\"/>\n"
              "      <arg name=\"degrees\" type=\"i\" direction=\"out\"/>\n"
              "    </method>\n"
              "    <method name=\"MaxElevation\">\n"
              "      <arg name=\"rotator\" type=\"i\" direction=\"in\"/>\n"
              "      <arg name=\"degrees\" type=\"i\" direction=\"out\"/>\n"
              "    </method>\n"
              "    <method name=\"GoToPosition\">\n"
              "      <arg name=\"rotator\" type=\"i\" direction=\"in\"/>\n"
              "      <arg name=\"azimuth\" type=\"d\" direction=\"in\"/>\n"
              "      <arg name=\"elevation\" type=\"d\" direction=\"in\"/>\n"
              "    </method>\n"
              "  </interface>\n")
public:
  // Attached to the server's object; Station must outlive it.
  TStationDBusAdaptor(TOrbaltDBusServer *Server, TStation &Station);

public slots:
  double Bearing(const QString &place, double &longPath, double &distanceKm);
  double TurnTo(int rotator, const QString &place, bool longPath);
  QString TargetSource(int rotator);
  QString State(int rotator);
  bool HasElevation(int rotator);
  int Elevation(int rotator);
  int ElevationTarget(int rotator);
  int MaxElevation(int rotator);
  void GoToPosition(int rotator, double azimuth, double elevation);

private:
  void Fail(const QString &Message);
  // Notes the caller as a client and returns the rotator's status; none,
  // after failing the call, for a rotator that does not exist.
  std::optional<TRotatorStatus> StatusOf(int rotator);
  // The status of an az/el rotator for an elevation read; none, after
  // failing the call, for a rotator that does not exist or has no elevation.
  std::optional<TRotatorStatus> ElevationStatus(int rotator);

  TOrbaltDBusServer *FServer;
  TStation &FStation;
};

// The interface's name on the bus.
inline const QString StationInterfaceName = QStringLiteral("Orbalt.IStation");
