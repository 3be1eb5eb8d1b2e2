#include "remote/WebServer.h"

#include "remote/WebPassword.h"
#include "station/Station.h"

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QPromise>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QWebSocket>

#include <algorithm>
#include <climits>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

// The connections of a server, counted overall and per peer address. Each
// connection holds its share through a ticket (below) that gives it back
// when the connection's socket goes, whoever frees it: the HTTP layer, the
// WebSocket that took it over, or the server's end.
struct TWebConnectionCount {
  int Total = 0;
  QHash<QHostAddress, int> PerAddress;
  int Limit = 0;
  int PerAddressLimit = 0;
  int RequestTimeoutMs = 0;
  // The listener stops accepting while the count is at its limit: further
  // connections wait in the system's queue instead of being accepted only
  // to be closed again.
  QPointer<QTcpServer> Listener;
  bool Full = false;
};

// The HTTP layer: hands every complete request to the server.
class TWebHttp : public QAbstractHttpServer {
public:
  explicit TWebHttp(TWebServer &Owner) : FOwner(Owner) {}

protected:
  // A WebSocket handshake comes here too: it goes on to the upgrade when
  // this returns true, which Handle always does (it has answered and ended a
  // refused one).
  bool handleRequest(const QHttpServerRequest &Request, QTcpSocket *Socket) override {
    return FOwner.Handle(Request, Socket);
  }
  void missingHandler(const QHttpServerRequest &, QTcpSocket *Socket) override {
    Socket->disconnectFromHost();
  }

public:
  using QAbstractHttpServer::makeResponder;

private:
  TWebServer &FOwner;
};

namespace {

using THeader = std::pair<QByteArray, QByteArray>;

// What a connection may send ahead of a complete request: the longest body
// and room for the request line and headers.
constexpr qint64 MaxRequestBytes = WebMaxBody + 16 * 1024;
const char *const PendingKey = "orbaltWebPending";
const char *const RefusedKey = "orbaltWebRefused";
const char *const UpgradedKey = "orbaltWebUpgraded";
// A login of the connection waits for its check.
const char *const LoginKey = "orbaltWebLogin";
const char *const DeadlineName = "orbaltWebDeadline";

// A connection's share of the count, a child of its socket.
class TConnectionTicket : public QObject {
public:
  TConnectionTicket(QTcpSocket *Socket, const std::shared_ptr<TWebConnectionCount> &Count,
                    QHostAddress Peer)
      : QObject(Socket), FCount(Count), FPeer(std::move(Peer)) {}
  ~TConnectionTicket() override {
    const std::shared_ptr<TWebConnectionCount> Count = FCount.lock();
    if (!Count)
      return;
    --Count->Total;
    if (const auto It = Count->PerAddress.find(FPeer); It != Count->PerAddress.end() && --*It <= 0)
      Count->PerAddress.erase(It);
    if (Count->Full && Count->Total < Count->Limit) {
      Count->Full = false;
      if (Count->Listener)
        Count->Listener->resumeAccepting();
    }
  }

private:
  std::weak_ptr<TWebConnectionCount> FCount;
  QHostAddress FPeer;
};

// The headers every answer of the page's API carries beside its own.
constexpr std::pair<const char *, const char *> CommonHeaders[] = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
};

// The HTTP text of a whole answer that ends the connection.
QByteArray ClosingAnswer(const QByteArray &StatusLine, const QByteArray &Body) {
  return "HTTP/1.1 " + StatusLine +
         "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
         QByteArray::number(Body.size()) + "\r\n\r\n" + Body;
}

QTimer *DeadlineOf(QTcpSocket *Socket) {
  return Socket->findChild<QTimer *>(QLatin1String(DeadlineName), Qt::FindDirectChildrenOnly);
}

// A connection past its deadline: one that had sent part of a request is
// told so and closed, one that had sent nothing is dropped; the timer runs
// on, and drops a connection that still has not gone at the next expiry
// (its peer reads nothing).
void Expire(QTcpSocket *Socket) {
  if (Socket->property(UpgradedKey).toBool() || Socket->property(LoginKey).toBool())
    return;
  const bool Partial = Socket->property(PendingKey).toLongLong() > 0;
  if (Socket->state() == QAbstractSocket::ConnectedState && Partial &&
      !Socket->property(RefusedKey).toBool()) {
    Socket->setProperty(RefusedKey, true);
    Socket->write(ClosingAnswer("408 Request Timeout",
                                WebErrorBody(QCoreApplication::translate(
                                    "TWebServer", "The request did not come in time"))));
    Socket->disconnectFromHost();
    if (QTimer *Deadline = DeadlineOf(Socket))
      Deadline->start();
    return;
  }
  Socket->abort();
  Socket->deleteLater();
}

void StopDeadline(QTcpSocket *Socket) {
  if (QTimer *Deadline = DeadlineOf(Socket))
    Deadline->stop();
}

void RestartDeadline(QTcpSocket *Socket) {
  if (QTimer *Deadline = DeadlineOf(Socket))
    Deadline->start();
}

// Ends a connection whose answer (a refusal) has been written: it closes
// once the answer is out and reads nothing more. The HTTP layer hands a
// WebSocket handshake it is told was handled on to its WebSocket server,
// which would read the handshake again from what the layer rolls back to:
// what the connection has sent is consumed first, inside a fresh
// transaction for the layer to roll back to. (Telling the layer the
// handshake was not handled makes it log a warning for each refusal.)
void EndRefused(QTcpSocket *Socket) {
  const bool InTransaction = Socket->isTransactionStarted();
  if (InTransaction)
    Socket->commitTransaction();
  Socket->readAll();
  if (InTransaction)
    Socket->startTransaction();
  Socket->disconnectFromHost();
}

// Counts what a connection sends until its request is complete (Handle
// starts the count anew), and closes it with 413 once that passes
// MaxRequestBytes: the HTTP layer would otherwise keep a body of any size.
// Connected before the HTTP layer's own reader, so it sees each chunk first.
void GuardRequestSize(QTcpSocket *Socket) {
  Socket->setProperty(PendingKey, qint64(0));
  QObject::connect(Socket, &QIODevice::readyRead, Socket, [Socket] {
    if (Socket->property(UpgradedKey).toBool() || Socket->property(RefusedKey).toBool())
      return;
    const qint64 Pending = Socket->property(PendingKey).toLongLong() + Socket->bytesAvailable();
    Socket->setProperty(PendingKey, Pending);
    if (Pending <= MaxRequestBytes)
      return;
    Socket->setProperty(RefusedKey, true);
    const QByteArray Body = WebErrorBody(
        QCoreApplication::translate("TWebServer", "The request is larger than %1 bytes")
            .arg(MaxRequestBytes));
    Socket->write(ClosingAnswer("413 Payload Too Large", Body));
    Socket->disconnectFromHost();
  });
}

QByteArray MethodName(QHttpServerRequest::Method Method) {
  switch (Method) {
  case QHttpServerRequest::Method::Get:
    return "GET";
  case QHttpServerRequest::Method::Head:
    return "HEAD";
  case QHttpServerRequest::Method::Post:
    return "POST";
  case QHttpServerRequest::Method::Put:
    return "PUT";
  case QHttpServerRequest::Method::Delete:
    return "DELETE";
  case QHttpServerRequest::Method::Options:
    return "OPTIONS";
  case QHttpServerRequest::Method::Patch:
    return "PATCH";
  default:
    return "OTHER";
  }
}

QByteArray HeaderOf(const QList<std::pair<QByteArray, QByteArray>> &Headers, const char *Name) {
  for (const auto &[Key, Value] : Headers)
    if (Key.compare(Name, Qt::CaseInsensitive) == 0)
      return Value;
  return {};
}

QByteArray Compact(const QJsonObject &Object) {
  return QJsonDocument(Object).toJson(QJsonDocument::Compact);
}

bool IsLoopback(const QHostAddress &Address) { return Address.isLoopback(); }

// Takes a new connection into the count, guards its size and starts its
// deadline; false when it is past a limit (the caller closes it).
bool Admit(QTcpSocket *Socket, const std::shared_ptr<TWebConnectionCount> &Count) {
  const QHostAddress Peer = Socket->peerAddress();
  const int Mine = Count->PerAddress.value(Peer);
  const bool Room = Count->Total < Count->Limit && Mine < Count->PerAddressLimit;
  if (Room) {
    ++Count->Total;
    Count->PerAddress.insert(Peer, Mine + 1);
  }
  // At the limit the listener stops, also when a connection past it came in
  // the same round of accepting or the HTTP layer turned accepting on again:
  // the rest wait in the system's queue.
  if (Count->Total >= Count->Limit && Count->Listener) {
    // Once the HTTP layer has taken the connection: taking it turns
    // accepting on again.
    Count->Full = true;
    QMetaObject::invokeMethod(
        Count->Listener,
        [Weak = std::weak_ptr<TWebConnectionCount>(Count)] {
          if (const auto Now = Weak.lock(); Now && Now->Full && Now->Listener)
            Now->Listener->pauseAccepting();
        },
        Qt::QueuedConnection);
  }
  if (!Room)
    return false;
  new TConnectionTicket(Socket, Count, Peer);
  GuardRequestSize(Socket);
  auto *Deadline = new QTimer(Socket);
  Deadline->setObjectName(QLatin1String(DeadlineName));
  Deadline->setSingleShot(true);
  Deadline->setInterval(Count->RequestTimeoutMs);
  QObject::connect(Deadline, &QTimer::timeout, Socket, [Socket] { Expire(Socket); });
  Deadline->start();
  return true;
}

// Listeners whose connections are counted and guarded from their start,
// before the HTTP layer connects its reader.
class TGuardedTcpServer : public QTcpServer {
public:
  explicit TGuardedTcpServer(std::shared_ptr<TWebConnectionCount> Count)
      : FCount(std::move(Count)) {}

protected:
  void incomingConnection(qintptr Handle) override {
    auto *Socket = new QTcpSocket(this);
    if (!Socket->setSocketDescriptor(Handle)) {
      delete Socket;
      return;
    }
    if (!Admit(Socket, FCount)) {
      Socket->abort();
      delete Socket;
      return;
    }
    addPendingConnection(Socket);
  }

private:
  std::shared_ptr<TWebConnectionCount> FCount;
};

// The encrypted connection becomes pending only once its handshake is done;
// the handshake counts against the limits and the deadline already.
class TGuardedSslServer : public QSslServer {
public:
  explicit TGuardedSslServer(std::shared_ptr<TWebConnectionCount> Count)
      : FCount(std::move(Count)) {}

protected:
  void incomingConnection(qintptr Handle) override {
    QSslServer::incomingConnection(Handle);
    for (QTcpSocket *Socket : findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly))
      if (!Socket->property(PendingKey).isValid() && !Admit(Socket, FCount)) {
        Socket->setProperty(PendingKey, qint64(0));
        Socket->abort();
        Socket->deleteLater();
      }
  }

private:
  std::shared_ptr<TWebConnectionCount> FCount;
};

// What this process may have open at once, a quarter of it for the web
// page's connections.
int DescriptorShare() {
#ifdef Q_OS_UNIX
  rlimit Limit{};
  if (::getrlimit(RLIMIT_NOFILE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY)
    return static_cast<int>(std::clamp<rlim_t>(Limit.rlim_cur / 4, 1, INT_MAX));
#endif
  return INT_MAX;
}

// The thread that checks passwords, one check at a time; it lives until the
// program ends, so that no server waits for a check when it goes.
QThreadPool &PasswordCheckPool() {
  static QThreadPool *Pool = [] {
    auto *P = new QThreadPool;
    P->setMaxThreadCount(1);
    P->setExpiryTimeout(-1);
    return P;
  }();
  return *Pool;
}

// Gives the calling thread the lowest share of the processor: a flood of
// logins then takes what the rotators' clients leave, and they keep their
// pace. Linux sets the share per thread; elsewhere nothing changes.
void YieldToTheStation() {
#ifdef Q_OS_LINUX
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
#endif
}

const char *ReasonPhrase(int Status) {
  switch (Status) {
  case 200:
    return "OK";
  case 400:
    return "Bad Request";
  case 401:
    return "Unauthorized";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 413:
    return "Payload Too Large";
  case 415:
    return "Unsupported Media Type";
  case 429:
    return "Too Many Requests";
  default:
    return "";
  }
}

} // namespace

TWebServer::TWebServer(TStation &Station, TOptions Options, QObject *Parent)
    : QObject(Parent), FStation(Station), FOptions(std::move(Options)),
      FConnections(std::make_shared<TWebConnectionCount>()) {
  FClock.start();
  FLoginTimer.setSingleShot(true);
  connect(&FLoginTimer, &QTimer::timeout, this, &TWebServer::ServeLogins);
  QFile Page(QStringLiteral(":/orbalt-web/index.html"));
  if (Page.open(QIODevice::ReadOnly))
    FPage = Page.readAll();

  // A change of the rotator list is pushed whole once it has finished.
  FListTimer.setSingleShot(true);
  FListTimer.setInterval(0);
  connect(&FListTimer, &QTimer::timeout, this, &TWebServer::PushAll);
  connect(&FStation, &TStation::RotatorAdded, this, [this] { FListTimer.start(); });
  connect(&FStation, &TStation::RotatorRemoved, this, [this] { FListTimer.start(); });
  connect(&FStation, &TStation::RotatorMoved, this, [this] { FListTimer.start(); });
  // A change of reading is told from 2° on: the arrival tells the last
  // degree of a movement.
  for (auto Signal :
       {&TStation::AzimuthChanged, &TStation::RotatorMoveTargetChanged, &TStation::PresetReached,
        &TStation::RotatorOpened, &TStation::RotatorClosed, &TStation::RotatorChanged,
        &TStation::RotatorLostChanged, &TStation::RotatorTurningChanged})
    connect(&FStation, Signal, this, &TWebServer::PushRotator);
  connect(&FStation, &TStation::RotatorRespondingChanged, this,
          [this](int Index, bool) { PushRotator(Index); });
  connect(&FStation, &TStation::RotatorMoveRefused, this,
          [this](int Index, const QString &) { PushRotator(Index); });
}

TWebServer::~TWebServer() {
  for (const QPointer<QWebSocket> &Client : FClients)
    delete Client.data();
  FClients.clear();
  FHttp.reset();
}

bool TWebServer::Start(QString *Error) {
  const auto Refuse = [Error](const QString &Text) {
    if (Error)
      *Error = Text;
    return false;
  };
  if (!PasswordSet() && !IsLoopback(FOptions.Address))
    return Refuse(QCoreApplication::translate(
                      "TWebServer", "%1 is not a loopback address, and no web password is set "
                                    "(orbalt --web-password, or the network page)")
                      .arg(FOptions.Address.toString()));
  if (FPage.isEmpty())
    return Refuse(
        QCoreApplication::translate("TWebServer", "the page is missing from the program"));

  std::unique_ptr<QTcpServer> Listener;
  const bool WantSsl = !FOptions.CertificateFile.isEmpty() || !FOptions.KeyFile.isEmpty();
  if (WantSsl) {
    if (FOptions.CertificateFile.isEmpty() || FOptions.KeyFile.isEmpty())
      return Refuse(QCoreApplication::translate("TWebServer",
                                                "HTTPS needs both a certificate and a key file"));
    const QList<QSslCertificate> Chain = QSslCertificate::fromPath(FOptions.CertificateFile);
    if (Chain.isEmpty())
      return Refuse(
          QCoreApplication::translate("TWebServer", "no certificate could be read from %1")
              .arg(FOptions.CertificateFile));
    QFile KeyFile(FOptions.KeyFile);
    if (!KeyFile.open(QIODevice::ReadOnly))
      return Refuse(QStringLiteral("%1: %2").arg(FOptions.KeyFile, KeyFile.errorString()));
    const QByteArray KeyPem = KeyFile.readAll();
    QSslKey Key;
    for (QSsl::KeyAlgorithm Algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa})
      if (Key = QSslKey(KeyPem, Algorithm); !Key.isNull())
        break;
    if (Key.isNull())
      return Refuse(
          QCoreApplication::translate("TWebServer", "no private key could be read from %1")
              .arg(FOptions.KeyFile));
    QSslConfiguration Config = QSslConfiguration::defaultConfiguration();
    Config.setLocalCertificateChain(Chain);
    Config.setPrivateKey(Key);
    auto Ssl = std::make_unique<TGuardedSslServer>(FConnections);
    Ssl->setSslConfiguration(Config);
    Listener = std::move(Ssl);
    FSecure = true;
  } else {
    Listener = std::make_unique<TGuardedTcpServer>(FConnections);
  }
  FConnections->Limit = std::max(1, std::min(FOptions.MaxConnections, DescriptorShare()));
  FConnections->PerAddressLimit = std::max(1, FOptions.MaxConnectionsPerAddress);
  FConnections->RequestTimeoutMs = std::max(1, FOptions.RequestTimeoutMs);
  if (!Listener->listen(FOptions.Address, FOptions.Port))
    return Refuse(QStringLiteral("%1 port %2: %3")
                      .arg(FOptions.Address.toString())
                      .arg(FOptions.Port)
                      .arg(Listener->errorString()));
  FConnections->Listener = Listener.get();
  // A listener stopped at the limit of connections is started again by the
  // connection that ends, not by the recovery.
  FRecovery = new TListenerRecovery(
      *Listener, FOptions.AcceptPauseMs,
      [Count = std::weak_ptr<TWebConnectionCount>(FConnections)] {
        const auto Now = Count.lock();
        return Now && !Now->Full;
      });
  FHttp = std::make_unique<TWebHttp>(*this);
  connect(FHttp.get(), &QAbstractHttpServer::newWebSocketConnection, this,
          &TWebServer::AcceptWebSockets);
  FHttp->bind(Listener.release());
  return true;
}

quint16 TWebServer::Port() const {
  if (!FHttp || FHttp->servers().isEmpty())
    return 0;
  return FHttp->servers().first()->serverPort();
}

int TWebServer::ConnectionCount() const { return FConnections->Total; }

int TWebServer::ConnectionLimit() const { return FConnections->Limit; }

int TWebServer::ClientCount() const {
  return static_cast<int>(
      std::count_if(FClients.begin(), FClients.end(), [](const auto &C) { return !C.isNull(); }));
}

QList<QHostAddress> TWebServer::HostAddresses() const {
  const QHostAddress &Address = FOptions.Address;
  if (Address == QHostAddress::Any || Address == QHostAddress::AnyIPv4 ||
      Address == QHostAddress::AnyIPv6)
    return QNetworkInterface::allAddresses();
  QList<QHostAddress> Result{Address};
  if (Address.isLoopback())
    Result << QHostAddress(QHostAddress::LocalHost) << QHostAddress(QHostAddress::LocalHostIPv6);
  return Result;
}

TWebServer::TAnswer TWebServer::Json(const QJsonObject &Object, int Status) {
  TAnswer A;
  A.Status = Status;
  A.Body = Compact(Object);
  return A;
}

TWebServer::TAnswer TWebServer::Fail(const TWebError &Error) {
  TAnswer A;
  A.Status = Error.Status;
  A.Body = WebErrorBody(Error.Text);
  return A;
}

TWebServer::TAnswer TWebServer::Fail(int Status, const QString &Text) {
  return Fail(TWebError{Status, Text});
}

bool TWebServer::Handle(const QHttpServerRequest &Request, QTcpSocket *Socket) {
  // Everything the answer needs is copied: an action may run nested event
  // loops, during which the request and its socket may go.
  const QByteArray Method = MethodName(Request.method());
  const QString Path = Request.url().path();
  const QList<std::pair<QByteArray, QByteArray>> Headers = [&] {
    QList<std::pair<QByteArray, QByteArray>> List;
    for (const auto &H : Request.headers())
      List.append({H.first, H.second});
    return List;
  }();
  const QByteArray Body = Request.body();
  const QHostAddress Peer = Request.remoteAddress();
  const QPointer<QTcpSocket> Guard = Socket;
  // A request refused for its size has been answered already.
  if (Socket->property(RefusedKey).toBool()) {
    EndRefused(Socket);
    return true;
  }
  // A request sent behind a login that waits for its check would be answered
  // out of turn: the connection ends instead.
  if (Socket->property(LoginKey).toBool()) {
    QMetaObject::invokeMethod(
        Socket,
        [Socket] {
          Socket->abort();
          Socket->deleteLater();
        },
        Qt::QueuedConnection);
    return true;
  }
  Socket->setProperty(PendingKey, qint64(0));
  StopDeadline(Socket);

  TAnswer A;
  const bool Upgrade = HeaderOf(Headers, "Upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
  if (!WebHostAllowed(HeaderOf(Headers, "Host"), HostAddresses())) {
    A = Fail(403,
             QCoreApplication::translate("TWebServer", "This server does not serve the host \"%1\"")
                 .arg(QString::fromLatin1(HeaderOf(Headers, "Host"))));
  } else if (Upgrade) {
    // The handshake of /api/events: refused with an HTTP answer, or let
    // through to the upgrade (which checks again, see AcceptWebSockets).
    if (WebRoute(Method, Path).Route != TWebRoute::Events)
      A = Fail(404,
               QCoreApplication::translate("TWebServer", "There is no WebSocket at %1").arg(Path));
    else if (!WebOriginAllowed(HeaderOf(Headers, "Origin"), HeaderOf(Headers, "Host"), FSecure))
      A = Fail(403, QCoreApplication::translate("TWebServer",
                                                "Pages of another origin may not connect"));
    else if (PasswordSet() && !ValidSession(HeaderOf(Headers, "Cookie")))
      A = Fail(401, QCoreApplication::translate("TWebServer", "Log in first"));
    else {
      Socket->setProperty(UpgradedKey, true);
      return true;
    }
  } else {
    A = Answer(Method, Path, Headers, Body, Peer, Socket);
  }
  // Answered later, when the password has been checked.
  if (A.Status == 0)
    return true;
  if (!Guard)
    return true;
  Write(Guard, Request, A, Method == "HEAD");
  if (Upgrade) {
    // A refused handshake ends with its answer.
    Guard->setProperty(RefusedKey, true);
    EndRefused(Guard);
  }
  RestartDeadline(Guard);
  return true;
}

TWebServer::TAnswer TWebServer::Answer(const QByteArray &Method, const QString &Path,
                                       const QList<std::pair<QByteArray, QByteArray>> &Headers,
                                       const QByteArray &Body, const QHostAddress &Peer,
                                       QTcpSocket *Socket) {
  const TWebRequestTarget Target = WebRoute(Method, Path);
  if (Target.Route == TWebRoute::Unknown)
    return Fail(404, QCoreApplication::translate("TWebServer", "There is no %1").arg(Path));
  if (Target.Route == TWebRoute::WrongMethod) {
    TAnswer A = Fail(405, QCoreApplication::translate("TWebServer", "%1 does not take %2")
                              .arg(Path, QString::fromLatin1(Method)));
    A.Headers.append(THeader{"Allow", Target.Posts ? "POST" : "GET, HEAD"});
    return A;
  }
  if (Body.size() > WebMaxBody)
    return Fail(413, QCoreApplication::translate("TWebServer", "The body is larger than %1 bytes")
                         .arg(WebMaxBody));

  const bool Open = Target.Route == TWebRoute::Page || Target.Route == TWebRoute::Login ||
                    Target.Route == TWebRoute::Session;
  const bool Authenticated = !PasswordSet() || ValidSession(HeaderOf(Headers, "Cookie"));
  if (!Open && !Authenticated)
    return Fail(401, QCoreApplication::translate("TWebServer", "Log in first"));

  if (Target.Posts && !WebIsJson(HeaderOf(Headers, "Content-Type")))
    return Fail(415, QCoreApplication::translate("TWebServer",
                                                 "The body must be sent as application/json"));

  switch (Target.Route) {
  case TWebRoute::Page: {
    TAnswer A;
    A.Body = FPage;
    A.ContentType = "text/html; charset=utf-8";
    // The page fetches nothing from elsewhere and may not be framed.
    A.Headers.append(THeader{"Content-Security-Policy",
                             "default-src 'none'; script-src 'unsafe-inline'; style-src "
                             "'unsafe-inline'; connect-src 'self'; img-src data:; "
                             "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"});
    A.Headers.append(THeader{"X-Frame-Options", "DENY"});
    return A;
  }
  case TWebRoute::Session:
    return Json({{QStringLiteral("passwordRequired"), PasswordSet()},
                 {QStringLiteral("authenticated"), Authenticated}});
  case TWebRoute::Events:
    return Fail(400, QCoreApplication::translate("TWebServer", "/api/events is a WebSocket"));
  case TWebRoute::List:
    return Json(AllRotators());
  case TWebRoute::Rotator:
    return RotatorAnswer(Target.Index);
  default:
    break;
  }

  const auto Parsed = WebJsonObject(Body);
  if (const auto *Error = std::get_if<TWebError>(&Parsed))
    return Fail(*Error);
  const QJsonObject &Object = std::get<QJsonObject>(Parsed);
  if (Target.Route == TWebRoute::Login)
    return Login(Object, Peer, Socket);
  if (Target.Route == TWebRoute::Logout) {
    FSessions.remove(WebSessionOf(HeaderOf(Headers, "Cookie")));
    TAnswer A = Json({{QStringLiteral("ok"), true}});
    A.Headers.append(THeader{"Set-Cookie", WebSessionSetCookie({}, FSecure)});
    return A;
  }
  ++FRunning;
  TAnswer A = Act(Target, Object);
  --FRunning;
  return A;
}

TWebServer::TAnswer TWebServer::RotatorAnswer(int Index) {
  const std::optional<TRotatorStatus> Status = FStation.Status(Index);
  if (!Status)
    return Fail(404,
                QCoreApplication::translate("TWebServer", "There is no rotator %1").arg(Index));
  return Json(WebRotatorJson(Index, *Status));
}

TWebServer::TAnswer TWebServer::Act(const TWebRequestTarget &Target, const QJsonObject &Body) {
  const int I = Target.Index;
  // The body is read in full before anything is sent.
  TActResult Result;
  QJsonObject Extra;
  switch (Target.Route) {
  case TWebRoute::Target: {
    const auto Wanted = WebTargetOf(Body);
    if (const auto *Error = std::get_if<TWebError>(&Wanted))
      return Fail(*Error);
    // Both axes at once, the elevation alone (the azimuth stays where it is
    // headed), or the azimuth alone.
    const TWebTarget &To = std::get<TWebTarget>(Wanted);
    if (To.Elevation && To.Azimuth)
      Result = FStation.GoToPosition(I, *To.Azimuth, *To.Elevation, TCommandSource::Web);
    else if (To.Elevation)
      Result = FStation.GoToElevation(I, *To.Elevation, TCommandSource::Web);
    else
      Result = FStation.GoToAzimuth(I, *To.Azimuth, TCommandSource::Web);
    break;
  }
  case TWebRoute::Stop:
    Result = FStation.StopRotator(I);
    break;
  case TWebRoute::Turn: {
    const auto Wanted = WebTurnOf(Body);
    if (const auto *Error = std::get_if<TWebError>(&Wanted))
      return Fail(*Error);
    Result = FStation.TurnRotator(I, std::get<TTurn>(Wanted));
    break;
  }
  case TWebRoute::Home:
    Result = FStation.GoHome(I, TCommandSource::Web);
    break;
  case TWebRoute::TurnTo: {
    const auto Wanted = WebTurnToOf(Body);
    if (const auto *Error = std::get_if<TWebError>(&Wanted))
      return Fail(*Error);
    Result = FStation.Steerable(I);
    if (!Result.Done())
      break;
    const TWebTurnTo &To = std::get<TWebTurnTo>(Wanted);
    const auto Turned = FStation.TurnTo(I, To.Place, To.LongPath, TCommandSource::Web);
    if (const auto *Why = std::get_if<QString>(&Turned))
      return Fail(422, *Why);
    Extra.insert(QStringLiteral("bearing"), std::get<double>(Turned));
    break;
  }
  default:
    return Fail(404, QCoreApplication::translate("TWebServer", "There is no such action"));
  }
  if (!Result.Done())
    return Fail(WebRefusal(Result));
  TAnswer A = RotatorAnswer(I);
  if (!Extra.isEmpty() && A.Status == 200) {
    QJsonObject Object = QJsonDocument::fromJson(A.Body).object();
    for (auto It = Extra.begin(); It != Extra.end(); ++It)
      Object.insert(It.key(), It.value());
    A.Body = Compact(Object);
  }
  return A;
}

TWebServer::TAnswer TWebServer::Login(const QJsonObject &Body, const QHostAddress &Peer,
                                      QTcpSocket *Socket) {
  const auto Password = WebPasswordOf(Body);
  if (const auto *Error = std::get_if<TWebError>(&Password))
    return Fail(*Error);
  if (!PasswordSet()) {
    TAnswer A = Json({{QStringLiteral("ok"), true}});
    A.Headers.append(THeader{"Set-Cookie", WebSessionSetCookie(NewSession(), FSecure)});
    return A;
  }
  const QString Who = Peer.toString();
  // The queue is full: the newcomer takes the place of the last in line if
  // it ranks before it (see ServeLogins), else it is turned away.
  const auto Rank = [this](const TLoginAttempt &A) {
    return std::pair(FFailures.value(A.Who).Count, A.Order);
  };
  TLoginAttempt Attempt{Socket, std::get<QString>(Password), Who, ++FLoginOrder};
  std::erase_if(FLogins, [](const TLoginAttempt &A) { return A.Socket.isNull(); });
  const auto TooMany = [this](qint64 WaitMs) {
    const qint64 Seconds = std::max<qint64>(1, (WaitMs + 999) / 1000);
    TAnswer A = Fail(
        429, QCoreApplication::translate("TWebServer", "Too many logins at once; try again in %1 s")
                 .arg(Seconds));
    A.Headers.append(THeader{"Retry-After", QByteArray::number(Seconds)});
    return A;
  };
  // The wait an address is told to keep before it tries again.
  const auto Retry = [this](const QString &Address) {
    return std::max<qint64>(WaitUntil(Address) - FClock.elapsed(),
                            qint64(FOptions.LoginCheckIntervalMs) * FOptions.MaxWaitingLogins);
  };
  if (static_cast<int>(FLogins.size()) >= std::max(0, FOptions.MaxWaitingLogins)) {
    const auto Last =
        std::max_element(FLogins.begin(), FLogins.end(),
                         [&](const auto &L, const auto &R) { return Rank(L) < Rank(R); });
    if (Last == FLogins.end() || !(Rank(Attempt) < Rank(*Last)))
      return TooMany(Retry(Who));
    const QPointer<QTcpSocket> Bumped = Last->Socket;
    const QString BumpedWho = Last->Who;
    FLogins.erase(Last);
    if (Bumped) {
      Bumped->setProperty(LoginKey, QVariant());
      Bumped->write(HttpAnswer(TooMany(Retry(BumpedWho))));
      RestartDeadline(Bumped);
    }
  }
  Socket->setProperty(LoginKey, true);
  FLogins.push_back(std::move(Attempt));
  ServeLogins();
  return TAnswer{0, {}, {}, {}};
}

qint64 TWebServer::WaitUntil(const QString &Who) const {
  const auto It = FFailures.constFind(Who);
  return It == FFailures.cend() ? 0 : It->Until;
}

// The next check goes to the waiting login whose address has failed least
// (the first come among equals) and whose address's wait is over; one runs
// at a time, and they start LoginCheckIntervalMs apart at least, whatever
// the address.
void TWebServer::ServeLogins() {
  std::erase_if(FLogins, [](const TLoginAttempt &A) { return A.Socket.isNull(); });
  if (FChecking || FLogins.empty())
    return;
  const qint64 Now = FClock.elapsed();
  if (FLastCheckStart >= 0 && Now < FLastCheckStart + FOptions.LoginCheckIntervalMs) {
    FLoginTimer.start(static_cast<int>(FLastCheckStart + FOptions.LoginCheckIntervalMs - Now));
    return;
  }
  auto Next = FLogins.end();
  qint64 Soonest = -1;
  for (auto It = FLogins.begin(); It != FLogins.end(); ++It) {
    const qint64 Until = WaitUntil(It->Who);
    if (Until > Now) {
      Soonest = Soonest < 0 ? Until : std::min(Soonest, Until);
      continue;
    }
    const auto Rank = [this](const TLoginAttempt &A) {
      return std::pair(FFailures.value(A.Who).Count, A.Order);
    };
    if (Next == FLogins.end() || Rank(*It) < Rank(*Next))
      Next = It;
  }
  if (Next == FLogins.end()) {
    FLoginTimer.start(static_cast<int>(std::min<qint64>(Soonest - Now, INT_MAX)));
    return;
  }
  const TLoginAttempt Attempt = std::move(*Next);
  FLogins.erase(Next);
  FChecking = true;
  FLastCheckStart = Now;

  // The check gets copies only; its result comes back through a watcher the
  // server owns, so a server freed meanwhile hears nothing of it.
  auto Promise = std::make_shared<QPromise<bool>>();
  auto *Watcher = new QFutureWatcher<bool>(this);
  connect(Watcher, &QFutureWatcher<bool>::finished, this,
          [this, Watcher, Socket = Attempt.Socket, Who = Attempt.Who] {
            Watcher->deleteLater();
            const QFuture<bool> Future = Watcher->future();
            LoginChecked(Socket, Who, Future.resultCount() > 0 && Future.result());
          });
  Watcher->setFuture(Promise->future());
  Promise->start();
  PasswordCheckPool().start([Promise, Check = FOptions.CheckPassword,
                             Password = Attempt.Password, Hash = FOptions.PasswordHash] {
    YieldToTheStation();
    bool Right = false;
    try {
      Right = Check ? Check(Password, Hash) : CheckWebPassword(Password, Hash);
    } catch (...) {
      Right = false;
    }
    Promise->addResult(Right);
    Promise->finish();
  });
}

void TWebServer::LoginChecked(const QPointer<QTcpSocket> &Socket, const QString &Who, bool Right) {
  FChecking = false;
  TAnswer A;
  if (Right) {
    FFailures.remove(Who);
    A = Json({{QStringLiteral("ok"), true}});
    if (Socket)
      A.Headers.append(THeader{"Set-Cookie", WebSessionSetCookie(NewSession(), FSecure)});
  } else {
    NoteFailure(Who);
    A = Fail(401, QCoreApplication::translate("TWebServer", "Wrong password"));
  }
  if (Socket) {
    Socket->setProperty(LoginKey, QVariant());
    Socket->write(HttpAnswer(A));
    RestartDeadline(Socket);
  }
  ServeLogins();
}

void TWebServer::NoteFailure(const QString &Who) {
  const qint64 Now = FClock.elapsed();
  if (!FFailures.contains(Who) && FFailures.size() >= std::max(1, FOptions.MaxLoginFailures)) {
    // Of a full table, the entry whose wait ended longest ago goes.
    const auto Stalest =
        std::min_element(FFailures.begin(), FFailures.end(),
                         [](const TFailures &L, const TFailures &R) { return L.Until < R.Until; });
    FFailures.erase(Stalest);
  }
  TFailures &F = FFailures[Who];
  F.Count = std::min(F.Count + 1, 30);
  const qint64 Delay =
      std::min<qint64>(qint64(FOptions.LoginDelayMs) << (F.Count - 1), FOptions.MaxLoginDelayMs);
  F.Until = Now + Delay;
}

bool TWebServer::ValidSession(const QByteArray &CookieHeader) {
  const QByteArray Token = WebSessionOf(CookieHeader);
  const auto It = FSessions.find(Token);
  if (Token.isEmpty() || It == FSessions.end())
    return false;
  *It = FClock.elapsed();
  return true;
}

QByteArray TWebServer::NewSession() {
  if (FSessions.size() >= MaxSessions) {
    const auto Oldest = std::min_element(FSessions.begin(), FSessions.end());
    FSessions.erase(Oldest);
  }
  QByteArray Raw(16, '\0');
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(Raw.data()), 4);
  const QByteArray Token = Raw.toHex();
  FSessions.insert(Token, FClock.elapsed());
  return Token;
}

QByteArray TWebServer::HttpAnswer(const TAnswer &Answer) {
  QByteArray Text = "HTTP/1.1 " + QByteArray::number(Answer.Status) + ' ' +
                    ReasonPhrase(Answer.Status) + "\r\nContent-Type: " + Answer.ContentType +
                    "\r\nContent-Length: " + QByteArray::number(Answer.Body.size()) + "\r\n";
  for (const auto &[Key, Value] : CommonHeaders)
    Text += QByteArray(Key) + ": " + Value + "\r\n";
  for (const auto &[Key, Value] : Answer.Headers)
    Text += Key + ": " + Value + "\r\n";
  return Text + "\r\n" + Answer.Body;
}

void TWebServer::Write(QTcpSocket *Socket, const QHttpServerRequest &Request, const TAnswer &Answer,
                       bool Head) {
  QHttpServerResponder Responder = TWebHttp::makeResponder(Request, Socket);
  Responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(Answer.Status));
  Responder.writeHeader("Content-Type", Answer.ContentType);
  Responder.writeHeader("Content-Length", QByteArray::number(Answer.Body.size()));
  for (const auto &[Key, Value] : CommonHeaders)
    Responder.writeHeader(Key, Value);
  for (const auto &[Key, Value] : Answer.Headers)
    Responder.writeHeader(Key, Value);
  Responder.writeBody(Head ? QByteArray() : Answer.Body);
}

// --- WebSocket -----------------------------------------------------------------------

void TWebServer::AcceptWebSockets() {
  while (FHttp && FHttp->hasPendingWebSocketConnections()) {
    QWebSocket *Client = FHttp->nextPendingWebSocketConnection().release();
    Client->setParent(this);
    const QNetworkRequest Request = Client->request();
    const QByteArray Host = Request.rawHeader("Host");
    const auto Refuse = [Client](const QString &Why) {
      Client->close(QWebSocketProtocol::CloseCodePolicyViolated, Why);
      Client->deleteLater();
    };
    if (Client->requestUrl().path() != QLatin1String("/api/events")) {
      Refuse(QCoreApplication::translate("TWebServer", "There is no WebSocket at this path"));
      continue;
    }
    if (!WebHostAllowed(Host, HostAddresses())) {
      Refuse(QCoreApplication::translate("TWebServer", "Wrong host"));
      continue;
    }
    if (!WebOriginAllowed(Client->origin().toLatin1(), Host, FSecure)) {
      Refuse(QCoreApplication::translate("TWebServer", "Wrong origin"));
      continue;
    }
    if (PasswordSet() && !ValidSession(Request.rawHeader("Cookie"))) {
      Refuse(QCoreApplication::translate("TWebServer", "Log in first"));
      continue;
    }
    std::erase_if(FClients, [](const QPointer<QWebSocket> &C) { return C.isNull(); });
    if (static_cast<int>(FClients.size()) >= MaxClients) {
      Refuse(QCoreApplication::translate("TWebServer", "Too many clients"));
      continue;
    }
    FClients.emplace_back(Client);
    connect(Client, &QWebSocket::disconnected, Client, &QObject::deleteLater);
    // Clients only listen; what they send is dropped.
    Send(Client, Compact(AllRotators()));
  }
}

QJsonObject TWebServer::AllRotators() const {
  QJsonArray List;
  for (int I = 0; I < FStation.RotatorCount(); ++I)
    if (const std::optional<TRotatorStatus> Status = FStation.Status(I))
      List.append(WebRotatorJson(I, *Status));
  return {{QStringLiteral("rotators"), List}};
}

void TWebServer::Send(QWebSocket *Client, const QByteArray &Message) {
  if (Client->bytesToWrite() > MaxUnsentBytes) {
    Client->abort();
    Client->deleteLater();
    return;
  }
  Client->sendTextMessage(QString::fromUtf8(Message));
}

void TWebServer::PushRotator(int Index) {
  const std::optional<TRotatorStatus> Status = FStation.Status(Index);
  if (!Status)
    return;
  const QJsonObject Object = WebRotatorJson(Index, *Status);
  if (FPushed.size() <= Index)
    FPushed.resize(Index + 1);
  if (FPushed[Index] == Object)
    return;
  FPushed[Index] = Object;
  const QByteArray Message = Compact(Object);
  for (const QPointer<QWebSocket> &Client : FClients)
    if (Client)
      Send(Client, Message);
}

void TWebServer::PushAll() {
  FPushed.clear();
  const QByteArray Message = Compact(AllRotators());
  for (const QPointer<QWebSocket> &Client : FClients)
    if (Client)
      Send(Client, Message);
}
