#include "remote/RotctldServer.h"
#include "remote/ListenerRecovery.h"

#include "base/UiServices.h"
#include "rotator/Gs232.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>

namespace {

// A connection that is closing gets this long to hand over its last answer.
constexpr int CloseGraceMs = 5000;

// How long a listener out of descriptors waits before it accepts again.
constexpr int AcceptPauseMs = 1000;

// The most a socket holds of its client's input beyond what is taken from it;
// the kernel's buffers keep the rest, and TCP holds the sender back.
constexpr qint64 SocketReadBuffer = 4096;

// Closes a socket after its pending output and frees it then; a peer that
// does not take the output is cut off after the grace time.
void CloseAndFree(QTcpSocket *Socket) {
  QObject::connect(Socket, &QAbstractSocket::disconnected, Socket, &QObject::deleteLater);
  QTimer::singleShot(CloseGraceMs, Socket, [Socket] { Socket->abort(); });
  Socket->disconnectFromHost();
  if (Socket->state() == QAbstractSocket::UnconnectedState)
    Socket->deleteLater();
}

// Lines in Buffer that are complete (a line end after other bytes).
int CountLines(const QByteArray &Buffer) {
  int Count = 0;
  bool InLine = false;
  for (const char Byte : Buffer) {
    if (Byte == '\n' || Byte == '\r') {
      if (InLine)
        ++Count;
      InLine = false;
    } else {
      InLine = true;
    }
  }
  return Count;
}

// The bytes after the last line end of Buffer: the line still arriving.
qsizetype UnfinishedLength(const QByteArray &Buffer) {
  const qsizetype Last = std::max(Buffer.lastIndexOf('\n'), Buffer.lastIndexOf('\r'));
  return Buffer.size() - (Last + 1);
}

} // namespace

// --- Connection ----------------------------------------------------------------------

TRotctldConnection::TRotctldConnection(TRotctldServer &Server, QTcpSocket *Socket)
    : QObject(&Server), FServer(Server), FSocket(Socket) {
  FSocket->setParent(this);
  FSocket->setReadBufferSize(SocketReadBuffer);
  FIdleTimer.setSingleShot(true);
  FIdleTimer.setInterval(Server.Owner().Options().IdleTimeoutMs);
  connect(&FIdleTimer, &QTimer::timeout, this, [this] { IdleTimeout(); });
  connect(FSocket, &QIODevice::readyRead, this, [this] { ReadInput(); });
  connect(FSocket, &QAbstractSocket::disconnected, this, [this] { Disconnected(); });
  Touch();
}

void TRotctldConnection::ReadInput() {
  if (FFinished) {
    FSocket->readAll();
    return;
  }
  Touch();
  TakeInput();
  RunLines();
}

void TRotctldConnection::TakeInput() {
  while (!FFinished && FSocket->bytesAvailable() > 0 &&
         CountLines(FBuffer) < TRotctldServers::MaxPendingLines &&
         UnfinishedLength(FBuffer) <= RotctldMaxLineLength) {
    QByteArray Chunk = FSocket->read(SocketReadBuffer);
    RotctldDropNul(Chunk);
    FBuffer += Chunk;
  }
}

void TRotctldConnection::RunLines() {
  // A command that waits processes events; lines arriving meanwhile wait
  // for it here.
  if (FRunning || FFinished)
    return;
  FRunning = true;
  int Handled = 0;
  while (!FFinished) {
    qsizetype End = RotctldLineEnd(FBuffer);
    if (End < 0) {
      TakeInput();
      End = RotctldLineEnd(FBuffer);
    }
    if (End < 0) {
      // A line without end that has already grown too long.
      if (FBuffer.size() > RotctldMaxLineLength)
        Fail(RotctldProtocolError);
      break;
    }
    // After a batch of lines the other clients and the answers' sending get
    // their turn; the rest follows once control is back in the event loop.
    if (Handled == TRotctldServers::MaxPendingLines) {
      QTimer::singleShot(0, this, [this] { RunLines(); });
      break;
    }
    ++Handled;
    const QByteArray Line = FBuffer.left(End);
    FBuffer.remove(0, End + 1);
    if (Line.size() > RotctldMaxLineLength) {
      Fail(RotctldProtocolError);
      break;
    }
    bool Close = false;
    QByteArray Answer;
    if (!RotctldLineAllowed(Line)) {
      Answer = RotctldReport(RotctldProtocolError);
    } else {
      const std::optional<TRotctldRequest> Request = ParseRotctldLine(Line);
      if (!Request)
        continue;
      TRotctldServers &Owner = FServer.Owner();
      Owner.BeginCommand();
      TRotctldReply Reply;
      try {
        Reply = FServer.Execute(*Request, Close);
      } catch (const std::exception &E) {
        qWarning("rotctld command failed: %s", E.what());
        Reply = TRotctldReply::Error(RotctldInternalError);
      } catch (...) {
        Reply = TRotctldReply::Error(RotctldInternalError);
      }
      Owner.EndCommand();
      if (FFinished)
        break;
      // quit answers only in the extended protocol.
      if (Request->Command != TRotctldCommand::Quit || Request->Separator != 0)
        Answer = FormatRotctldReply(*Request, Reply);
    }
    FSocket->write(Answer);
    if (Close || FSocket->bytesToWrite() > TRotctldServers::MaxUnreadAnswers) {
      Finish();
      break;
    }
  }
  FRunning = false;
  // The idle time counts from the end of the last command.
  if (!FFinished)
    Touch();
}

void TRotctldConnection::Fail(int Code) {
  if (FFinished)
    return;
  FSocket->write(RotctldReport(Code));
  Finish();
}

void TRotctldConnection::Finish() {
  if (FFinished)
    return;
  FFinished = true;
  FBuffer.clear();
  FIdleTimer.stop();
  QTimer::singleShot(CloseGraceMs, this, [this] { FSocket->abort(); });
  FSocket->disconnectFromHost();
  if (FSocket->state() == QAbstractSocket::UnconnectedState)
    Disconnected();
}

void TRotctldConnection::Disconnected() {
  FFinished = true;
  FBuffer.clear();
  FIdleTimer.stop();
  if (!FDisposed) {
    FDisposed = true;
    FServer.Owner().Dispose(this);
  }
}

void TRotctldConnection::Touch() {
  FLastActive = FServer.NextActivity();
  FSinceActive.start();
  FIdleTimer.start();
}

qint64 TRotctldConnection::IdleMs() const {
  // A line taken from the network and not yet run is a question about to be
  // answered: closing the connection now would lose the answer.
  if (FRunning || FSocket->bytesAvailable() > 0 || RotctldLineEnd(FBuffer) >= 0)
    return -1;
  return FSinceActive.elapsed();
}

void TRotctldConnection::IdleTimeout() {
  // A command that waits is not idle; its end starts the idle time anew.
  if (!FRunning)
    Finish();
}

// --- Server of one rotator --------------------------------------------------------------

TRotctldServer::TRotctldServer(TRotctldServers &Owner, int Index, quint64 Rotator)
    : QObject(&Owner), FOwner(Owner), FIndex(Index), FRotator(Rotator),
      FServer(new QTcpServer(this)) {
  connect(FServer, &QTcpServer::newConnection, this, [this] { AcceptConnections(); });
  // Out of descriptors (a flood of connections elsewhere), accepting pauses
  // and then goes on: the rotator's clients are served again.
  new TListenerRecovery(*FServer, AcceptPauseMs);
}

TRotctldServer::~TRotctldServer() = default;

bool TRotctldServer::Listen(const QHostAddress &Address, quint16 Port) {
  return FServer->listen(Address, Port);
}

QString TRotctldServer::ErrorString() const { return FServer->errorString(); }

quint16 TRotctldServer::Port() const { return FServer->isListening() ? FServer->serverPort() : 0; }

int TRotctldServer::ClientCount() const {
  return static_cast<int>(std::count_if(FConnections.begin(), FConnections.end(),
                                        [](const auto &C) { return C && !C->Finished(); }));
}

TRotctldConnection *TRotctldServer::LongestIdle() const {
  const qint64 Enough = FOwner.Options().MakeRoomIdleMs;
  TRotctldConnection *Result = nullptr;
  for (const auto &C : FConnections)
    if (C && !C->Finished() && C->IdleMs() >= Enough &&
        (!Result || C->LastActive() < Result->LastActive()))
      Result = C.data();
  return Result;
}

void TRotctldServer::AcceptConnections() {
  while (FServer->hasPendingConnections()) {
    QTcpSocket *Socket = FServer->nextPendingConnection();
    // A full server makes room by closing the connection idle longest, if
    // one has been idle long enough; clients that poll keep their places.
    if (!FRetired && ClientCount() >= TRotctldServers::MaxClients)
      if (TRotctldConnection *Idle = LongestIdle())
        Idle->Finish();
    if (FRetired || ClientCount() >= TRotctldServers::MaxClients) {
      Socket->write(RotctldReport(RotctldRejected));
      CloseAndFree(Socket);
      continue;
    }
    std::erase_if(FConnections, [](const auto &C) { return !C || C->Finished(); });
    FConnections.emplace_back(new TRotctldConnection(*this, Socket));
  }
}

void TRotctldServer::Rebind(quint64 Rotator) {
  FRotator = Rotator;
  for (const auto &Connection : FConnections)
    if (Connection)
      Connection->Finish();
}

void TRotctldServer::Retire() {
  FRetired = true;
  FServer->close();
  for (const auto &Connection : FConnections)
    if (Connection)
      Connection->Finish();
}

bool TRotctldServer::IsCurrent() const {
  TCommandSurface &Surface = FOwner.Surface();
  return !FRetired && FRotator != 0 && Surface.RotatorId(FIndex) == FRotator;
}

TRotctldReply TRotctldServer::Answer(const TActResult &Result) {
  if (Result.Done())
    return {};
  // A value the rotator can't take is the client's error; anything else is
  // the rotator refusing.
  // A rotator without the elevation axis asked for has no such function.
  if (Result.Refusal == TRefusal::NoElevation)
    return TRotctldReply::Error(RotctldNotAvailable, Result.Reason);
  return TRotctldReply::Error(
      Result.Refusal == TRefusal::OutOfRange ? RotctldInvalidParameter : RotctldRejected,
      Result.Reason);
}

TRotctldReply TRotctldServer::Execute(const TRotctldRequest &Request, bool &Close) {
  if (Request.Command == TRotctldCommand::Quit) {
    Close = true;
    return {};
  }
  if (Request.Command == TRotctldCommand::Unknown)
    return TRotctldReply::Error(RotctldNotImplemented);
  if (!IsCurrent()) {
    // The rotator this connection was made to has gone from its place.
    Close = true;
    FOwner.ScheduleSync();
    return TRotctldReply::Error(
        RotctldRejected,
        QCoreApplication::translate("TRotctldServers", "Another rotator took this port's place"));
  }
  return Run(Request, *FOwner.Surface().Status(FIndex));
}

TRotctldReply TRotctldServer::Run(const TRotctldRequest &Request, const TRotatorStatus &Status) {
  const QStringList &Args = Request.Args;
  auto Expect = [&](qsizetype Count) { return Args.size() == Count; };
  const TRotctldReply Invalid = TRotctldReply::Error(RotctldInvalidParameter);
  TCommandSurface &Station = FOwner.Surface();
  // A read of a rotator that is not open: refused with the station's reason.
  const auto Closed = [&] {
    return TRotctldReply::Error(RotctldRejected, Station.Steerable(FIndex).Reason);
  };
  // The rotator as the protocol states it: its travel, and an elevation
  // range for a rotator with an elevation axis.
  TRotctldLimits Limits;
  Limits.MaxAzimuth = Status.MaxAzimuth;
  Limits.Elevation = Status.HasElevation;
  if (Status.HasElevation)
    Limits.MaxElevation = Status.MaxElevation;

  switch (Request.Command) {
  case TRotctldCommand::GetPos:
    if (!Expect(0))
      return Invalid;
    // A closed port reads nothing, and a controller that does not answer
    // gives no position: its last azimuth would be stale.
    if (!Status.Open)
      return Closed();
    if (!Status.Responding)
      return TRotctldReply::Error(RotctldTimeout);
    return {RotctldOk,
            {{QStringLiteral("Azimuth"), FormatRotctldNumber(Status.Azimuth)},
             {QStringLiteral("Elevation"),
              FormatRotctldNumber(Status.HasElevation ? Status.Elevation : 0)}}};

  case TRotctldCommand::SetPos: {
    const auto Position = RotctldSetPosition(Args, Limits);
    if (const auto *Refused = std::get_if<TRotctldReply>(&Position))
      return *Refused;
    // The elevation of the target is there only for a rotator with an
    // elevation axis: both axes go at once.
    const TRotctldTarget &Target = std::get<TRotctldTarget>(Position);
    if (Target.Elevation)
      return Answer(Station.GoToPosition(FIndex, Target.Azimuth, *Target.Elevation,
                                         TCommandSource::Rotctld));
    return Answer(Station.GoToAzimuth(FIndex, Target.Azimuth, TCommandSource::Rotctld));
  }

  case TRotctldCommand::Stop:
    if (!Expect(0))
      return Invalid;
    return Answer(Station.StopRotator(FIndex));

  case TRotctldCommand::Park:
    if (!Expect(0))
      return Invalid;
    return Answer(Station.GoHome(FIndex, TCommandSource::Rotctld));

  case TRotctldCommand::Move: {
    const auto Move = RotctldMoveDirection(Args, Limits);
    if (const auto *Refused = std::get_if<TRotctldReply>(&Move))
      return *Refused;
    switch (std::get<TRotctldMove>(Move)) {
    case TRotctldMove::Cw:
      return Answer(Station.TurnRotator(FIndex, TTurn::Clockwise));
    case TRotctldMove::Ccw:
      return Answer(Station.TurnRotator(FIndex, TTurn::CounterClockwise));
    case TRotctldMove::Up:
      return Answer(Station.TurnRotator(FIndex, TTurn::Up));
    case TRotctldMove::Down:
      return Answer(Station.TurnRotator(FIndex, TTurn::Down));
    }
    return TRotctldReply::Error(RotctldNotAvailable);
  }

  case TRotctldCommand::SendCmd:
    if (Request.ArgText.isEmpty())
      return Invalid;
    return Answer(Station.SendCommands(FIndex, Request.ArgText));

  case TRotctldCommand::GetInfo:
    if (!Expect(0))
      return Invalid;
    return {RotctldOk,
            {{QStringLiteral("Info"),
              QStringLiteral("%1 (%2)").arg(
                  FOwner.Automation().GetRotatorValue(FIndex, QStringLiteral("Title")),
                  Status.Model)}}};

  case TRotctldCommand::DumpCaps:
    if (!Expect(0))
      return Invalid;
    return RotctldDumpCaps(
        Limits, FOwner.Automation().GetRotatorValue(FIndex, QStringLiteral("Title")), Status.Model);

  case TRotctldCommand::DumpState:
    if (!Expect(0))
      return Invalid;
    return RotctldDumpState(Limits, Request.Separator != 0);

  case TRotctldCommand::GetStatus: {
    if (!Expect(0))
      return Invalid;
    if (!Status.Open)
      return Closed();
    // Whether it turns, and the reading beyond 360° in the overlap: what the
    // driver knows for certain.
    QStringList Flags;
    if (Status.Moving)
      Flags << QStringLiteral("MOVING");
    if (Status.Overlap)
      Flags << QStringLiteral("OVERLAP_RIGHT");
    return {
        RotctldOk,
        {{QStringLiteral("Status"), Flags.isEmpty() ? QStringLiteral("NONE") : Flags.join(u' ')}}};
  }

  case TRotctldCommand::Quit:
  case TRotctldCommand::Unknown:
    break;
  }
  return TRotctldReply::Error(RotctldNotImplemented);
}

// --- All servers ---------------------------------------------------------------------------

TRotctldServers::TRotctldServers(TCommandSurface &Surface, const TOptions &Options,
                                 QObject *Parent)
    : QObject(Parent), FSurface(Surface), FOrbalt(Surface), FOptions(Options) {
  FSyncTimer.setSingleShot(true);
  FSyncTimer.setInterval(0);
  connect(&FSyncTimer, &QTimer::timeout, this, [this] { Guarded([this] { Sync(); }); });
}

TRotctldServers::~TRotctldServers() {
  for (const auto &Server : FServers)
    delete Server.data();
  for (const auto &Object : FDisposed)
    delete Object.data();
}

TRotctldServer *TRotctldServers::Server(int Index) const {
  return Index >= 0 && Index < ServerCount() ? FServers[static_cast<size_t>(Index)].data()
                                             : nullptr;
}

quint16 TRotctldServers::Port(int Index) const {
  const TRotctldServer *S = Server(Index);
  return S ? S->Port() : 0;
}

int TRotctldServers::WantedPort(int Index) const {
  if (FOptions.BasePort == 0)
    return 0;
  const qint64 Port = static_cast<qint64>(FOptions.BasePort) + 2 * static_cast<qint64>(Index);
  return Port > 65535 ? -1 : static_cast<int>(Port);
}

void TRotctldServers::ScheduleSync() {
  if (!FStopped)
    FSyncTimer.start();
}

void TRotctldServers::Stop() {
  FStopped = true;
  FSyncTimer.stop();
  Sync();
}

void TRotctldServers::Sync() {
  const int Count = FStopped ? 0 : FSurface.RotatorCount();
  QStringList Problems;
  for (int I = 0; I < Count; ++I) {
    const quint64 Rotator = FSurface.RotatorId(I);
    if (I < ServerCount() && FServers[static_cast<size_t>(I)]) {
      TRotctldServer &S = *FServers[static_cast<size_t>(I)];
      if (S.Rotator() != Rotator)
        S.Rebind(Rotator);
      continue;
    }
    auto *S = new TRotctldServer(*this, I, Rotator);
    if (I < ServerCount())
      FServers[static_cast<size_t>(I)] = S;
    else
      FServers.emplace_back(S);
    const QString Title = FOrbalt.GetRotatorValue(I, QStringLiteral("Title"));
    const int Port = WantedPort(I);
    if (Port < 0)
      Problems << QCoreApplication::translate(
                      "TRotctldServers",
                      "The rotctld server of rotator \"%1\" has no port: %2 + 2 × %3 "
                      "lies beyond the last port 65535.")
                      .arg(Title)
                      .arg(FOptions.BasePort)
                      .arg(I);
    else if (!S->Listen(FOptions.Address, static_cast<quint16>(Port)))
      Problems << QCoreApplication::translate(
                      "TRotctldServers",
                      "The rotctld server of rotator \"%1\" can't listen on %2 port "
                      "%3: %4")
                      .arg(Title, FOptions.Address.toString())
                      .arg(Port)
                      .arg(S->ErrorString());
  }
  while (ServerCount() > Count) {
    TRotctldServer *S = FServers.back();
    FServers.pop_back();
    if (S) {
      S->Retire();
      Dispose(S);
    }
  }
  // Raised last: the owner's message box processes events, and a command or
  // another Sync may run while it is open.
  if (!Problems.isEmpty())
    emit Message(Problems.join(u'\n'));
}

void TRotctldServers::Dispose(QObject *Object) {
  if (FRunning == 0)
    Object->deleteLater();
  else
    FDisposed.emplace_back(Object);
}

void TRotctldServers::EndCommand() {
  if (--FRunning > 0)
    return;
  for (const auto &Object : FDisposed)
    if (Object)
      Object->deleteLater();
  FDisposed.clear();
}
