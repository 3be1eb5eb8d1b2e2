/*
 * Puts a TProgramAutomation on the session bus. The server registers an object path and a service
 * name, and the adaptor it creates exports the operations. Each operation calls NoteCaller, so the
 * caller's unique name becomes a client. A QDBusServiceWatcher reports clients leaving the bus,
 * and ClientLeft drops them and signals when none remain. Start and Stop pair up through FStarted,
 * and the destructor calls Stop.
 */
#include "remote/OrbaltDBus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QMetaObject>

#include <exception>

// --- Server ---------------------------------------------------------------------------

TOrbaltDBusServer::TOrbaltDBusServer(TProgramAutomation &Object, const QDBusConnection &Connection,
                                     QObject *Parent)
    : QObject(Parent), FObject(Object), FConnection(Connection),
      FWatcher(new QDBusServiceWatcher(this)) {
  // The adaptor is a child of the server, so it goes with it, and registerObject with
  // ExportAdaptors is what puts it on the bus.
  new TOrbaltDBusAdaptor(this);
  FWatcher->setConnection(FConnection);
  // Only departures are watched: NoteCaller adds each client, not its arrival on the bus.
  FWatcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(FWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
          &TOrbaltDBusServer::ClientLeft);
}

TOrbaltDBusServer::~TOrbaltDBusServer() { Stop(); }

bool TOrbaltDBusServer::Start(QString *Error) {
  auto Fail = [Error](const QString &Reason) {
    if (Error)
      *Error = Reason;
    return false;
  };
  // A second Start while started succeeds without registering anything again.
  if (FStarted)
    return true;
  if (!FConnection.isConnected())
    return Fail(
        QCoreApplication::translate("TOrbaltDBusServer", "The session bus can't be reached: %1")
            .arg(FConnection.lastError().message()));
  // The object first: a call queued for the name while the program was being
  // started is delivered as soon as the name is taken.
  if (!FConnection.registerObject(OrbaltObjectPath, this, QDBusConnection::ExportAdaptors))
    return Fail(QCoreApplication::translate("TOrbaltDBusServer",
                                            "The object %1 can't be registered on the session bus")
                    .arg(OrbaltObjectPath));
  // On failure the object registered above is taken back, so nothing stays registered. With no bus
  // error, the name is taken to be owned by another program.
  if (!FConnection.registerService(OrbaltServiceName)) {
    const QString Reason =
        FConnection.lastError().isValid()
            ? FConnection.lastError().message()
            : QCoreApplication::translate("TOrbaltDBusServer", "another program owns it");
    FConnection.unregisterObject(OrbaltObjectPath);
    return Fail(
        QCoreApplication::translate("TOrbaltDBusServer", "The bus name %1 can't be taken: %2")
            .arg(OrbaltServiceName, Reason));
  }
  FStarted = true;
  return true;
}

void TOrbaltDBusServer::Stop() {
  if (!FStarted)
    return;
  // Cleared first, so a second Stop, such as the destructor's after an explicit one, does nothing.
  FStarted = false;
  FConnection.unregisterService(OrbaltServiceName);
  FConnection.unregisterObject(OrbaltObjectPath);
}

void TOrbaltDBusServer::NoteCaller() {
  // Only a call that came over the bus has a sender; a direct C++ call adds no client.
  if (!calledFromDBus())
    return;
  const QString Name = message().service();
  // Each unique name is counted once, and an empty sender is skipped.
  if (Name.isEmpty() || FClients.contains(Name))
    return;
  FClients.insert(Name);
  FWatcher->addWatchedService(Name);
  emit ClientsChanged(ClientCount());
  // A client that sent its call without waiting for the answer may have left
  // before the watch was set; its departure would then never be reported. The
  // bus handles our requests in order, so once the watch is in place this
  // answer tells whether the client is still there.
  QDBusConnectionInterface *Bus = FConnection.interface();
  // When the name is already gone, the removal is queued, so ClientsChanged and perhaps
  // LastClientLeft follow only after this operation returns. Without a bus interface the check is
  // skipped.
  if (Bus && !Bus->isServiceRegistered(Name).value())
    QMetaObject::invokeMethod(
        this, [this, Name] { ClientLeft(Name); }, Qt::QueuedConnection);
}

void TOrbaltDBusServer::ClientLeft(const QString &Name) {
  // A name already removed, by the watcher or by the queued check, stops here, so each departure
  // is signalled once.
  if (!FClients.remove(Name))
    return;
  FWatcher->removeWatchedService(Name);
  emit ClientsChanged(ClientCount());
  if (FClients.isEmpty())
    emit LastClientLeft();
}

// --- Adaptor --------------------------------------------------------------------------

TOrbaltDBusAdaptor::TOrbaltDBusAdaptor(TOrbaltDBusServer *Server)
    : QDBusAbstractAdaptor(Server), FServer(Server) {
  // ClientsChanged and LastClientLeft stay local to the program; none is relayed through the
  // adaptor.
  setAutoRelaySignals(false);
}

// The caller is noted before the operation runs, so even a failing call makes its sender a client.
// For a bus call the error reply is sent instead of the answer. A direct call receives the default
// value, 0 or an empty string.
template <class F> auto TOrbaltDBusAdaptor::Status(F &&Operation) -> decltype(Operation()) {
  FServer->NoteCaller();
  QString Message;
  try {
    return Operation();
  } catch (const std::exception &E) {
    Message = QString::fromUtf8(E.what());
  } catch (...) {
    Message = QCoreApplication::translate("TOrbaltDBusServer", "Unknown error");
  }
  // The error goes back instead of the value.
  if (FServer->calledFromDBus())
    FServer->sendErrorReply(OrbaltErrorFailed, Message);
  return {};
}

qint16 TOrbaltDBusAdaptor::Enable() {
  return Status([this] { return FServer->Object().Enable(); });
}

int TOrbaltDBusAdaptor::RotatorCount() {
  return Status([this] { return FServer->Object().RotatorCount(); });
}

int TOrbaltDBusAdaptor::RotatorIndex() {
  return Status([this] { return FServer->Object().RotatorIndex(); });
}

qint16 TOrbaltDBusAdaptor::GetRotatorActive(int RotatorIndex) {
  // The direct-form operations skip Status, because TProgramAutomation catches their exceptions
  // itself and returns a fallback.
  FServer->NoteCaller();
  return FServer->Object().GetRotatorActive(RotatorIndex);
}

QString TOrbaltDBusAdaptor::GetRotatorTitle(int RotatorIndex) {
  return Status([this, RotatorIndex] { return FServer->Object().GetRotatorTitle(RotatorIndex); });
}

int TOrbaltDBusAdaptor::GetRotatorAzumuth(int RotatorIndex) {
  FServer->NoteCaller();
  return FServer->Object().GetRotatorAzumuth(RotatorIndex);
}

qint16 TOrbaltDBusAdaptor::Move(int RotatorIndex, int Azimuth) {
  FServer->NoteCaller();
  return FServer->Object().Move(RotatorIndex, Azimuth);
}

qint16 TOrbaltDBusAdaptor::Open(int RotatorIndex) {
  FServer->NoteCaller();
  return FServer->Object().Open(RotatorIndex);
}

qint16 TOrbaltDBusAdaptor::Close(int RotatorIndex) {
  FServer->NoteCaller();
  return FServer->Object().Close(RotatorIndex);
}

qint16 TOrbaltDBusAdaptor::Rotate(int Azimuth, double Freq) {
  FServer->NoteCaller();
  return FServer->Object().Rotate(Azimuth, Freq);
}
