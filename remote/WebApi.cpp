/*
 * Decides which route a method and path name, reads JSON bodies into the typed requests of the
 * action routes, renders a rotator's status as JSON, and maps command-surface refusals to HTTP
 * statuses. It also checks the Host header, a WebSocket Origin, the content type and the session
 * cookie. Every reader returns either its value or a TWebError whose status and text can go
 * straight into WebErrorBody. A body passes WebJsonObject first, and the route's reader
 * (WebTargetOf, WebTurnOf, WebTurnToOf, WebPasswordOf) then takes the object. WebSessionSetCookie
 * writes the name and token that WebSessionOf reads back.
 */
#include "remote/WebApi.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace {

TWebError Error(int Status, const QString &Text) { return {Status, Text}; }

// A rotator index in a path: digits only, no sign, within int.
std::optional<int> IndexOf(const QString &Text) {
  // Six digits at most keep toInt within int (999999 at most); a sign, a space or a letter fails
  // the match, so "-1", "+1" and " 3" are unknown paths.
  static const QRegularExpression Digits(QStringLiteral("^\\d{1,6}$"));
  if (!Digits.match(Text).hasMatch())
    return std::nullopt;
  return Text.toInt();
}

} // namespace

TWebRequestTarget WebRoute(const QByteArray &Method, const QString &Path) {
  // HEAD is taken wherever GET is.
  const bool Get = Method == "GET" || Method == "HEAD";
  const bool Post = Method == "POST";
  // A known path with the other method becomes WrongMethod but keeps Posts, so the caller can tell
  // which method the path does take.
  const auto Pick = [&](TWebRoute Route, bool ByPost, int Index = -1) {
    if (ByPost ? !Post : !Get)
      return TWebRequestTarget{TWebRoute::WrongMethod, Index, ByPost};
    return TWebRequestTarget{Route, Index, ByPost};
  };
  if (Path == QLatin1String("/") || Path == QLatin1String("/index.html"))
    return Pick(TWebRoute::Page, false);
  if (Path == QLatin1String("/api/rotators"))
    return Pick(TWebRoute::List, false);
  if (Path == QLatin1String("/api/login"))
    return Pick(TWebRoute::Login, true);
  if (Path == QLatin1String("/api/logout"))
    return Pick(TWebRoute::Logout, true);
  if (Path == QLatin1String("/api/session"))
    return Pick(TWebRoute::Session, false);
  if (Path == QLatin1String("/api/events"))
    return Pick(TWebRoute::Events, false);

  const QString Prefix = QStringLiteral("/api/rotators/");
  // Any path not matched above and outside the prefix is the default target: Unknown, index -1.
  if (!Path.startsWith(Prefix))
    return {};
  // For "/api/rotators/2/stop" this gives ["2", "stop"]; "/api/rotators/2/" gives ["2", ""], and
  // "" names no action, so that path is unknown.
  const QStringList Parts = Path.mid(Prefix.size()).split(u'/');
  const std::optional<int> Index = IndexOf(Parts.value(0));
  // A third segment, as in "/2/stop/x", makes the path unknown even when the first two are valid.
  if (!Index || Parts.size() > 2)
    return {};
  if (Parts.size() == 1)
    return Pick(TWebRoute::Rotator, false, *Index);
  static const QList<std::pair<QString, TWebRoute>> Actions = {
      {QStringLiteral("target"), TWebRoute::Target},
      {QStringLiteral("stop"), TWebRoute::Stop},
      {QStringLiteral("turn"), TWebRoute::Turn},
      {QStringLiteral("home"), TWebRoute::Home},
      {QStringLiteral("turn-to"), TWebRoute::TurnTo}};
  // A known action with GET gives WrongMethod; a name not in the list gives Unknown.
  for (const auto &[Name, Route] : Actions)
    if (Parts[1] == Name)
      return Pick(Route, true, *Index);
  return {};
}

QByteArray WebErrorBody(const QString &Text) {
  return QJsonDocument(QJsonObject{{QStringLiteral("error"), Text}}).toJson(QJsonDocument::Compact);
}

int WebStatusOf(TRefusal Refusal) {
  switch (Refusal) {
  case TRefusal::None:
    return 200;
  case TRefusal::NoRotator:
    return 404;
  case TRefusal::OutOfRange:
  case TRefusal::NoElevation:
    return 422;
  case TRefusal::NotEnabled:
  case TRefusal::AlreadyOpen:
  case TRefusal::NotOpen:
  case TRefusal::PortHeld:
  case TRefusal::StationClosing:
    return 409;
  }
  // Reached only by a TRefusal value that none of the cases above lists.
  return 409;
}

TWebError WebRefusal(const TActResult &Result) {
  return Error(WebStatusOf(Result.Refusal), Result.Reason);
}

QJsonObject WebRotatorJson(int Index, const TRotatorStatus &Status) {
  // "responding" is false whenever the rotator is not open, whatever Responding holds.
  QJsonObject Json{
      {QStringLiteral("index"), Index},
      {QStringLiteral("title"), Status.Title},
      {QStringLiteral("enabled"), Status.Enabled},
      {QStringLiteral("open"), Status.Open},
      // The device went away and is looked for again; why, while it is not
      // open and something went wrong (null otherwise); the azimuth is the
      // last reading taken before the loss while stale.
      {QStringLiteral("lost"), Status.Lost},
      {QStringLiteral("problem"),
       Status.Problem.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(Status.Problem)},
      {QStringLiteral("stale"), Status.Stale},
      {QStringLiteral("state"), Status.StateKey()},
      {QStringLiteral("responding"), Status.Open && Status.Responding},
      {QStringLiteral("azimuth"), Status.Azimuth},
      {QStringLiteral("target"),
       Status.Target ? QJsonValue(*Status.Target) : QJsonValue(QJsonValue::Null)},
      {QStringLiteral("moving"), Status.Moving},
      // Why its last go-to did not start (the controller refused it); null
      // otherwise.
      {QStringLiteral("moveProblem"), Status.MoveProblem.isEmpty()
                                          ? QJsonValue(QJsonValue::Null)
                                          : QJsonValue(Status.MoveProblem)},
      {QStringLiteral("maxAzimuth"), Status.MaxAzimuth},
      // Who sent it to its target; null while there is none.
      {QStringLiteral("targetSource"), Status.Target
                                           ? QJsonValue(CommandSourceKey(Status.TargetSource))
                                           : QJsonValue(QJsonValue::Null)},
  };
  // An azimuth-only rotator's state stays as it was: no elevation fields.
  if (Status.HasElevation) {
    Json.insert(QStringLiteral("elevation"), Status.Elevation);
    Json.insert(QStringLiteral("elevationTarget"), Status.ElevationTarget
                                                       ? QJsonValue(*Status.ElevationTarget)
                                                       : QJsonValue(QJsonValue::Null));
    Json.insert(QStringLiteral("maxElevation"), Status.MaxElevation);
  }
  return Json;
}

std::variant<QJsonObject, TWebError> WebJsonObject(const QByteArray &Body) {
  // The size is checked before parsing, so an oversized body is never parsed.
  if (Body.size() > WebMaxBody)
    return Error(
        413,
        QCoreApplication::translate("WebApi", "The body is larger than %1 bytes").arg(WebMaxBody));
  // A body of only whitespace counts as empty, so stop, home and logout accept both an empty body
  // and {}.
  if (Body.trimmed().isEmpty())
    return QJsonObject();
  QJsonParseError Parse;
  const QJsonDocument Document = QJsonDocument::fromJson(Body, &Parse);
  if (Parse.error != QJsonParseError::NoError)
    return Error(
        400,
        QCoreApplication::translate("WebApi", "The body is not JSON: %1").arg(Parse.errorString()));
  // Valid JSON whose top level is an array or a scalar is refused.
  if (!Document.isObject())
    return Error(400, QCoreApplication::translate("WebApi", "The body is not a JSON object"));
  return Document.object();
}

std::variant<TWebTarget, TWebError> WebTargetOf(const QJsonObject &Body) {
  TWebTarget Target;
  // Each axis named must be a number; at least one must be named.
  for (const auto &[Name, Axis] : {std::pair{QStringLiteral("azimuth"), &Target.Azimuth},
                                   std::pair{QStringLiteral("elevation"), &Target.Elevation}}) {
    const QJsonValue Value = Body.value(Name);
    if (Value.isUndefined())
      continue;
    if (!Value.isDouble())
      return Error(400, QStringLiteral("\"%1\" must be a number of degrees").arg(Name));
    *Axis = Value.toDouble();
  }
  // An empty object, or one naming neither axis, ends here.
  if (!Target.Azimuth && !Target.Elevation)
    return Error(400, QStringLiteral("\"azimuth\" or \"elevation\" must be a number of degrees"));
  return Target;
}

std::variant<TTurn, TWebError> WebTurnOf(const QJsonObject &Body) {
  // The matches are exact and case-sensitive: "CW" or a missing field falls through to the 400.
  const QJsonValue Direction = Body.value(QStringLiteral("direction"));
  if (Direction == QJsonValue(QStringLiteral("cw")))
    return TTurn::Clockwise;
  if (Direction == QJsonValue(QStringLiteral("ccw")))
    return TTurn::CounterClockwise;
  // The elevation axis; the surface refuses them for a rotator without one.
  if (Direction == QJsonValue(QStringLiteral("up")))
    return TTurn::Up;
  if (Direction == QJsonValue(QStringLiteral("down")))
    return TTurn::Down;
  return Error(400, QStringLiteral("\"direction\" must be \"cw\", \"ccw\", \"up\" or \"down\""));
}

std::variant<TWebTurnTo, TWebError> WebTurnToOf(const QJsonObject &Body) {
  const QJsonValue Place = Body.value(QStringLiteral("place"));
  // The place is trimmed both for this check and for the value returned, so one made only of
  // spaces is refused.
  if (!Place.isString() || Place.toString().trimmed().isEmpty())
    return Error(400, QStringLiteral("\"place\" must be a locator or a call"));
  const QJsonValue LongPath = Body.value(QStringLiteral("longPath"));
  // An absent longPath means false; null is present but not a bool, so it is a 400.
  if (!LongPath.isUndefined() && !LongPath.isBool())
    return Error(400, QStringLiteral("\"longPath\" must be true or false"));
  return TWebTurnTo{Place.toString().trimmed(), LongPath.toBool(false)};
}

std::variant<QString, TWebError> WebPasswordOf(const QJsonObject &Body) {
  const QJsonValue Password = Body.value(QStringLiteral("password"));
  // An empty text still passes here; only a missing or non-text field is refused.
  if (!Password.isString())
    return Error(400, QStringLiteral("\"password\" must be a text"));
  return Password.toString();
}

bool WebIsJson(const QByteArray &ContentType) {
  // "Application/JSON; charset=utf-8" becomes "application/json" and passes; a missing header
  // gives an empty type and fails.
  const QByteArray Type = ContentType.split(';').value(0).trimmed().toLower();
  return Type == "application/json";
}

namespace {

// The host of a Host header without its port; an IPv6 address loses its
// brackets.
QString HostName(const QByteArray &Host) {
  const QString Text = QString::fromLatin1(Host).trimmed();
  if (Text.startsWith(u'[')) {
    // "[::1]:8080" gives "::1"; "[::1]x" or a missing ']' gives an empty name, which
    // WebHostAllowed refuses.
    const qsizetype Close = Text.indexOf(u']');
    if (Close < 0)
      return {};
    const QString Rest = Text.mid(Close + 1);
    if (!Rest.isEmpty() && !Rest.startsWith(u':'))
      return {};
    return Text.mid(1, Close - 1);
  }
  // An IPv6 address without brackets, such as "::1", has its colon at position 0, so it yields an
  // empty name and is refused.
  const qsizetype Colon = Text.indexOf(u':');
  return Colon < 0 ? Text : Text.left(Colon);
}

} // namespace

bool WebHostAllowed(const QByteArray &Host, const QList<QHostAddress> &Addresses) {
  const QString Name = HostName(Host);
  if (Name.isEmpty())
    return false;
  if (Name.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
    return true;
  // Only a literal address parses; a DNS name is null here and is refused.
  const QHostAddress Address(Name);
  if (Address.isNull())
    return false;
  for (const QHostAddress &Allowed : Addresses)
    if (Address.isEqual(Allowed, QHostAddress::TolerantConversion))
      return true;
  return false;
}

bool WebOriginAllowed(const QByteArray &Origin, const QByteArray &Host, bool Secure) {
  if (Origin.isEmpty())
    return true;
  const QByteArray Expected = (Secure ? "https://" : "http://") + Host.trimmed().toLower();
  return Origin.trimmed().toLower() == Expected;
}

QByteArray WebSessionOf(const QByteArray &CookieHeader) {
  for (const QByteArray &Part : CookieHeader.split(';')) {
    const qsizetype Equals = Part.indexOf('=');
    // Equals > 0 skips a part with no name, such as "=x". The first cookie with the session name
    // wins: "a=1; orbalt_session=abc" gives "abc".
    if (Equals > 0 && Part.left(Equals).trimmed() == WebSessionCookie)
      return Part.mid(Equals + 1).trimmed();
  }
  return {};
}

QByteArray WebSessionSetCookie(const QByteArray &Token, bool Secure) {
  QByteArray Value =
      QByteArray(WebSessionCookie) + '=' + Token + "; Path=/; HttpOnly; SameSite=Strict";
  // Max-Age=0 tells the browser to drop the cookie at once, which is how logout ends the session
  // on the client's side.
  if (Token.isEmpty())
    Value += "; Max-Age=0";
  if (Secure)
    Value += "; Secure";
  return Value;
}
