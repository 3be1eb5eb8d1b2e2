/*
 * Carries out the calls of the bus interface by passing each one to the station and turning its
 * failures into error replies. Each call first notes its caller as a client (the rotator reads do
 * this through StatusOf) and then asks the station. On failure a call goes through Fail and
 * returns a placeholder (0, -1, false or an empty string), which only a direct call sees, since a
 * call from the bus gets the error reply instead.
 */
#include "remote/StationDBus.h"

#include "remote/OrbaltDBus.h"
#include "station/Station.h"

#include <QCoreApplication>

#include <exception>

TStationDBusAdaptor::TStationDBusAdaptor(TOrbaltDBusServer *Server, TStation &Station)
    : QDBusAbstractAdaptor(Server), FServer(Server), FStation(Station) {
  // The adaptor only adds methods; the server object's own signals are not relayed onto the bus.
  setAutoRelaySignals(false);
}

void TStationDBusAdaptor::Fail(const QString &Message) {
  // A direct call that did not come from the bus has no reply to fail, so it sees only the
  // placeholder value.
  if (FServer->calledFromDBus())
    FServer->sendErrorReply(OrbaltErrorFailed, Message);
}

double TStationDBusAdaptor::Bearing(const QString &place, double &longPath, double &distanceKm) {
  FServer->NoteCaller();
  const auto Aimed = FStation.Aim(place);
  if (const QString *Error = std::get_if<QString>(&Aimed)) {
    Fail(*Error);
    return 0;
  }
  const TBearing &B = std::get<TStation::TAim>(Aimed).Bearing;
  // The short path is the return value and the other two fill the reference arguments, which
  // become the second and third out values on the bus.
  longPath = B.LongPath;
  distanceKm = B.DistanceKm;
  return B.ShortPath;
}

double TStationDBusAdaptor::TurnTo(int rotator, const QString &place, bool longPath) {
  FServer->NoteCaller();
  // A failure inside (a line that can't be written) is the caller's answer.
  std::variant<double, QString> Turned = QString();
  try {
    Turned = FStation.TurnTo(rotator, place, longPath, TCommandSource::DBus);
  } catch (const std::exception &E) {
    Turned = QString::fromUtf8(E.what());
  }
  if (const QString *Error = std::get_if<QString>(&Turned)) {
    Fail(*Error);
    return 0;
  }
  return std::get<double>(Turned);
}

std::optional<TRotatorStatus> TStationDBusAdaptor::StatusOf(int rotator) {
  FServer->NoteCaller();
  std::optional<TRotatorStatus> Status = FStation.Status(rotator);
  if (!Status)
    Fail(QCoreApplication::translate("TStationDBusAdaptor", "There is no rotator %1").arg(rotator));
  return Status;
}

// The result is empty both for a rotator with no target and for one that does not exist; only the
// second case also gets an error reply.
QString TStationDBusAdaptor::TargetSource(int rotator) {
  const std::optional<TRotatorStatus> Status = StatusOf(rotator);
  return Status && Status->Target ? CommandSourceKey(Status->TargetSource) : QString();
}

QString TStationDBusAdaptor::State(int rotator) {
  const std::optional<TRotatorStatus> Status = StatusOf(rotator);
  return Status ? Status->StateKey() : QString();
}

bool TStationDBusAdaptor::HasElevation(int rotator) {
  const std::optional<TRotatorStatus> Status = StatusOf(rotator);
  return Status && Status->HasElevation;
}

std::optional<TRotatorStatus> TStationDBusAdaptor::ElevationStatus(int rotator) {
  std::optional<TRotatorStatus> Status = StatusOf(rotator);
  // StatusOf has already failed a missing rotator, so this step answers only a missing elevation
  // axis and no call gets two error replies.
  if (Status && !Status->HasElevation) {
    Fail(QCoreApplication::translate("TStationDBusAdaptor", "%1 has no elevation axis")
             .arg(Status->Title));
    return std::nullopt;
  }
  return Status;
}

int TStationDBusAdaptor::Elevation(int rotator) {
  const std::optional<TRotatorStatus> Status = ElevationStatus(rotator);
  return Status ? Status->Elevation : 0;
}

int TStationDBusAdaptor::ElevationTarget(int rotator) {
  const std::optional<TRotatorStatus> Status = ElevationStatus(rotator);
  return Status ? Status->ElevationTarget.value_or(-1) : -1;
}

int TStationDBusAdaptor::MaxElevation(int rotator) {
  const std::optional<TRotatorStatus> Status = ElevationStatus(rotator);
  return Status ? Status->MaxElevation : 0;
}

void TStationDBusAdaptor::GoToPosition(int rotator, double azimuth, double elevation) {
  FServer->NoteCaller();
  // A failure inside (a line that can't be written) is the caller's answer.
  QString Reason;
  try {
    Reason = FStation.GoToPosition(rotator, azimuth, elevation, TCommandSource::DBus).Reason;
  } catch (const std::exception &E) {
    Reason = QString::fromUtf8(E.what());
  }
  // The station's result has an empty Reason when it succeeds, so only a non-empty one fails the
  // call.
  if (!Reason.isEmpty())
    Fail(Reason);
}
