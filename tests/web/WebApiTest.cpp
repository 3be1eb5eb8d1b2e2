// The web interface's pure parts: routes, bodies, the request checks and the
// stored password.

#include "remote/WebApi.h"
#include "remote/WebPassword.h"

#include <gtest/gtest.h>

namespace {

TEST(WebApiTest, RoutesByMethodAndPath) {
  struct TCase {
    const char *Method;
    const char *Path;
    TWebRoute Route;
    int Index;
  } Cases[] = {
      {"GET", "/", TWebRoute::Page, -1},
      {"HEAD", "/", TWebRoute::Page, -1},
      {"GET", "/api/rotators", TWebRoute::List, -1},
      {"GET", "/api/rotators/0", TWebRoute::Rotator, 0},
      {"GET", "/api/rotators/12", TWebRoute::Rotator, 12},
      {"POST", "/api/rotators/1/target", TWebRoute::Target, 1},
      {"POST", "/api/rotators/1/stop", TWebRoute::Stop, 1},
      {"POST", "/api/rotators/1/turn", TWebRoute::Turn, 1},
      {"POST", "/api/rotators/1/home", TWebRoute::Home, 1},
      {"POST", "/api/rotators/1/turn-to", TWebRoute::TurnTo, 1},
      {"POST", "/api/login", TWebRoute::Login, -1},
      {"GET", "/api/events", TWebRoute::Events, -1},
      // Methods a path does not take.
      {"POST", "/api/rotators", TWebRoute::WrongMethod, -1},
      {"GET", "/api/rotators/1/stop", TWebRoute::WrongMethod, 1},
      {"DELETE", "/api/rotators/1", TWebRoute::WrongMethod, 1},
      {"GET", "/api/login", TWebRoute::WrongMethod, -1},
      // Paths it does not have, or indexes that are none.
      {"GET", "/api/rotators/-1", TWebRoute::Unknown, -1},
      {"GET", "/api/rotators/1x", TWebRoute::Unknown, -1},
      {"GET", "/api/rotators/99999999999", TWebRoute::Unknown, -1},
      {"POST", "/api/rotators/1/explode", TWebRoute::Unknown, -1},
      {"POST", "/api/rotators/1/stop/now", TWebRoute::Unknown, -1},
      {"GET", "/etc/passwd", TWebRoute::Unknown, -1},
  };
  // The index is compared for every route except Unknown. Even WrongMethod keeps the parsed index,
  // for example 1 for GET /api/rotators/1/stop.
  for (const TCase &C : Cases) {
    const TWebRequestTarget T = WebRoute(C.Method, QString::fromLatin1(C.Path));
    EXPECT_EQ(T.Route, C.Route) << C.Method << ' ' << C.Path;
    if (C.Route != TWebRoute::Unknown) {
      EXPECT_EQ(T.Index, C.Index) << C.Method << ' ' << C.Path;
    }
  }
}

TEST(WebApiTest, BodiesReadOnlyWhatTheyMustHold) {
  // std::get throws if the body did not parse to an object, which fails the test at that row.
  const auto Object = [](const char *Json) {
    return std::get<QJsonObject>(WebJsonObject(QByteArray(Json)));
  };
  // Not JSON, not an object, too large: errors with their status.
  EXPECT_EQ(std::get<TWebError>(WebJsonObject("{\"azimuth\": ")).Status, 400);
  EXPECT_EQ(std::get<TWebError>(WebJsonObject("[1]")).Status, 400);
  // One byte over WebMaxBody gives 413, which is kept apart from the 400 for malformed JSON.
  EXPECT_EQ(std::get<TWebError>(WebJsonObject(QByteArray(WebMaxBody + 1, ' '))).Status, 413);
  // An empty body is an empty object rather than an error, so routes that need no body accept it.
  EXPECT_TRUE(std::get<QJsonObject>(WebJsonObject("")).isEmpty());

  // Either axis or both; an axis not named stays unset, for the surface to
  // keep where it is.
  struct TAim {
    const char *Json;
    std::optional<double> Azimuth;
    std::optional<double> Elevation;
  } Aims[] = {
      {"{\"azimuth\": 123.5}", 123.5, std::nullopt},
      {"{\"elevation\": 45}", std::nullopt, 45},
      {"{\"azimuth\": 1, \"elevation\": 5}", 1, 5},
      {"{\"azimuth\": 0, \"elevation\": 0}", 0, 0},
  };
  for (const TAim &A : Aims) {
    const TWebTarget T = std::get<TWebTarget>(WebTargetOf(Object(A.Json)));
    EXPECT_EQ(T.Azimuth, A.Azimuth) << A.Json;
    EXPECT_EQ(T.Elevation, A.Elevation) << A.Json;
  }
  // A target needs at least one axis, and each axis given must be a number. Strings, booleans and
  // null are refused even when the other axis is valid, and an unknown key alone counts as no
  // axis.
  for (const char *Bad : {"{}", "{\"azimuth\": \"123\"}", "{\"azimuth\": null}",
                          "{\"elevation\": \"45\"}", "{\"azimuth\": 90, \"elevation\": null}",
                          "{\"azimuth\": true, \"elevation\": 10}", "{\"el\": 10}"})
    EXPECT_EQ(std::get<TWebError>(WebTargetOf(Object(Bad))).Status, 400) << Bad;

  EXPECT_EQ(std::get<TTurn>(WebTurnOf(Object("{\"direction\": \"cw\"}"))), TTurn::Clockwise);
  EXPECT_EQ(std::get<TTurn>(WebTurnOf(Object("{\"direction\": \"ccw\"}"))),
            TTurn::CounterClockwise);
  EXPECT_EQ(std::get<TTurn>(WebTurnOf(Object("{\"direction\": \"up\"}"))), TTurn::Up);
  EXPECT_EQ(std::get<TTurn>(WebTurnOf(Object("{\"direction\": \"down\"}"))), TTurn::Down);
  // The direction must be one of the four lower-case words. Upper case, numbers and other words
  // are errors.
  for (const char *Bad : {"{}", "{\"direction\": \"CW\"}", "{\"direction\": 1}",
                          "{\"direction\": \"UP\"}", "{\"direction\": \"left\"}"})
    EXPECT_TRUE(std::holds_alternative<TWebError>(WebTurnOf(Object(Bad)))) << Bad;

  // The place is trimmed of surrounding blanks. longPath defaults to false when absent and must be
  // a boolean when given.
  const auto To =
      std::get<TWebTurnTo>(WebTurnToOf(Object("{\"place\": \" PM95 \", \"longPath\": true}")));
  EXPECT_EQ(To.Place, "PM95");
  EXPECT_TRUE(To.LongPath);
  EXPECT_FALSE(std::get<TWebTurnTo>(WebTurnToOf(Object("{\"place\": \"PM95\"}"))).LongPath);
  // A place of blanks only is refused like a missing one.
  for (const char *Bad : {"{}", "{\"place\": \"  \"}", "{\"place\": \"PM95\", \"longPath\": 1}"})
    EXPECT_TRUE(std::holds_alternative<TWebError>(WebTurnToOf(Object(Bad)))) << Bad;
}

TEST(WebApiTest, RefusalsMapToFittingStatuses) {
  EXPECT_EQ(WebStatusOf(TRefusal::NoRotator), 404);
  EXPECT_EQ(WebStatusOf(TRefusal::OutOfRange), 422);
  EXPECT_EQ(WebStatusOf(TRefusal::NoElevation), 422);
  // Refusals caused by the rotator's or station's current state all map to 409 Conflict.
  for (TRefusal R : {TRefusal::NotEnabled, TRefusal::NotOpen, TRefusal::PortHeld,
                     TRefusal::AlreadyOpen, TRefusal::StationClosing})
    EXPECT_EQ(WebStatusOf(R), 409);
  // The refusal's text becomes the error text unchanged, and the body is compact JSON with a
  // single error key.
  const TWebError E = WebRefusal({TRefusal::NotOpen, -1, QStringLiteral("Tower is not open")});
  EXPECT_EQ(E.Text, "Tower is not open");
  EXPECT_EQ(WebErrorBody(E.Text), "{\"error\":\"Tower is not open\"}");
}

// An azimuth-only rotator's state has no elevation fields at all; an az/el
// one always has them, the target null while there is none.
// Why the last go-to did not start is given while there is a reason only.
TEST(WebApiTest, StateCarriesWhyAGoToWasRefused) {
  TRotatorStatus Status;
  Status.Open = true;
  // With no MoveProblem set, the key is present but null.
  EXPECT_TRUE(WebRotatorJson(0, Status).value(QStringLiteral("moveProblem")).isNull());
  Status.MoveProblem = QStringLiteral("The controller refused M405");
  EXPECT_EQ(WebRotatorJson(0, Status).value(QStringLiteral("moveProblem")).toString(),
            Status.MoveProblem);
}

TEST(WebApiTest, StateCarriesTheElevationOnlyForAnElevationAxis) {
  TRotatorStatus Status;
  Status.Title = QStringLiteral("Tower");
  Status.Azimuth = 120;
  Status.Elevation = 33; // not meant while HasElevation is off
  const QJsonObject AzOnly = WebRotatorJson(0, Status);
  // An azimuth-only state leaves out all three elevation keys, even though Elevation holds a
  // value.
  for (const char *Key : {"elevation", "elevationTarget", "maxElevation"})
    EXPECT_FALSE(AzOnly.contains(QLatin1String(Key))) << Key;
  EXPECT_EQ(AzOnly.value(QStringLiteral("azimuth")).toInt(), 120);

  Status.HasElevation = true;
  Status.MaxElevation = 180;
  const QJsonObject AzEl = WebRotatorJson(1, Status);
  EXPECT_EQ(AzEl.value(QStringLiteral("elevation")).toInt(-1), 33);
  // With no elevation target, the key is present and null.
  EXPECT_TRUE(AzEl.value(QStringLiteral("elevationTarget")).isNull());
  EXPECT_EQ(AzEl.value(QStringLiteral("maxElevation")).toInt(), 180);
  Status.ElevationTarget = 0;
  // A target of 0 must come out as 0, not null. The -1 default of toInt tells the two apart.
  EXPECT_EQ(WebRotatorJson(1, Status).value(QStringLiteral("elevationTarget")).toInt(-1), 0);
}

TEST(WebApiTest, RequestChecks) {
  const QList<QHostAddress> Loopback = {QHostAddress(QHostAddress::LocalHost),
                                        QHostAddress(QHostAddress::LocalHostIPv6)};
  struct THost {
    const char *Host;
    bool Allowed;
  } Hosts[] = {
      {"127.0.0.1:8080", true},
      {"127.0.0.1", true},
      {"localhost:8080", true},
      {"LOCALHOST", true},
      {"[::1]:8080", true},
      {"evil.example:8080", false},
      {"127.0.0.1.nip.io", false},
      {"10.0.0.1:8080", false},
      {"", false},
      {"[::1", false},
  };
  // Ports are optional, names are compared without regard to case, and IPv6 must be bracketed.
  // Names merely beginning like a loopback address, other addresses, an empty host and an unclosed
  // bracket are refused.
  for (const THost &H : Hosts)
    EXPECT_EQ(WebHostAllowed(H.Host, Loopback), H.Allowed) << H.Host;

  // An origin matching the host is allowed and a missing one is too, while a foreign origin and
  // the literal "null" are refused. With the third argument true, even the matching origin is
  // refused.
  EXPECT_TRUE(WebOriginAllowed("http://127.0.0.1:8080", "127.0.0.1:8080", false));
  EXPECT_TRUE(WebOriginAllowed("", "127.0.0.1:8080", false));
  EXPECT_FALSE(WebOriginAllowed("http://evil.example", "127.0.0.1:8080", false));
  EXPECT_FALSE(WebOriginAllowed("http://127.0.0.1:8080", "127.0.0.1:8080", true));
  EXPECT_FALSE(WebOriginAllowed("null", "127.0.0.1:8080", false));

  // The media type is compared without regard to case and may carry parameters, but a longer type
  // that merely starts with application/json is refused.
  EXPECT_TRUE(WebIsJson("application/json"));
  EXPECT_TRUE(WebIsJson("Application/JSON; charset=utf-8"));
  for (const char *Type : {"", "text/plain", "application/x-www-form-urlencoded",
                           "multipart/form-data; boundary=x", "application/jsonx"})
    EXPECT_FALSE(WebIsJson(Type)) << Type;

  // The cookie name must match whole, not as a suffix, and the value comes back without
  // surrounding blanks.
  EXPECT_EQ(WebSessionOf("a=1; orbalt_session=abc ; b=2"), "abc");
  EXPECT_EQ(WebSessionOf("xorbalt_session=abc"), "");
  // The cookie is always HttpOnly and SameSite=Strict, and carries Secure only when the second
  // argument is true.
  const QByteArray Cookie = WebSessionSetCookie("abc", false);
  EXPECT_TRUE(Cookie.contains("HttpOnly") && Cookie.contains("SameSite=Strict"));
  EXPECT_FALSE(Cookie.contains("Secure"));
  EXPECT_TRUE(WebSessionSetCookie("abc", true).contains("; Secure"));
}

TEST(WebPasswordTest, SaltedHashChecksOnlyItsPassword) {
  const QString Stored = HashWebPassword(QStringLiteral("s3cret äö"));
  // The stored text never contains the password and names its scheme in its prefix.
  EXPECT_FALSE(Stored.contains(QStringLiteral("s3cret")));
  EXPECT_TRUE(Stored.startsWith(QStringLiteral("pbkdf2-sha256$")));
  // A fresh salt each time: the same password never gives the same text.
  EXPECT_NE(Stored, HashWebPassword(QStringLiteral("s3cret äö")));
  // Only the exact password checks, so a prefix of it and an empty password fail.
  EXPECT_TRUE(CheckWebPassword(QStringLiteral("s3cret äö"), Stored));
  EXPECT_FALSE(CheckWebPassword(QStringLiteral("s3cret"), Stored));
  EXPECT_FALSE(CheckWebPassword(QString(), Stored));
  // Stored texts that are empty, that hold the plain password, or whose fields are unusable never
  // check, even for the right password.
  for (const QString &Bad :
       {QString(), QStringLiteral("s3cret äö"), QStringLiteral("pbkdf2-sha256$x$AAAA$AAAA"),
        QStringLiteral("pbkdf2-sha256$999999999$AAAA$AAAA")})
    EXPECT_FALSE(CheckWebPassword(QStringLiteral("s3cret äö"), Bad)) << Bad.toStdString();
}

} // namespace
