// The web server on a station whose rotators hang on emulated controllers:
// every endpoint and every refusal over raw HTTP (what reaches the line, and
// that nothing does for a refused request), the password, the session and
// the slowed logins, the WebSocket's pushes and its checks, and the
// switches and settings that start it.

#include "remote/WebServer.h"
#include "WebTestSupport.h"
#include "common/DescriptorLimit.h"
#include "common/EmulatorLog.h"
#include "common/RecordingUiServices.h"
#include "remote/StationNetwork.h"
#include "remote/WebPassword.h"
#include "settings/NetworkSettings.h"
#include "station/Station.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace web_test;
using rotctld_test::Received;
using rotctld_test::WaitForReceived;

namespace {

class WebServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Gs232Emulator::Options Fast;
    Fast.timeScale = 20; // a move ends within seconds
    Tower = std::make_unique<Gs232Emulator>(Fast);
    Mast = std::make_unique<Gs232Emulator>();
    ASSERT_TRUE(Tower->start());
    ASSERT_TRUE(Mast->start());
    // Tower opens at start, Mast stays closed, Spare is switched off.
    QFile File(Dir.filePath(QStringLiteral("orbalt.xml")));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>"
                   "<Station><Locator Type=\"10\">JO62qm</Locator></Station><Rotators>"
                   "<Rotator_0><Title Type=\"10\">Tower</Title><Enable Type=\"2\">-1</Enable>"
                   "<AutoActive Type=\"2\">-1</AutoActive><Port Type=\"10\">%1</Port>"
                   "<CenterPosition Type=\"9\">1</CenterPosition>"
                   // No tracking limits: every go-to is followed onto the line.
                   "<DeadBand Type=\"9\">0</DeadBand><MinInterval Type=\"9\">0</MinInterval>"
                   "</Rotator_0>"
                   "<Rotator_1><Title Type=\"10\">Mast</Title><Enable Type=\"2\">-1</Enable>"
                   "<AutoActive Type=\"2\">0</AutoActive><Port Type=\"10\">%2</Port></Rotator_1>"
                   "<Rotator_2><Title Type=\"10\">Spare</Title><Enable Type=\"2\">0</Enable>"
                   "</Rotator_2></Rotators></root>\n")
                   .arg(Tower->devicePath(), Mast->devicePath())
                   .toUtf8());
    File.close();
    Station = std::make_unique<TStation>(File.fileName());
    Station->Load();
    Station->Start();
    ASSERT_EQ(Station->RotatorCount(), 3);
    ASSERT_TRUE(Station->Status(0)->Open);
    ASSERT_TRUE(WaitForOpening(*Tower, rotctld_test::kWaitMs));
  }

  void TearDown() override {
    Web.reset();
    Station.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Tower->stop();
    Mast->stop();
  }

  quint16 Serve(TWebServer::TOptions Options = {}) {
    Web = std::make_unique<TWebServer>(*Station, Options);
    QString Error;
    EXPECT_TRUE(Web->Start(&Error)) << Error.toStdString();
    return Web->Port();
  }

  // What Tower's line got since the last call, without the polls, once
  // commands starting with each of Expected have come: a marker sent
  // through the station then arrives after everything sent before it.
  QStringList TowerGot(const QStringList &Expected = {}) {
    WaitFor([&] {
      const QStringList Got = Received(*Tower);
      return std::all_of(Expected.begin(), Expected.end(), [&](const QString &E) {
        return std::any_of(Got.begin(), Got.end(),
                           [&](const QString &G) { return G.startsWith(E); });
      });
    });
    const QString Marker = QStringLiteral("I0");
    const qsizetype Before = Received(*Tower).count(Marker);
    EXPECT_TRUE(Station->SendCommands(0, Marker).Done());
    EXPECT_TRUE(WaitFor([&] { return Received(*Tower).count(Marker) > Before; }));
    const QStringList All = Received(*Tower);
    const qsizetype Last = All.lastIndexOf(Marker);
    QStringList Out = All.mid(Seen, Last - Seen);
    Seen = Last + 1;
    // The controller may log a marker twice: markers are no commands.
    Out.removeAll(Marker);
    return Out;
  }

  // How much of Tower's log TowerGot has returned.
  qsizetype Seen = 0;
  TScopedRecordingUi Ui;
  QTemporaryDir Dir;
  std::unique_ptr<Gs232Emulator> Tower;
  std::unique_ptr<Gs232Emulator> Mast;
  std::unique_ptr<TStation> Station;
  std::unique_ptr<TWebServer> Web;
};

// A WebSocket client of /api/events with the messages it got.
struct TEvents {
  explicit TEvents(quint16 Port, const QByteArray &Origin = {}, const QByteArray &Cookie = {})
      : Socket(QString::fromLatin1(Origin)) {
    QObject::connect(&Socket, &QWebSocket::textMessageReceived, [this](const QString &Text) {
      Messages << QJsonDocument::fromJson(Text.toUtf8()).object();
    });
    QObject::connect(&Socket, &QWebSocket::disconnected, [this] { Closed = true; });
    QNetworkRequest Request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(Port)));
    if (!Cookie.isEmpty())
      Request.setRawHeader("Cookie", Cookie);
    Socket.open(Request);
  }
  // The newest state pushed for rotator Index that satisfies Test.
  bool WaitForRotator(int Index, const std::function<bool(const QJsonObject &)> &Test) {
    return WaitFor([&] {
      for (const QJsonObject &M : Messages)
        if (M.value(QStringLiteral("index")).toInt(-1) == Index && Test(M))
          return true;
      return false;
    });
  }
  QWebSocket Socket;
  QList<QJsonObject> Messages;
  bool Closed = false;
};

TEST_F(WebServerTest, EveryEndpointAndRefusalThroughTheSurface) {
  const quint16 Port = Serve();
  TowerGot();
  const auto WithType = [](THttpRequest R, const QByteArray &Type) {
    R.ContentType = Type;
    return R;
  };
  const auto WithHost = [](THttpRequest R, const QByteArray &Host) {
    R.Host = Host;
    return R;
  };
  THttpRequest Put = Get("/api/rotators/0");
  Put.Method = "PUT";
  struct TCase {
    const char *Name;
    THttpRequest Request;
    int Status;
    // A part of the error's text; empty for a success.
    QString Error;
    // The first letter of each command Tower's line gets.
    QStringList Line;
  } Cases[] = {
      {"target", Post("/api/rotators/0/target", "{\"azimuth\": 90}"), 200, {}, {"M090"}},
      {"stop", Post("/api/rotators/0/stop", "{}"), 200, {}, {"S"}},
      {"turn cw", Post("/api/rotators/0/turn", "{\"direction\":\"cw\"}"), 200, {}, {"R"}},
      {"turn ccw", Post("/api/rotators/0/turn", "{\"direction\":\"ccw\"}"), 200, {}, {"L"}},
      {"stop, empty body", Post("/api/rotators/0/stop", ""), 200, {}, {"S"}},
      {"home", Post("/api/rotators/0/home", "{}"), 200, {}, {"M"}},
      {"turn-to", Post("/api/rotators/0/turn-to", "{\"place\":\"FN31pr\"}"), 200, {}, {"M"}},
      // Refusals of the surface, with its reasons.
      {"beyond the travel",
       Post("/api/rotators/0/target", "{\"azimuth\": 400}"),
       422,
       "Value exceeds the range (0 to 360)",
       {}},
      {"closed", Post("/api/rotators/1/target", "{\"azimuth\": 90}"), 409, "Mast is not open", {}},
      {"switched off", Post("/api/rotators/2/stop", "{}"), 409, "Spare is not enabled", {}},
      {"no such rotator", Post("/api/rotators/5/stop", "{}"), 404, "There is no rotator 5", {}},
      {"no such rotator to read", Get("/api/rotators/5"), 404, "There is no rotator 5", {}},
      {"unknown place", Post("/api/rotators/0/turn-to", "{\"place\":\"ZZ\"}"), 422, "", {}},
      // Requests that never reach the surface.
      {"plain text",
       WithType(Post("/api/rotators/0/stop", "{}"), "text/plain"),
       415,
       "application/json",
       {}},
      {"form",
       WithType(Post("/api/rotators/0/target", "azimuth=90"), "application/x-www-form-urlencoded"),
       415,
       "application/json",
       {}},
      {"malformed", Post("/api/rotators/0/target", "{\"azimuth\": 9"), 400, "not JSON", {}},
      {"wrong field",
       Post("/api/rotators/0/turn", "{\"direction\":\"left\"}"),
       400,
       "direction",
       {}},
      // Tower turns in azimuth only: the elevation is refused, not dropped.
      {"elevation of an azimuth rotator",
       Post("/api/rotators/0/target", "{\"azimuth\": 90, \"elevation\": 10}"),
       422,
       "Tower has no elevation axis",
       {}},
      {"up on an azimuth rotator",
       Post("/api/rotators/0/turn", "{\"direction\":\"up\"}"),
       422,
       "Tower has no elevation axis",
       {}},
      {"oversized", Post("/api/rotators/0/stop", QByteArray(5000, ' ')), 413, "larger", {}},
      {"method", Put, 405, "does not take PUT", {}},
      {"path", Get("/api/nothing"), 404, "There is no /api/nothing", {}},
      {"foreign host",
       WithHost(Post("/api/rotators/0/stop", "{}"), "evil.example:8080"),
       403,
       "evil.example",
       {}},
      {"no host", WithHost(Post("/api/rotators/0/stop", "{}"), QByteArray()), 403, "", {}},
      {"websocket path as plain GET", Get("/api/events"), 400, "WebSocket", {}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const THttpAnswer A = Exchange(Port, C.Request);
    EXPECT_EQ(A.Status, C.Status) << A.Body.toStdString();
    EXPECT_EQ(A.Header("Content-Type"), "application/json");
    if (C.Status == 200) {
      EXPECT_EQ(A.Json().value(QStringLiteral("index")).toInt(-1),
                C.Request.Path.split('/').value(3).toInt());
    } else {
      EXPECT_FALSE(A.Error().isEmpty()) << A.Body.toStdString();
      EXPECT_TRUE(A.Error().contains(C.Error)) << A.Error().toStdString();
    }
    QStringList Got = TowerGot(C.Line);
    for (QString &Command : Got)
      if (!C.Line.isEmpty() && C.Line.value(0).size() == 1)
        Command = Command.left(1);
    EXPECT_EQ(Got, C.Line);
  }
  // Nothing ever reached the closed rotator's line.
  EXPECT_TRUE(Received(*Mast).isEmpty()) << Received(*Mast).join(u',').toStdString();
}

// A 450° rotator takes targets in its overlap, up to the end of its travel;
// the state tells the page how far it reaches.
TEST_F(WebServerTest, TargetsReachTheOverlapOfA450DegreeRotator) {
  const quint16 Port = Serve();
  const qsizetype Opens = Received(*Tower).count(QStringLiteral("I0"));
  TRotatorSettings Settings = Station->RotatorSettings(0);
  Settings.AzimuthAngle = az450;
  Station->ApplyRotatorSettings(0, Settings);
  // Opened again with the new range: its opening ends with I0.
  ASSERT_TRUE(WaitFor([&] { return Received(*Tower).count(QStringLiteral("I0")) > Opens; }))
      << Received(*Tower).join(u',').toStdString();
  TowerGot();
  EXPECT_EQ(
      Exchange(Port, Get("/api/rotators/0")).Json().value(QStringLiteral("maxAzimuth")).toInt(),
      450);
  const struct {
    int Azimuth;
    int Status;
    QStringList Line;
  } Cases[] = {
      {405, 200, {"M405"}},
      {360, 200, {"M360"}},
      {450, 200, {"M450"}},
      {451, 422, {}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Azimuth);
    const THttpAnswer A =
        Exchange(Port, Post("/api/rotators/0/target",
                            QStringLiteral("{\"azimuth\": %1}").arg(C.Azimuth).toUtf8()));
    EXPECT_EQ(A.Status, C.Status) << A.Body.toStdString();
    if (C.Status != 200) {
      EXPECT_TRUE(A.Error().contains("(0 to 450)")) << A.Error().toStdString();
    }
    EXPECT_EQ(TowerGot(C.Line).filter(QRegularExpression("^M")).join(u','), C.Line.join(u','));
  }
}

TEST_F(WebServerTest, AnEndlessBodyIsCutOffNotKept) {
  const QString Certificate = QStringLiteral(ORBALT_WEB_TEST_DIR "/test-cert.pem");
  for (const bool Secure : {false, true}) {
    SCOPED_TRACE(Secure ? "https" : "http");
    TWebServer::TOptions Options;
    if (Secure) {
      Options.CertificateFile = Certificate;
      Options.KeyFile = QStringLiteral(ORBALT_WEB_TEST_DIR "/test-key.pem");
    }
    const quint16 Port = Serve(Options);
    TowerGot();
    QSslSocket Socket;
    if (Secure) {
      QSslConfiguration Config = Socket.sslConfiguration();
      Config.setCaCertificates(QSslCertificate::fromPath(Certificate));
      Socket.setSslConfiguration(Config);
      Socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), Port);
      ASSERT_TRUE(WaitFor([&] { return Socket.isEncrypted(); }));
    } else {
      Socket.connectToHost(QHostAddress(QHostAddress::LocalHost), Port);
      ASSERT_TRUE(WaitFor([&] { return Socket.state() == QAbstractSocket::ConnectedState; }));
    }
    Socket.write("POST /api/rotators/0/stop HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "Content-Type: application/json\r\nContent-Length: 100000000\r\n\r\n");
    // The server ends the connection long before the announced body is in.
    const QByteArray Chunk(64 * 1024, ' ');
    int Sent = 0;
    EXPECT_TRUE(WaitFor([&] {
      if (Socket.bytesToWrite() == 0 && Sent < 100) {
        Socket.write(Chunk);
        ++Sent;
      }
      return Socket.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_LT(Sent, 100);
    EXPECT_TRUE(TowerGot().isEmpty());
    // Other connections are served as before.
    EXPECT_EQ(Exchange(Port, Get("/api/rotators/0"), Secure, QSslCertificate::fromPath(Certificate))
                  .Status,
              200);
  }
}

TEST_F(WebServerTest, ReadsGiveEveryRotatorsStateAndThePage) {
  const quint16 Port = Serve();
  const THttpAnswer List = Exchange(Port, Get("/api/rotators"));
  ASSERT_EQ(List.Status, 200);
  const QJsonArray Rotators = List.Json().value(QStringLiteral("rotators")).toArray();
  ASSERT_EQ(Rotators.size(), 3);
  const QJsonObject Tower = Rotators[0].toObject();
  EXPECT_EQ(Tower.value(QStringLiteral("title")).toString(), "Tower");
  EXPECT_TRUE(Tower.value(QStringLiteral("open")).toBool());
  EXPECT_TRUE(Tower.value(QStringLiteral("enabled")).toBool());
  EXPECT_TRUE(Tower.value(QStringLiteral("target")).isNull());
  EXPECT_TRUE(Tower.value(QStringLiteral("azimuth")).isDouble());
  EXPECT_FALSE(Rotators[1].toObject().value(QStringLiteral("open")).toBool());
  EXPECT_FALSE(Rotators[2].toObject().value(QStringLiteral("enabled")).toBool());
  EXPECT_EQ(Exchange(Port, Get("/api/rotators/1")).Json().value(QStringLiteral("title")), "Mast");

  const THttpAnswer Page = Exchange(Port, Get("/"));
  EXPECT_EQ(Page.Status, 200);
  EXPECT_TRUE(Page.Header("Content-Type").startsWith("text/html"));
  EXPECT_TRUE(Page.Body.contains("<html")) << Page.Body.left(200).toStdString();
  EXPECT_TRUE(Page.Header("Content-Security-Policy").contains("default-src 'none'"));
}

TEST_F(WebServerTest, APasswordGuardsEverythingButThePageAndTheLogin) {
  TWebServer::TOptions Options;
  Options.PasswordHash = HashWebPassword(QStringLiteral("hunter22"));
  Options.LoginDelayMs = 0;
  const quint16 Port = Serve(Options);
  TowerGot();

  EXPECT_EQ(Exchange(Port, Get("/")).Status, 200);
  EXPECT_EQ(Exchange(Port, Get("/api/session")).Json().value(QStringLiteral("authenticated")),
            false);
  for (const THttpRequest &R :
       {Get("/api/rotators"), Get("/api/rotators/0"), Post("/api/rotators/0/stop", "{}"),
        Post("/api/rotators/0/target", "{\"azimuth\": 90}", "orbalt_session=guessed")})
    EXPECT_EQ(Exchange(Port, R).Status, 401) << R.Path.toStdString();
  EXPECT_EQ(Exchange(Port, Post("/api/login", "{\"password\":\"hunter2\"}")).Status, 401);

  const THttpAnswer Login = Exchange(Port, Post("/api/login", "{\"password\":\"hunter22\"}"));
  ASSERT_EQ(Login.Status, 200) << Login.Body.toStdString();
  const QByteArray SetCookie = Login.Header("Set-Cookie");
  EXPECT_TRUE(SetCookie.contains("HttpOnly")) << SetCookie.toStdString();
  EXPECT_TRUE(SetCookie.contains("SameSite=Strict")) << SetCookie.toStdString();
  const QByteArray Cookie = SetCookie.split(';').first();
  EXPECT_EQ(Exchange(Port, Get("/api/rotators", Cookie)).Status, 200);
  EXPECT_EQ(Exchange(Port, Post("/api/rotators/0/target", "{\"azimuth\": 90}", Cookie)).Status,
            200);
  EXPECT_EQ(TowerGot({"M090"}), QStringList{"M090"});

  EXPECT_EQ(Exchange(Port, Post("/api/logout", "{}", Cookie)).Status, 200);
  EXPECT_EQ(Exchange(Port, Get("/api/rotators", Cookie)).Status, 401);
  EXPECT_TRUE(TowerGot().isEmpty());
}

// A failed login delays the next one from its address, but does not refuse
// it: the right password logs in once the wait is over. Only when too many
// logins wait at once is one turned away, the one of the address that has
// failed most.
TEST_F(WebServerTest, AFailedLoginDelaysTheNextButTheRightPasswordStillLogsIn) {
  TWebServer::TOptions Options;
  Options.PasswordHash = HashWebPassword(QStringLiteral("hunter22"));
  Options.LoginDelayMs = 1500;
  Options.LoginCheckIntervalMs = 0;
  const quint16 Port = Serve(Options);
  QElapsedTimer Clock;
  Clock.start();
  EXPECT_EQ(Exchange(Port, Post("/api/login", "{\"password\":\"wrong\"}")).Status, 401);
  const THttpAnswer Next = Exchange(Port, Post("/api/login", "{\"password\":\"hunter22\"}"));
  EXPECT_EQ(Next.Status, 200) << Next.Body.toStdString();
  EXPECT_FALSE(Next.Header("Set-Cookie").isEmpty());
  EXPECT_GE(Clock.elapsed(), Options.LoginDelayMs);
}

TEST_F(WebServerTest, OnlyTheLoginsThatRankLastAreTurnedAwayWhenTooManyWait) {
  TWebServer::TOptions Options;
  Options.PasswordHash = QStringLiteral("hash");
  Options.CheckPassword = [](const QString &Password, const QString &) {
    return Password == QLatin1String("right");
  };
  Options.LoginDelayMs = 10 * 60 * 1000; // longer than the test can take
  Options.LoginCheckIntervalMs = 0;
  Options.MaxWaitingLogins = 1;
  const quint16 Port = Serve(Options);
  const QHostAddress Owner(QStringLiteral("127.0.0.1"));
  const QHostAddress Other(QStringLiteral("127.0.0.2"));
  const auto Login = [](const QByteArray &Password, const QHostAddress &From) {
    THttpRequest R = Post("/api/login", "{\"password\":\"" + Password + "\"}");
    R.From = From;
    return R;
  };
  EXPECT_EQ(Exchange(Port, Login("wrong", Owner)).Status, 401);
  // The owner's address waits; its attempt is kept, not refused.
  const auto Waiting = Connect(Port, Owner);
  Send(*Waiting, Login("right", Owner));
  ASSERT_TRUE(WaitFor([&] { return Web->WaitingLogins() == 1; }));
  // A further one from the same address ranks after it: turned away.
  const THttpAnswer Again = Exchange(Port, Login("right", Owner));
  EXPECT_EQ(Again.Status, 429);
  EXPECT_FALSE(Again.Header("Retry-After").isEmpty());
  EXPECT_TRUE(Again.Header("Set-Cookie").isEmpty());
  // An address without failures ranks first: it is checked, and the waiting
  // one makes room for it.
  const THttpAnswer Fresh = Exchange(Port, Login("right", Other));
  EXPECT_EQ(Fresh.Status, 200) << Fresh.Body.toStdString();
  EXPECT_EQ(ReadAnswer(*Waiting).Status, 429);
  EXPECT_EQ(Web->WaitingLogins(), 0);
}

// The failures of at most MaxLoginFailures addresses are kept: a new one
// pushes out the one whose wait ended first, and the recent ones keep
// theirs.
TEST_F(WebServerTest, TheTableOfFailuresIsBoundedAndKeepsTheRecentOnes) {
  TWebServer::TOptions Options;
  Options.PasswordHash = QStringLiteral("hash");
  Options.CheckPassword = [](const QString &Password, const QString &) {
    return Password == QLatin1String("right");
  };
  Options.LoginDelayMs = 10 * 60 * 1000;
  Options.LoginCheckIntervalMs = 0;
  Options.MaxLoginFailures = 3;
  const quint16 Port = Serve(Options);
  const auto Address = [](int N) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(N)); };
  const auto Login = [](const QByteArray &Password, const QHostAddress &From) {
    THttpRequest R = Post("/api/login", "{\"password\":\"" + Password + "\"}");
    R.From = From;
    return R;
  };
  for (int N = 1; N <= 5; ++N)
    ASSERT_EQ(Exchange(Port, Login("wrong", Address(N))).Status, 401) << N;

  // The three latest still wait; their logins are kept for later.
  std::vector<std::unique_ptr<QTcpSocket>> Kept;
  for (int N = 3; N <= 5; ++N) {
    Kept.push_back(Connect(Port, Address(N)));
    Send(*Kept.back(), Login("right", Address(N)));
  }
  ASSERT_TRUE(WaitFor([&] { return Web->WaitingLogins() == 3; }));
  // The two oldest were forgotten: checked at once.
  for (int N = 1; N <= 2; ++N)
    EXPECT_EQ(Exchange(Port, Login("right", Address(N))).Status, 200) << N;
  EXPECT_EQ(Web->WaitingLogins(), 3);
}

// The password is checked on a worker thread: while a check runs, other
// requests are served; one check runs at a time; a connection or a server
// that goes meanwhile gets nothing.
TEST_F(WebServerTest, APasswordCheckLeavesTheMainThreadFree) {
  QSemaphore Release;
  std::atomic<int> Entered = 0;
  std::atomic<int> Left = 0;
  TWebServer::TOptions Options;
  Options.PasswordHash = QStringLiteral("hash");
  Options.CheckPassword = [&](const QString &Password, const QString &) {
    ++Entered;
    // Bounded, so that a check on the main thread fails the test instead
    // of hanging it.
    Release.tryAcquire(1, 30 * 1000);
    ++Left;
    return Password == QLatin1String("right");
  };
  Options.LoginCheckIntervalMs = 0;
  const quint16 Port = Serve(Options);

  const auto First = Connect(Port);
  Send(*First, Post("/api/login", "{\"password\":\"right\"}"));
  ASSERT_TRUE(WaitFor([&] { return Entered == 1; }));
  EXPECT_TRUE(Web->CheckingLogin());
  EXPECT_EQ(Exchange(Port, Get("/api/session")).Status, 200);
  EXPECT_EQ(Exchange(Port, Get("/")).Status, 200);
  THttpRequest Second = Post("/api/login", "{\"password\":\"wrong\"}");
  Second.From = QHostAddress(QStringLiteral("127.0.0.2"));
  const auto SecondSocket = Connect(Port, Second.From);
  Send(*SecondSocket, Second);
  ASSERT_TRUE(WaitFor([&] { return Web->WaitingLogins() == 1; }));
  // All of it while the first check was still running, and the second had
  // to wait for it.
  EXPECT_EQ(Left, 0);
  EXPECT_EQ(Entered, 1);

  Release.release(2);
  const THttpAnswer FirstAnswer = ReadAnswer(*First);
  EXPECT_EQ(FirstAnswer.Status, 200);
  EXPECT_FALSE(FirstAnswer.Header("Set-Cookie").isEmpty());
  EXPECT_EQ(ReadAnswer(*SecondSocket).Status, 401);
  EXPECT_EQ(Left, 2);

  // The client leaves while its check runs: its answer is dropped.
  {
    THttpRequest R = Post("/api/login", "{\"password\":\"right\"}");
    R.From = QHostAddress(QStringLiteral("127.0.0.3"));
    const auto Leaving = Connect(Port, R.From);
    Send(*Leaving, R);
    ASSERT_TRUE(WaitFor([&] { return Entered == 3; }));
  }
  Release.release();
  ASSERT_TRUE(WaitFor([&] { return Left == 3 && !Web->CheckingLogin(); }));
  EXPECT_EQ(Exchange(Port, Get("/api/session")).Status, 200);

  // The server goes while a check runs: nothing reaches it afterwards.
  const auto Last = Connect(Port);
  THttpRequest R = Post("/api/login", "{\"password\":\"right\"}");
  Send(*Last, R);
  ASSERT_TRUE(WaitFor([&] { return Entered == 4; }));
  Web.reset();
  Release.release();
  EXPECT_TRUE(WaitFor([&] { return Left == 4; }));
  QTest::qWait(50);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// --- Connections ------------------------------------------------------------------------

// A connection that has not completed its request when its time is up is
// closed, told so when it had sent part of one; a WebSocket is exempt.
TEST_F(WebServerTest, AConnectionThatDoesNotCompleteItsRequestIsClosed) {
  TWebServer::TOptions Options;
  Options.RequestTimeoutMs = 2000;
  const quint16 Port = Serve(Options);
  TowerGot();
  const QByteArray Own = "http://127.0.0.1:" + QByteArray::number(Port);
  TEvents Events(Port, Own);
  ASSERT_TRUE(WaitFor([&] { return !Events.Messages.isEmpty(); }));

  struct TCase {
    const char *Name;
    QByteArray Sent;
    int Status; // 0: closed without an answer
  } Cases[] = {
      {"nothing", "", 0},
      {"half a request line", "GET /api/sess", 408},
      {"headers without their end", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", 408},
      {"half a body",
       "POST /api/rotators/0/stop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
       "application/json\r\nContent-Length: 10\r\n\r\n{}",
       408},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Socket = Connect(Port);
    ASSERT_EQ(Socket->state(), QAbstractSocket::ConnectedState);
    Socket->write(C.Sent);
    const THttpAnswer Answer = ReadAnswer(*Socket);
    EXPECT_TRUE(WaitFor([&] { return Socket->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(Answer.Status, C.Status) << Answer.Body.toStdString();
  }
  // A connection that completed a request is closed when it idles on.
  const auto KeptAlive = Connect(Port);
  Send(*KeptAlive, Get("/api/session"));
  EXPECT_EQ(ReadAnswer(*KeptAlive).Status, 200);
  EXPECT_TRUE(WaitFor([&] { return KeptAlive->state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_TRUE(TowerGot().isEmpty());
  EXPECT_TRUE(WaitFor([&] { return Web->ConnectionCount() == 1; }));
  // The WebSocket outlived every deadline above.
  EXPECT_FALSE(Events.Closed);
  EXPECT_EQ(Web->ClientCount(), 1);
}

// Past the limit of its address a connection is closed at once; at the
// overall limit further ones wait until one ends; the others are served as
// before.
TEST_F(WebServerTest, ConnectionsAreLimitedPerAddressAndOverall) {
  TWebServer::TOptions Options;
  Options.MaxConnections = 5;
  Options.MaxConnectionsPerAddress = 2;
  const quint16 Port = Serve(Options);
  const auto Address = [](int N) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(N)); };
  const auto Closed = [](QTcpSocket &Socket) {
    return WaitFor([&] { return Socket.state() == QAbstractSocket::UnconnectedState; });
  };
  const auto From = [](THttpRequest R, const QHostAddress &Address) {
    R.From = Address;
    return R;
  };
  std::vector<std::unique_ptr<QTcpSocket>> Held;
  for (int N : {1, 1})
    Held.push_back(Connect(Port, Address(N)));
  ASSERT_TRUE(WaitFor([&] { return Web->ConnectionCount() == 2; }));
  const auto ThirdOfOne = Connect(Port, Address(1));
  EXPECT_TRUE(Closed(*ThirdOfOne));
  for (int N : {2, 2})
    Held.push_back(Connect(Port, Address(N)));
  ASSERT_TRUE(WaitFor([&] { return Web->ConnectionCount() == 4; }));
  EXPECT_EQ(Exchange(Port, From(Get("/api/session"), Address(3))).Status, 200);
  ASSERT_TRUE(WaitFor([&] { return Web->ConnectionCount() == 4; }));
  Held.push_back(Connect(Port, Address(4)));
  ASSERT_TRUE(WaitFor([&] { return Web->ConnectionCount() == 5; }));
  // At the overall limit a newcomer waits to be accepted.
  const auto Sixth = Connect(Port, Address(5));
  Send(*Sixth, Get("/api/session"));
  for (const auto &Socket : Held)
    EXPECT_EQ(Socket->state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(Web->ConnectionCount(), 5);

  // A connection that ends makes room: for the one that waited, and for its
  // address.
  Held.front()->disconnectFromHost();
  EXPECT_EQ(ReadAnswer(*Sixth).Status, 200);
  Sixth->disconnectFromHost();
  ASSERT_TRUE(WaitFor([&] { return Web->ConnectionCount() == 4; }));
  EXPECT_EQ(Exchange(Port, From(Get("/api/session"), Address(1))).Status, 200);
}

// Out of descriptors, the listener pauses instead of failing again and
// again, and serves again once some are free.
TEST_F(WebServerTest, AcceptingPausesWhileDescriptorsRunOut) {
  if (kSanitizedBuild)
    GTEST_SKIP() << "the sanitizers need descriptors that this test takes away";
  TWebServer::TOptions Options;
  Options.AcceptPauseMs = 200;
  const quint16 Port = Serve(Options);
  std::vector<std::unique_ptr<QTcpSocket>> Clients;
  {
    TDescriptorLimit Limit(6);
    ASSERT_TRUE(Limit.Active());
    // The clients take what is left, so that the server's accept fails.
    for (int I = 0; I < 10; ++I) {
      Clients.push_back(std::make_unique<QTcpSocket>());
      Clients.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), Port);
    }
    EXPECT_TRUE(WaitFor([&] { return Web->AcceptPaused(); }));
    Clients.clear();
  }
  EXPECT_EQ(Exchange(Port, Get("/api/session")).Status, 200);
  EXPECT_FALSE(Web->AcceptPaused());
}

TEST_F(WebServerTest, OnlyLoopbackWithoutAPassword) {
  TWebServer::TOptions Options;
  Options.Address = QHostAddress(QHostAddress::AnyIPv4);
  TWebServer Open(*Station, Options);
  QString Error;
  EXPECT_FALSE(Open.Start(&Error));
  EXPECT_TRUE(Error.contains(QStringLiteral("password"))) << Error.toStdString();
  EXPECT_EQ(Open.Port(), 0);

  Options.PasswordHash = HashWebPassword(QStringLiteral("hunter22"));
  const quint16 Port = Serve(Options);
  // On every address, the machine's own addresses are hosts it serves.
  EXPECT_EQ(Exchange(Port, Get("/api/session")).Status, 200);
  EXPECT_EQ(Exchange(Port, Get("/api/rotators")).Status, 401);
}

TEST_F(WebServerTest, HttpsWithACertificateAndKey) {
  const QString Certificate = QStringLiteral(ORBALT_WEB_TEST_DIR "/test-cert.pem");
  const QString Key = QStringLiteral(ORBALT_WEB_TEST_DIR "/test-key.pem");
  // Half a pair, or files that hold nothing usable, start nothing.
  struct TBad {
    QString Certificate;
    QString Key;
    const char *Why;
  } Bad[] = {
      {Certificate, {}, "both"},
      {{}, Key, "both"},
      {Key, Key, "no certificate"},
      {Certificate, Certificate, "no private key"},
      {Certificate, Dir.filePath(QStringLiteral("missing.pem")), "missing.pem"},
  };
  for (const TBad &B : Bad) {
    TWebServer::TOptions Options;
    Options.CertificateFile = B.Certificate;
    Options.KeyFile = B.Key;
    TWebServer Server(*Station, Options);
    QString Error;
    EXPECT_FALSE(Server.Start(&Error)) << B.Why;
    EXPECT_TRUE(Error.contains(QLatin1String(B.Why))) << Error.toStdString();
  }

  TWebServer::TOptions Options;
  Options.CertificateFile = Certificate;
  Options.KeyFile = Key;
  Options.PasswordHash = HashWebPassword(QStringLiteral("hunter22"));
  const quint16 Port = Serve(Options);
  EXPECT_TRUE(Web->Secure());
  const QList<QSslCertificate> Trusted = QSslCertificate::fromPath(Certificate);
  const THttpAnswer Login =
      Exchange(Port, Post("/api/login", "{\"password\":\"hunter22\"}"), true, Trusted);
  ASSERT_EQ(Login.Status, 200);
  EXPECT_TRUE(Login.Header("Set-Cookie").contains("; Secure"))
      << Login.Header("Set-Cookie").toStdString();
  EXPECT_EQ(Exchange(Port, Get("/api/rotators", Login.Header("Set-Cookie").split(';').first()),
                     true, Trusted)
                .Status,
            200);
  // Plain HTTP gets no answer from it.
  EXPECT_EQ(Exchange(Port, Get("/api/session")).Status, 0);
}

TEST_F(WebServerTest, EventsPushEachChangeAsItHappens) {
  const quint16 Port = Serve();
  TEvents Events(Port, "http://127.0.0.1:" + QByteArray::number(Port));
  // First the whole list.
  ASSERT_TRUE(WaitFor([&] { return !Events.Messages.isEmpty(); }));
  EXPECT_EQ(Events.Messages[0].value(QStringLiteral("rotators")).toArray().size(), 3);

  // A move: its target, the needle on its way, its arrival; nobody asks.
  ASSERT_EQ(Exchange(Port, Post("/api/rotators/0/target", "{\"azimuth\": 60}")).Status, 200);
  EXPECT_TRUE(Events.WaitForRotator(
      0, [](const QJsonObject &M) { return M.value(QStringLiteral("target")).toInt() == 60; }));
  EXPECT_TRUE(Events.WaitForRotator(0, [](const QJsonObject &M) {
    return M.value(QStringLiteral("azimuth")).toInt() > 0 &&
           M.value(QStringLiteral("azimuth")).toInt() < 60;
  }));
  EXPECT_TRUE(Events.WaitForRotator(0, [](const QJsonObject &M) {
    return M.value(QStringLiteral("azimuth")).toInt() == 60 &&
           M.value(QStringLiteral("target")).isNull();
  }));
  // Closing a rotator is pushed too.
  ASSERT_TRUE(Station->CloseRotator(0).Done());
  EXPECT_TRUE(Events.WaitForRotator(
      0, [](const QJsonObject &M) { return !M.value(QStringLiteral("open")).toBool(true); }));
  EXPECT_FALSE(Events.Closed);
}

// A controller that goes away: the page is told at once that its rotator is
// lost and why, with the last reading kept as stale; a read says the same.
TEST_F(WebServerTest, EventsPushALostController) {
  const quint16 Port = Serve();
  TEvents Events(Port, "http://127.0.0.1:" + QByteArray::number(Port));
  ASSERT_TRUE(WaitFor([&] { return !Events.Messages.isEmpty(); }));
  const QJsonObject Before = Exchange(Port, Get("/api/rotators/0")).Json();
  EXPECT_FALSE(Before.value(QStringLiteral("lost")).toBool(true));
  EXPECT_TRUE(Before.value(QStringLiteral("problem")).isNull());
  EXPECT_EQ(Before.value(QStringLiteral("state")).toString(), QStringLiteral("open"));
  const QString Device = Tower->devicePath();

  Tower->hangUp();
  const auto IsLost = [&](const QJsonObject &M) {
    return M.value(QStringLiteral("lost")).toBool() &&
           !M.value(QStringLiteral("open")).toBool(true) &&
           M.value(QStringLiteral("stale")).toBool() &&
           M.value(QStringLiteral("state")).toString() == QStringLiteral("lost") &&
           M.value(QStringLiteral("problem"))
               .toString()
               .startsWith(QStringLiteral("lost: ") + Device);
  };
  EXPECT_TRUE(Events.WaitForRotator(0, IsLost));
  EXPECT_TRUE(IsLost(Exchange(Port, Get("/api/rotators/0")).Json()));
  const QJsonObject Mast = Exchange(Port, Get("/api/rotators/1")).Json();
  EXPECT_FALSE(Mast.value(QStringLiteral("lost")).toBool(true));
  EXPECT_EQ(Mast.value(QStringLiteral("state")).toString(), QStringLiteral("closed"));
  EXPECT_EQ(Exchange(Port, Get("/api/rotators/2")).Json().value(QStringLiteral("state")).toString(),
            QStringLiteral("disabled"));
  // A move is refused with the reason.
  const auto Refused = Exchange(Port, Post("/api/rotators/0/target", "{\"azimuth\": 60}"));
  EXPECT_EQ(Refused.Status, 409);
  EXPECT_TRUE(
      Refused.Json().value(QStringLiteral("error")).toString().contains(QStringLiteral("lost: ")));
  EXPECT_TRUE(Ui->shown().isEmpty()) << Ui->shown().join('|').toStdString();
}

// New settings for a closed rotator change no reading and open no port:
// the station tells of them, and the page gets the new state at once.
TEST_F(WebServerTest, EventsPushNewSettingsOfAClosedRotator) {
  const quint16 Port = Serve();
  TEvents Events(Port, "http://127.0.0.1:" + QByteArray::number(Port));
  ASSERT_TRUE(WaitFor([&] { return !Events.Messages.isEmpty(); }));
  ASSERT_FALSE(Station->Status(1)->Open);

  TRotatorSettings Mast = Station->RotatorSettings(1);
  Mast.Title = QStringLiteral("Mast north");
  Mast.Enable = false;
  Station->ApplyRotatorSettings(1, Mast);
  EXPECT_TRUE(Events.WaitForRotator(1, [](const QJsonObject &M) {
    return M.value(QStringLiteral("title")).toString() == QStringLiteral("Mast north") &&
           !M.value(QStringLiteral("enabled")).toBool(true);
  }));
  TRotatorSettings Spare = Station->RotatorSettings(2);
  Spare.Enable = true;
  Station->ApplyRotatorSettings(2, Spare);
  EXPECT_TRUE(Events.WaitForRotator(
      2, [](const QJsonObject &M) { return M.value(QStringLiteral("enabled")).toBool(); }));
}

// The state names who sent a rotator to its target while it has one, as
// the page and the others see it.
TEST_F(WebServerTest, StatusNamesWhoIsSteering) {
  const quint16 Port = Serve();
  const auto Source = [&] {
    return Exchange(Port, Get("/api/rotators/0")).Json().value(QStringLiteral("targetSource"));
  };
  EXPECT_TRUE(Source().isNull());
  ASSERT_TRUE(Station->GoToAzimuth(0, 300, TCommandSource::Rotctld).Done());
  EXPECT_EQ(Source().toString(), QStringLiteral("rotctld"));
  ASSERT_EQ(Exchange(Port, Post("/api/rotators/0/target", "{\"azimuth\": 250}")).Status, 200);
  EXPECT_EQ(Source().toString(), QStringLiteral("web"));
  // Arrived: nobody steers.
  EXPECT_TRUE(WaitFor([&] { return !Station->Status(0)->Target; }));
  EXPECT_TRUE(Source().isNull());
}

TEST_F(WebServerTest, EventsRefuseForeignOriginsAndMissingSessions) {
  TWebServer::TOptions Options;
  Options.PasswordHash = HashWebPassword(QStringLiteral("hunter22"));
  Options.LoginDelayMs = 0;
  const quint16 Port = Serve(Options);
  const QByteArray Own = "http://127.0.0.1:" + QByteArray::number(Port);

  TEvents Foreign(Port, "http://evil.example");
  TEvents NoSession(Port, Own);
  ASSERT_TRUE(WaitFor([&] { return Foreign.Closed && NoSession.Closed; }));
  EXPECT_TRUE(Foreign.Messages.isEmpty());
  EXPECT_TRUE(NoSession.Messages.isEmpty());

  const THttpAnswer Login = Exchange(Port, Post("/api/login", "{\"password\":\"hunter22\"}"));
  TEvents Allowed(Port, Own, Login.Header("Set-Cookie").split(';').first());
  EXPECT_TRUE(WaitFor([&] { return !Allowed.Messages.isEmpty(); }));
  EXPECT_FALSE(Allowed.Closed);
  EXPECT_EQ(Web->ClientCount(), 1);
}

// A refused handshake is answered over HTTP and closed, whatever the client
// does next, and nothing of it reaches the error output: a warning per
// refusal would let anyone fill the log.
TEST_F(WebServerTest, ARefusedWebSocketIsClosedWithoutWarnings) {
  TWebServer::TOptions Options;
  Options.PasswordHash = HashWebPassword(QStringLiteral("hunter22"));
  const quint16 Port = Serve(Options);
  const QByteArray Host = "127.0.0.1:" + QByteArray::number(Port);
  const QByteArray Own = "http://" + Host;
  TQtWarnings Warnings;

  struct TCase {
    const char *Name;
    QByteArray Path;
    QByteArray Host;
    QByteArray Origin;
    int Status;
  } Cases[] = {
      {"no session", "/api/events", Host, Own, 401},
      {"foreign origin", "/api/events", Host, "http://evil.example", 403},
      {"foreign host", "/api/events", "evil.example", Own, 403},
      {"no such socket", "/api/nothing", Host, Own, 404},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    // A client that reads the answer and waits for the server to close, one
    // that leaves as soon as the answer comes, and one that sends on.
    for (const int Then : {0, 1, 2}) {
      QTcpSocket Socket;
      Socket.connectToHost(QHostAddress(QHostAddress::LocalHost), Port);
      ASSERT_TRUE(WaitFor([&] { return Socket.state() == QAbstractSocket::ConnectedState; }));
      Socket.write("GET " + C.Path + " HTTP/1.1\r\nHost: " + C.Host +
                   "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                   "Origin: " +
                   C.Origin + "\r\n\r\n");
      QByteArray Answer;
      ASSERT_TRUE(WaitFor([&] {
        Answer += Socket.readAll();
        return Answer.contains("\r\n\r\n") || Socket.state() != QAbstractSocket::ConnectedState;
      }));
      EXPECT_TRUE(Answer.startsWith("HTTP/1.1 " + QByteArray::number(C.Status)))
          << Answer.toStdString();
      if (Then == 1)
        Socket.abort();
      if (Then == 2)
        Socket.write("GET /api/session HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      if (Then != 1) {
        EXPECT_TRUE(WaitFor([&] {
          Socket.readAll();
          return Socket.state() == QAbstractSocket::UnconnectedState;
        }));
      }
    }
    TEvents Client(Port, C.Origin);
    EXPECT_TRUE(WaitFor([&] { return Client.Closed; }));
    EXPECT_TRUE(Client.Messages.isEmpty());
  }
  // What the server does with a closed connection has happened.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QTest::qWait(100);
  EXPECT_EQ(Web->ClientCount(), 0);
  EXPECT_EQ(Warnings.Taken(), QStringList()) << Warnings.Taken().join(u'\n').toStdString();
}

// --- Elevation --------------------------------------------------------------------------

// A station with an az/el rotator, "Dish", on a controller with an elevation
// axis standing at 30°, and the azimuth-only "Tower"; both open at start.
class WebElevationTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Gs232Emulator::Options AzEl;
    AzEl.timeScale = 20;
    AzEl.elevationAxis = true;
    AzEl.elevation = 30;
    DishLine = std::make_unique<Gs232Emulator>(AzEl);
    TowerLine = std::make_unique<Gs232Emulator>();
    ASSERT_TRUE(DishLine->start());
    ASSERT_TRUE(TowerLine->start());
    QFile File(Dir.filePath(QStringLiteral("orbalt.xml")));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root><Rotators>"
                   "<Rotator_0><Title Type=\"10\">Dish</Title><Enable Type=\"2\">-1</Enable>"
                   "<AutoActive Type=\"2\">-1</AutoActive><Port Type=\"10\">%1</Port>"
                   "<Elevation Type=\"2\">-1</Elevation>"
                   "<MaxElevation Type=\"9\">90</MaxElevation>"
                   // Every target reaches the line: no tracking limits.
                   "<DeadBand Type=\"9\">0</DeadBand><MinInterval Type=\"9\">0</MinInterval>"
                   "</Rotator_0>"
                   "<Rotator_1><Title Type=\"10\">Tower</Title><Enable Type=\"2\">-1</Enable>"
                   "<AutoActive Type=\"2\">-1</AutoActive><Port Type=\"10\">%2</Port></Rotator_1>"
                   "</Rotators></root>\n")
                   .arg(DishLine->devicePath(), TowerLine->devicePath())
                   .toUtf8());
    File.close();
    Station = std::make_unique<TStation>(File.fileName());
    Station->Load();
    Station->Start();
    ASSERT_EQ(Station->RotatorCount(), 2);
    ASSERT_TRUE(Station->Status(0)->Open && Station->Status(1)->Open);
    ASSERT_TRUE(Station->Status(0)->HasElevation);
    Web = std::make_unique<TWebServer>(*Station, TWebServer::TOptions{});
    QString Error;
    ASSERT_TRUE(Web->Start(&Error)) << Error.toStdString();
    Port = Web->Port();
  }

  void TearDown() override {
    Web.reset();
    Station.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DishLine->stop();
    TowerLine->stop();
  }

  // What rotator Index's line got since the last call, without the polls:
  // a marker sent through the station arrives after everything sent before.
  QStringList Got(int Index) {
    Gs232Emulator &Line = Index == 0 ? *DishLine : *TowerLine;
    const QString Marker = QStringLiteral("I0");
    const qsizetype Before = Received(Line).count(Marker);
    EXPECT_TRUE(Station->SendCommands(Index, Marker).Done());
    EXPECT_TRUE(WaitFor([&] { return Received(Line).count(Marker) > Before; }));
    const QStringList All = Received(Line);
    const qsizetype Last = All.lastIndexOf(Marker);
    QStringList Out = All.mid(Seen[Index], Last - Seen[Index]);
    Seen[Index] = Last + 1;
    Out.removeAll(Marker);
    return Out;
  }

  QJsonObject State(int Index) {
    return Exchange(Port, Get("/api/rotators/" + QByteArray::number(Index))).Json();
  }

  qsizetype Seen[2] = {0, 0};
  TScopedRecordingUi Ui;
  QTemporaryDir Dir;
  std::unique_ptr<Gs232Emulator> DishLine;
  std::unique_ptr<Gs232Emulator> TowerLine;
  std::unique_ptr<TStation> Station;
  std::unique_ptr<TWebServer> Web;
  quint16 Port = 0;
};

TEST_F(WebElevationTest, StateCarriesTheElevationOfAnAzElRotatorOnly) {
  // The reading comes from the controller's "C2" replies.
  EXPECT_TRUE(WaitFor([&] { return State(0).value(QStringLiteral("elevation")).toInt() == 30; }))
      << QJsonDocument(State(0)).toJson().toStdString();
  const QJsonObject Dish = State(0);
  EXPECT_TRUE(Dish.value(QStringLiteral("elevationTarget")).isNull());
  EXPECT_EQ(Dish.value(QStringLiteral("maxElevation")).toInt(), 90);
  const QJsonArray All =
      Exchange(Port, Get("/api/rotators")).Json().value(QStringLiteral("rotators")).toArray();
  ASSERT_EQ(All.size(), 2);
  EXPECT_EQ(All[0].toObject().value(QStringLiteral("elevation")).toInt(), 30);
  for (const char *Key : {"elevation", "elevationTarget", "maxElevation"})
    EXPECT_FALSE(All[1].toObject().contains(QLatin1String(Key))) << Key;

  // The event socket pushes the same object.
  TEvents Events(Port, "http://127.0.0.1:" + QByteArray::number(Port));
  ASSERT_TRUE(WaitFor([&] { return !Events.Messages.isEmpty(); }));
  const QJsonArray First = Events.Messages[0].value(QStringLiteral("rotators")).toArray();
  ASSERT_EQ(First.size(), 2);
  EXPECT_EQ(First[0].toObject().value(QStringLiteral("elevation")).toInt(), 30);
  EXPECT_FALSE(First[1].toObject().contains(QStringLiteral("elevation")));
}

TEST_F(WebElevationTest, TargetsAndTurnsReachTheElevationAxis) {
  Got(0);
  Got(1);
  // Turns first, while no target is in progress: each sends its command
  // alone.
  struct TTurnCase {
    const char *Direction;
    QString Command;
  } Turns[] = {{"up", "U"}, {"down", "D"}};
  for (const TTurnCase &T : Turns) {
    SCOPED_TRACE(T.Direction);
    const THttpAnswer A = Exchange(
        Port, Post("/api/rotators/0/turn", QByteArray("{\"direction\": \"") + T.Direction + "\"}"));
    EXPECT_EQ(A.Status, 200) << A.Body.toStdString();
    EXPECT_TRUE(A.Json().contains(QStringLiteral("elevation"))) << A.Body.toStdString();
    EXPECT_EQ(Got(0), QStringList{T.Command});
  }
  ASSERT_EQ(Exchange(Port, Post("/api/rotators/0/stop", "{}")).Status, 200);
  EXPECT_EQ(Got(0), QStringList{"S"});

  // The elevation alone keeps the azimuth where the rotator stands; both axes
  // go in one "W". The stop that answers an arrival may follow each.
  struct TAim {
    const char *Name;
    QByteArray Body;
    QString Command;
  } Aims[] = {
      {"elevation alone", "{\"elevation\": 45}", "W000 045"},
      {"both axes", "{\"azimuth\": 90, \"elevation\": 10}", "W090 010"},
  };
  for (const TAim &Aim : Aims) {
    SCOPED_TRACE(Aim.Name);
    const THttpAnswer A = Exchange(Port, Post("/api/rotators/0/target", Aim.Body));
    EXPECT_EQ(A.Status, 200) << A.Body.toStdString();
    QStringList Line = Got(0);
    Line.removeAll(QStringLiteral("S"));
    EXPECT_EQ(Line, QStringList{Aim.Command});
  }
  EXPECT_TRUE(Got(1).isEmpty());

  // The state follows the controller's elevation.
  ASSERT_EQ(Exchange(Port, Post("/api/rotators/0/stop", "{}")).Status, 200);
  DishLine->setElevation(72);
  EXPECT_TRUE(WaitFor([&] { return State(0).value(QStringLiteral("elevation")).toInt() == 72; }))
      << QJsonDocument(State(0)).toJson().toStdString();
}

TEST_F(WebElevationTest, RefusedElevationsReachNoLine) {
  Got(0);
  Got(1);
  struct TCase {
    const char *Name;
    THttpRequest Request;
    int Status;
    QString Error;
  } Cases[] = {
      // Outside 0 to the highest elevation: refused, never held to a limit.
      {"above the highest", Post("/api/rotators/0/target", "{\"elevation\": 91}"), 422,
       "Value exceeds the range (0 to 90)"},
      {"below the horizon", Post("/api/rotators/0/target", "{\"elevation\": -1}"), 422,
       "Value exceeds the range (0 to 90)"},
      {"both, the elevation too high",
       Post("/api/rotators/0/target", "{\"azimuth\": 10, \"elevation\": 120}"), 422,
       "Value exceeds the range (0 to 90)"},
      {"both, the azimuth beyond the travel",
       Post("/api/rotators/0/target", "{\"azimuth\": 400, \"elevation\": 10}"), 422,
       "Value exceeds the range (0 to 360)"},
      {"elevation as text", Post("/api/rotators/0/target", "{\"elevation\": \"45\"}"), 400,
       "elevation"},
      // The azimuth-only rotator has no elevation axis.
      {"elevation alone, no axis", Post("/api/rotators/1/target", "{\"elevation\": 10}"), 422,
       "Tower has no elevation axis"},
      {"both, no axis", Post("/api/rotators/1/target", "{\"azimuth\": 10, \"elevation\": 10}"), 422,
       "Tower has no elevation axis"},
      {"down, no axis", Post("/api/rotators/1/turn", "{\"direction\": \"down\"}"), 422,
       "Tower has no elevation axis"},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const THttpAnswer A = Exchange(Port, C.Request);
    EXPECT_EQ(A.Status, C.Status) << A.Body.toStdString();
    EXPECT_TRUE(A.Error().contains(C.Error)) << A.Error().toStdString();
  }
  EXPECT_TRUE(Got(0).isEmpty()) << Got(0).join(u',').toStdString();
  EXPECT_TRUE(Got(1).isEmpty());
  // A closed az/el rotator is refused for not being open.
  ASSERT_TRUE(Station->CloseRotator(0).Done());
  const THttpAnswer Closed = Exchange(Port, Post("/api/rotators/0/target", "{\"elevation\": 10}"));
  EXPECT_EQ(Closed.Status, 409);
  EXPECT_TRUE(Closed.Error().contains(QStringLiteral("Dish is not open")))
      << Closed.Error().toStdString();
}

// --- Switches and settings ------------------------------------------------------------

TEST_F(WebServerTest, SwitchesStartTheServerAndAreRemembered) {
  struct TCase {
    QStringList Switches;
    bool Enable;
    int Port;
    QString Address;
    int Errors;
  } Cases[] = {
      {{"--web", "0"}, true, 0, "127.0.0.1", 0},
      {{"--web=off"}, false, DefaultWebPort, "127.0.0.1", 0},
      {{"--web", "9000", "--web-address", "0.0.0.0"}, true, 9000, "0.0.0.0", 0},
      {{"--web", "port"}, false, DefaultWebPort, "127.0.0.1", 1},
      {{"--web"}, false, DefaultWebPort, "127.0.0.1", 1},
  };
  for (const TCase &C : Cases) {
    QStringList Arguments = QStringList{"orbalt", "--headless"} + C.Switches;
    const TNetworkArguments Taken = TakeNetworkArguments(Arguments);
    EXPECT_EQ(Arguments, (QStringList{"orbalt", "--headless"}));
    EXPECT_EQ(Taken.Errors.size(), C.Errors) << C.Switches.join(u' ').toStdString();
    const TNetworkSettings S = ApplyNetworkArguments({}, Taken);
    EXPECT_EQ(S.WebEnable, C.Enable) << C.Switches.join(u' ').toStdString();
    EXPECT_EQ(S.WebPort, C.Port);
    EXPECT_EQ(S.WebAddress, C.Address);
  }

  // Started by the switch, written to the document, and refused beyond
  // loopback without a password, with the reason for the operator.
  QStringList Messages;
  {
    QStringList Arguments{"orbalt", "--web", "0"};
    TStationNetwork Network(*Station, TakeNetworkArguments(Arguments));
    Network.Start();
    ASSERT_NE(Network.Web(), nullptr);
    EXPECT_EQ(Exchange(Network.Web()->Port(), Get("/api/rotators/0")).Status, 200);
  }
  TLoadProblems Problems;
  TNetworkSettings Stored = LoadNetworkSettings(Station->SettingsFile(), Problems);
  EXPECT_TRUE(Stored.WebEnable);
  EXPECT_EQ(Stored.WebPort, 0);
  {
    QStringList Arguments{"orbalt", "--web-address", "0.0.0.0"};
    TStationNetwork Network(*Station, TakeNetworkArguments(Arguments));
    QObject::connect(&Network, &TStationNetwork::Message,
                     [&Messages](const QString &Text) { Messages << Text; });
    Network.Start();
    EXPECT_EQ(Network.Web(), nullptr);
  }
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_TRUE(Messages[0].contains(QStringLiteral("password"))) << Messages[0].toStdString();

  // The hash of a password set later is read back as it was written.
  Stored.WebPassword = HashWebPassword(QStringLiteral("hunter22"));
  SaveNetworkSettings(Station->SettingsFile(), Stored);
  EXPECT_EQ(LoadNetworkSettings(Station->SettingsFile(), Problems), Stored);
  EXPECT_TRUE(Problems.isEmpty());
}

} // namespace
