#pragma once
// The web page's server: one HTTP(S) listener that serves the page, the
// JSON interface of remote/WebApi.h on the station's rotators and the
// WebSocket /api/events, which pushes a rotator's state whenever the
// station reports a change of it (no polling).
//
// Every action goes through the station's command surface (TurnTo through
// the station), so the page obeys every rule the window obeys; a refusal
// answers the surface's reason as {"error": ...} with a fitting 4xx status.
//
// What every request passes first, in this order: its Host header names the
// server (DNS rebinding), the path and method exist (404, 405), a body fits
// WebMaxBody (413; a connection that sends more than a few kB without
// completing a request is cut off with 413 as the bytes come), the session
// when a password is set (401), then for a request that changes something
// the Content-Type is JSON (415) and the body a JSON object of the right
// fields (400). Nothing that fails a check
// reaches a serial line. The WebSocket checks the Host, its Origin and the
// session, and is answered 404, 403 or 401 otherwise.
//
// Invariants:
// - Without a password it listens on a loopback address only: Start refuses
//   any other address.
// - At most MaxConnections connections are open at once, never more than a
//   quarter of the descriptors the process may open (the rest stays for the
//   rotctld servers, D-Bus and the serial lines), and at most
//   MaxConnectionsPerAddress from one address: a connection past the limit
//   of its address is closed as soon as it is accepted, and while the
//   overall limit is reached the listener accepts none (they wait in the
//   system's queue). A connection that has not completed
//   its request within RequestTimeoutMs of its start or of its last answer
//   is closed (408 when it had sent part of one); an upgraded WebSocket is
//   exempt but counts against the limits. When the process has no
//   descriptor left, accepting pauses for AcceptPauseMs instead of retrying.
// - The password is known only as its salted hash. Checking it takes long
//   (key derivation), so it runs on a worker thread and the login is
//   answered when it is done. One check runs at a time, at most one starts
//   per LoginCheckIntervalMs over all addresses together, and at most
//   MaxWaitingLogins wait for their turn (429 past that, unless the newcomer
//   ranks before the last in line). A login that fails makes the next
//   attempt from that address wait (1 s, doubling up to a minute) before it
//   is checked, so guessing is slow, but the right password still logs in
//   once the wait is over; the failures of at most MaxLoginFailures
//   addresses are kept, and a new one replaces the one whose wait ended
//   longest ago.
// - Sessions are random 128-bit tokens in an HttpOnly, SameSite=Strict
//   cookie, kept in memory only: a restart of the program asks again.
// - A WebSocket client that leaves more than MaxUnsentBytes unread is
//   dropped; a state equal to the last one pushed for that rotator is not
//   pushed again.
//
// Everything runs on the main thread but the password's check, which gets
// copies of the password and the hash and reports back through an object
// the server owns: a server freed meanwhile is never called. An action may
// run command lists whose WAIT items process events: other requests are
// served meanwhile, the socket of the waiting request may go (its answer is
// then dropped), and Busy tells the owner not to free the server under it.

#include "remote/ListenerRecovery.h"
#include "remote/WebApi.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QHttpServerRequest;
class QTcpServer;
class QTcpSocket;
class QWebSocket;
class TStation;
class TWebHttp;
struct TWebConnectionCount;

class TWebServer : public QObject {
  Q_OBJECT
public:
  struct TOptions {
    QHostAddress Address = QHostAddress(QHostAddress::LocalHost);
    // 0: any free port.
    quint16 Port = 0;
    // The password's hash (remote/WebPassword.h); empty for none.
    QString PasswordHash;
    // PEM files; both set for HTTPS.
    QString CertificateFile;
    QString KeyFile;
    // The wait after the first failed login; it doubles with each further
    // failure from the same address, up to MaxLoginDelayMs.
    int LoginDelayMs = 1000;
    int MaxLoginDelayMs = 60 * 1000;
    // Connections open at once, overall and from one address.
    int MaxConnections = 256;
    int MaxConnectionsPerAddress = 32;
    // The time a connection has for each request.
    int RequestTimeoutMs = 10 * 1000;
    // The pause of accepting when the process is out of descriptors.
    int AcceptPauseMs = 1000;
    // The least time between the starts of two password checks.
    int LoginCheckIntervalMs = 250;
    // Logins that may wait for their check.
    int MaxWaitingLogins = 32;
    // Addresses whose failed logins are remembered.
    int MaxLoginFailures = 1000;
    // Checks a password against the hash, on a worker thread; empty for
    // CheckWebPassword.
    std::function<bool(const QString &Password, const QString &Hash)> CheckPassword;
  };

  // At most this many WebSocket clients at once; further ones are closed.
  static constexpr int MaxClients = 100;
  // A client with more than this unsent is dropped.
  static constexpr qint64 MaxUnsentBytes = 256 * 1024;
  // At most this many sessions; a new one replaces the one unused longest.
  static constexpr int MaxSessions = 64;

  // Nothing listens until Start.
  TWebServer(TStation &Station, TOptions Options, QObject *Parent = nullptr);
  ~TWebServer() override;

  // Starts listening; false with the reason in Error.
  bool Start(QString *Error);
  // The port listened on; 0 while not listening.
  quint16 Port() const;
  bool Secure() const { return FSecure; }
  // WebSocket clients connected and accepted.
  int ClientCount() const;
  // An action is in progress (it may wait in a nested event loop).
  bool Busy() const { return FRunning > 0; }
  // Connections open now (WebSockets included), and the most there may be.
  int ConnectionCount() const;
  int ConnectionLimit() const;
  // Accepting pauses because the process ran out of descriptors.
  bool AcceptPaused() const { return FRecovery && FRecovery->Paused(); }
  // Logins waiting for their check, and whether a check runs now.
  int WaitingLogins() const { return static_cast<int>(FLogins.size()); }
  bool CheckingLogin() const { return FChecking; }

  // Called by the HTTP layer for each complete request: answers it, and
  // ends a refused WebSocket handshake after answering it. Always true, so
  // that the HTTP layer takes every request as handled.
  bool Handle(const QHttpServerRequest &Request, QTcpSocket *Socket);

private:
  struct TAnswer {
    int Status = 200;
    QByteArray Body;
    QByteArray ContentType = "application/json";
    QList<std::pair<QByteArray, QByteArray>> Headers;
  };
  static TAnswer Json(const QJsonObject &Object, int Status = 200);
  static TAnswer Fail(const TWebError &Error);
  static TAnswer Fail(int Status, const QString &Text);

  // The answer to a request that passed the Host check.
  TAnswer Answer(const QByteArray &Method, const QString &Path,
                 const QList<std::pair<QByteArray, QByteArray>> &Headers, const QByteArray &Body,
                 const QHostAddress &Peer, QTcpSocket *Socket);
  TAnswer Act(const TWebRequestTarget &Target, const QJsonObject &Body);
  // Queues the login for its check (Status 0: answered later on Socket), or
  // answers it now.
  TAnswer Login(const QJsonObject &Body, const QHostAddress &Peer, QTcpSocket *Socket);
  // Starts the next check that may start, or the timer for when one may.
  void ServeLogins();
  void LoginChecked(const QPointer<QTcpSocket> &Socket, const QString &Who, bool Right);
  void NoteFailure(const QString &Who);
  qint64 WaitUntil(const QString &Who) const;
  TAnswer RotatorAnswer(int Index);
  void Write(QTcpSocket *Socket, const QHttpServerRequest &Request, const TAnswer &Answer,
             bool Head);
  // The whole HTTP text of Answer, for an answer written after its request
  // was handled.
  static QByteArray HttpAnswer(const TAnswer &Answer);

  bool PasswordSet() const { return !FOptions.PasswordHash.isEmpty(); }
  // The session named in Cookie is known (and is used now).
  bool ValidSession(const QByteArray &CookieHeader);
  QByteArray NewSession();
  // The addresses a Host header may name.
  QList<QHostAddress> HostAddresses() const;

  void AcceptWebSockets();
  void PushRotator(int Index);
  void PushAll();
  void Send(QWebSocket *Client, const QByteArray &Message);
  QJsonObject AllRotators() const;

  TStation &FStation;
  TOptions FOptions;
  std::unique_ptr<TWebHttp> FHttp;
  bool FSecure = false;
  int FRunning = 0;
  QByteArray FPage;
  // Session token and when it was last used.
  QHash<QByteArray, qint64> FSessions;
  QElapsedTimer FClock;
  struct TFailures {
    int Count = 0;
    qint64 Until = 0; // on FClock
  };
  QHash<QString, TFailures> FFailures;
  struct TLoginAttempt {
    QPointer<QTcpSocket> Socket;
    QString Password;
    QString Who;
    quint64 Order = 0;
  };
  // Logins waiting for their check, in no order (see ServeLogins).
  std::vector<TLoginAttempt> FLogins;
  quint64 FLoginOrder = 0;
  bool FChecking = false;
  qint64 FLastCheckStart = -1; // on FClock; -1 before the first
  QTimer FLoginTimer;
  // Shared with every connection, which may outlive the server.
  std::shared_ptr<TWebConnectionCount> FConnections;
  QPointer<TListenerRecovery> FRecovery;
  std::vector<QPointer<QWebSocket>> FClients;
  // The last state pushed for each rotator.
  QList<QJsonObject> FPushed;
  QTimer FListTimer;
};
