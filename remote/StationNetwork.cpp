/*
 * Reads the network switches from the command line, lays them over the saved network settings, and
 * runs the station's network endpoints from the result: the rotctld servers, the PstRotator and
 * N1MM UDP listeners, the rigctld follower and the web server. TakeNetworkArguments strips the
 * switches from the argument list and ApplyNetworkArguments overrides only the settings they name.
 * TStationNetwork::Start loads, merges and saves once, while Apply later saves the settings it is
 * given and restarts. Restart tears every endpoint down and builds them again, retrying on a timer
 * while any endpoint is busy. Failures to start are reported through Message rather than thrown.
 */
#include "remote/StationNetwork.h"

#include "base/UiServices.h"
#include "station/Station.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

const QString EnableSwitch = QStringLiteral("--rotctld");
const QString AddressSwitch = QStringLiteral("--rotctld-address");
const QString OffValue = QStringLiteral("off");
// These switches need a value, given either as --switch=value or as the next argument; only the
// part before the first '=' is matched.
const QStringList LoggerSwitches = {QStringLiteral("--pst"), QStringLiteral("--n1mm"),
                                    QStringLiteral("--n1mm-status"), QStringLiteral("--rigctld"),
                                    QStringLiteral("--web"), QStringLiteral("--web-address")};

bool LooksLikePort(const QString &Text) {
  static const QRegularExpression Digits(QStringLiteral("^\\d+$"));
  // A sign, spaces or an empty string never match, so PortValue needs no lower bound check.
  return Digits.match(Text).hasMatch();
}

// A port number 0 to 65535.
std::optional<int> PortValue(const QString &Text) {
  // For example, "8080" gives 8080 and "65536" fails the range check. "99999999999" overflows int,
  // so Ok is false and it is refused before the range check.
  bool Ok = false;
  const int Port = Text.toInt(&Ok);
  if (!LooksLikePort(Text) || !Ok || Port > 65535)
    return std::nullopt;
  return Port;
}

// Reads the value of --rotctld: a port from 0 to 65535 or "off".
void TakeEnableValue(const QString &Value, TNetworkArguments &Result) {
  // "off" in any case turns the server off and leaves the port as it was.
  if (Value.compare(OffValue, Qt::CaseInsensitive) == 0) {
    Result.Enable = false;
    return;
  }
  const std::optional<int> Port = PortValue(Value);
  if (!Port) {
    // A bad value only adds an error and leaves Enable and Port unset, so the saved settings keep
    // their values.
    Result.Errors << QCoreApplication::translate(
                         "TStationNetwork", "%1: \"%2\" is neither a port number (0 to 65535) nor "
                                            "\"off\".")
                         .arg(EnableSwitch, Value);
    return;
  }
  Result.Enable = true;
  Result.Port = Port;
}

// The value of one of the loggers' switches.
void TakeLoggerValue(const QString &Switch, const QString &Value, TNetworkArguments &Result) {
  // "off" is accepted only by the switches that test Off; for --n1mm-status it fails PortValue and
  // is refused.
  const bool Off = Value.compare(OffValue, Qt::CaseInsensitive) == 0;
  const auto Refuse = [&](const QString &Wanted) {
    Result.Errors << QCoreApplication::translate("TStationNetwork", "%1: \"%2\" is not %3.")
                         .arg(Switch, Value, Wanted);
  };
  if (Switch == QLatin1String("--pst") || Switch == QLatin1String("--n1mm")) {
    const bool Pst = Switch == QLatin1String("--pst");
    // --pst and --n1mm share one path; these references select which pair of fields it fills.
    std::optional<bool> &Enable = Pst ? Result.PstEnable : Result.N1mmEnable;
    std::optional<int> &Port = Pst ? Result.PstPort : Result.N1mmPort;
    if (Off)
      Enable = false;
    else if (const auto Number = PortValue(Value))
      Enable = true, Port = Number;
    else
      Refuse(
          QCoreApplication::translate("TStationNetwork", "a port number (0 to 65535) or \"off\""));
  } else if (Switch == QLatin1String("--n1mm-status")) {
    if (const auto Number = PortValue(Value))
      Result.N1mmStatusPort = Number;
    else
      Refuse(QCoreApplication::translate("TStationNetwork", "a port number (0 to 65535)"));
  } else if (Switch == QLatin1String("--web")) {
    if (Off)
      Result.WebEnable = false;
    else if (const auto Number = PortValue(Value))
      Result.WebEnable = true, Result.WebPort = Number;
    else
      Refuse(
          QCoreApplication::translate("TStationNetwork", "a port number (0 to 65535) or \"off\""));
  } else if (Switch == QLatin1String("--web-address")) {
    // The address is not checked here; StartWeb refuses it if it does not parse as an IP address.
    Result.WebAddress = Value.trimmed();
  } else if (Switch == QLatin1String("--rigctld")) {
    // The last colon is used so that an IPv6 host keeps its own colons: "::1:4532" gives host
    // "::1" and port 4532. Because Colon must be above 0, ":4532" with no host is refused.
    const qsizetype Colon = Value.lastIndexOf(u':');
    const auto Number = Colon > 0 ? PortValue(Value.mid(Colon + 1)) : std::nullopt;
    // Off is tested first, so "off" is accepted even though it has no port.
    if (Off)
      Result.RigctldEnable = false;
    else if (Number)
      Result.RigctldEnable = true, Result.RigctldHost = Value.left(Colon),
      Result.RigctldPort = Number;
    else
      Refuse(QCoreApplication::translate("TStationNetwork", "HOST:PORT or \"off\""));
  }
}

} // namespace

// The first argument is always kept, and every argument that is not a network switch stays in Rest
// in its original order. A repeated switch overrides the earlier one, while errors from all of
// them are collected.
TNetworkArguments TakeNetworkArguments(QStringList &Arguments) {
  TNetworkArguments Result;
  QStringList Rest;
  for (qsizetype I = 0; I < Arguments.size(); ++I) {
    const QString &Argument = Arguments[I];
    if (I == 0) {
      Rest << Argument;
    } else if (Argument == EnableSwitch) {
      // The port is optional: only a number or "off" right after the switch
      // belongs to it.
      if (I + 1 < Arguments.size() &&
          (LooksLikePort(Arguments[I + 1]) ||
           Arguments[I + 1].compare(OffValue, Qt::CaseInsensitive) == 0))
        TakeEnableValue(Arguments[++I], Result);
      else
        Result.Enable = true;
    } else if (Argument.startsWith(EnableSwitch + u'=')) {
      TakeEnableValue(Argument.mid(EnableSwitch.size() + 1), Result);
    } else if (Argument == AddressSwitch) {
      if (I + 1 < Arguments.size())
        Result.Address = Arguments[++I];
      else
        Result.Errors << QCoreApplication::translate("TStationNetwork", "%1 needs an address.")
                             .arg(AddressSwitch);
    } else if (Argument.startsWith(AddressSwitch + u'=')) {
      Result.Address = Argument.mid(AddressSwitch.size() + 1);
    } else if (const QString Switch = Argument.section(u'=', 0, 0);
               LoggerSwitches.contains(Switch)) {
      if (Argument.contains(u'='))
        TakeLoggerValue(Switch, Argument.section(u'=', 1), Result);
      else if (I + 1 < Arguments.size())
        TakeLoggerValue(Switch, Arguments[++I], Result);
      else
        Result.Errors
            << QCoreApplication::translate("TStationNetwork", "%1 needs a value.").arg(Switch);
    } else {
      Rest << Argument;
    }
  }
  Arguments = Rest;
  return Result;
}

// Only the fields the switches set replace those in Settings, and the copy is returned.
TNetworkSettings ApplyNetworkArguments(TNetworkSettings Settings,
                                       const TNetworkArguments &Arguments) {
  if (Arguments.Enable)
    Settings.RotctldEnable = *Arguments.Enable;
  if (Arguments.Port)
    Settings.RotctldPort = *Arguments.Port;
  if (Arguments.Address)
    Settings.RotctldAddress = Arguments.Address->trimmed();
  // Copies From into Into only when From holds a value, for any optional and matching settings
  // field.
  const auto Take = [](auto &Into, const auto &From) {
    if (From)
      Into = *From;
  };
  Take(Settings.PstEnable, Arguments.PstEnable);
  Take(Settings.PstPort, Arguments.PstPort);
  Take(Settings.N1mmEnable, Arguments.N1mmEnable);
  Take(Settings.N1mmPort, Arguments.N1mmPort);
  Take(Settings.N1mmStatusPort, Arguments.N1mmStatusPort);
  Take(Settings.RigctldEnable, Arguments.RigctldEnable);
  Take(Settings.RigctldHost, Arguments.RigctldHost);
  Take(Settings.RigctldPort, Arguments.RigctldPort);
  Take(Settings.WebEnable, Arguments.WebEnable);
  Take(Settings.WebPort, Arguments.WebPort);
  Take(Settings.WebAddress, Arguments.WebAddress);
  return Settings;
}

// "localhost" in any case maps to the IPv4 loopback. Any other text is parsed as an IP literal
// without a name lookup, and the null address it gives on failure is reported by the callers.
QHostAddress RotctldAddress(const QString &Text) {
  const QString Trimmed = Text.trimmed();
  if (Trimmed.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
    return QHostAddress(QHostAddress::LocalHost);
  return QHostAddress(Trimmed);
}

TStationNetwork::TStationNetwork(TStation &Station, TNetworkArguments Arguments)
    : FStation(Station), FArguments(std::move(Arguments)) {
  // A single-shot 100 ms timer retries Restart while an endpoint is busy.
  FRestartTimer.setSingleShot(true);
  FRestartTimer.setInterval(100);
  connect(&FRestartTimer, &QTimer::timeout, this, &TStationNetwork::Restart);
  // The rotctld servers catch up with an inserted, deleted or moved rotator
  // once the change has finished.
  auto Schedule = [this] {
    // Nothing happens while the rotctld servers are off; Restart and StartServers create them
    // again.
    if (FServers)
      FServers->ScheduleSync();
  };
  connect(&FStation, &TStation::RotatorAdded, this, Schedule);
  connect(&FStation, &TStation::RotatorRemoved, this, Schedule);
  connect(&FStation, &TStation::RotatorMoved, this, Schedule);
  // A station that goes first takes its rotators with it.
  connect(&FStation, &QObject::destroyed, this, [this] {
    if (FServers)
      FServers->Stop();
  });
}

void TStationNetwork::Apply(const TNetworkSettings &Settings) {
  // The file is written only when the settings change, but the endpoints restart in either case.
  if (Settings != FSettings)
    SaveNetworkSettings(FStation.SettingsFile(), Settings);
  // FSettings is set before Restart so that a postponed restart uses the new settings.
  FSettings = Settings;
  Restart();
}

void TStationNetwork::Restart() {
  // A server or link that is carrying out a request may be waiting in a
  // nested event loop below this call: it is freed only once it is done.
  if ((FServers && FServers->Busy()) || (FPst && FPst->Busy()) || (FN1mm && FN1mm->Busy()) ||
      (FRigctld && FRigctld->Busy()) || (FWeb && FWeb->Busy())) {
    // A timer already running is not started again, so retries come every 100 ms until no endpoint
    // is busy.
    if (!FRestartTimer.isActive())
      FRestartTimer.start();
    return;
  }
  // Endpoints are freed in the reverse of the order Start creates them.
  FWeb.reset();
  FRigctld.reset();
  FN1mm.reset();
  FPst.reset();
  FServers.reset();
  // Only the rotctld servers are checked here; StartLoggers and StartWeb check their own switches.
  if (FSettings.RotctldEnable)
    StartServers();
  StartLoggers();
  StartWeb();
}

TStationNetwork::~TStationNetwork() {
  // The endpoints are freed explicitly in a fixed order, whatever the order in which the members
  // are declared.
  FWeb.reset();
  FRigctld.reset();
  FN1mm.reset();
  FPst.reset();
  FServers.reset();
}

void TStationNetwork::Start() {
  // Errors from the switches are shown first, although the switches that were read still apply.
  if (!FArguments.Errors.isEmpty())
    emit Message(FArguments.Errors.join(u'\n'));

  // A document that can't be read is neither trusted nor overwritten: the
  // switches alone decide, with the defaults for the rest. Its error goes to
  // the exception dialog, as any step's.
  TLoadProblems Problems;
  const bool Loaded =
      Guarded([&] { FSettings = LoadNetworkSettings(FStation.SettingsFile(), Problems); });
  if (!Problems.isEmpty())
    emit Message(LoadProblemsMessage(Problems));
  // For example, a saved rotctld port of 4533 and --rotctld 4600 give Wanted.RotctldPort 4600,
  // which is then saved.
  const TNetworkSettings Wanted = ApplyNetworkArguments(FSettings, FArguments);
  if (Loaded && Wanted != FSettings)
    Guarded([&] { SaveNetworkSettings(FStation.SettingsFile(), Wanted); });
  // FSettings holds the switches even when they could not be saved.
  FSettings = Wanted;

  if (FSettings.RotctldEnable)
    StartServers();
  StartLoggers();
  StartWeb();
}

void TStationNetwork::StartWeb() {
  // StartWeb returns early only when the web server is off; a failure is reported and FWeb is left
  // empty.
  if (!FSettings.WebEnable)
    return;
  const QHostAddress Address = RotctldAddress(FSettings.WebAddress);
  QString Error;
  if (Address.isNull()) {
    Error = QStringLiteral("\"%1\" is not an IP address").arg(FSettings.WebAddress);
  } else {
    TWebServer::TOptions Options;
    Options.Address = Address;
    Options.Port = static_cast<quint16>(FSettings.WebPort);
    Options.PasswordHash = FSettings.WebPassword;
    Options.CertificateFile = FSettings.WebCertificate;
    Options.KeyFile = FSettings.WebKey;
    FWeb = std::make_unique<TWebServer>(FStation, Options);
    if (FWeb->Start(&Error))
      return;
    // A server that failed to start is dropped, so Restart and the destructor see no server.
    FWeb.reset();
  }
  emit Message(
      QCoreApplication::translate("TStationNetwork", "The web page is not served: %1").arg(Error));
}

void TStationNetwork::StartLoggers() {
  // PstRotator and N1MM share this one address, but each listens on its own port.
  const QHostAddress Address = RotctldAddress(FSettings.UdpAddress);
  const auto Listen = [&](TUdpRotorServer &Server, int Port, const QString &Name) {
    QString Error = Address.isNull()
                        ? QStringLiteral("\"%1\" is not an IP address").arg(FSettings.UdpAddress)
                        : QString();
    // A null address skips Start and is reported with the same wording as a failed bind.
    if (Error.isEmpty() && Server.Start(Address, static_cast<quint16>(Port), &Error))
      return true;
    emit Message(
        QCoreApplication::translate("TStationNetwork", "The %1 listener is not started: %2")
            .arg(Name, Error));
    return false;
  };
  if (FSettings.PstEnable) {
    FPst = std::make_unique<TPstServer>(FStation, FSettings.PstRotator);
    // A listener that could not start is dropped and does not report ignored datagrams.
    if (!Listen(*FPst, FSettings.PstPort, QStringLiteral("PstRotator")))
      FPst.reset();
  }
  if (FSettings.N1mmEnable) {
    FN1mm =
        std::make_unique<TN1mmListener>(FStation, static_cast<quint16>(FSettings.N1mmStatusPort));
    if (!Listen(*FN1mm, FSettings.N1mmPort, QStringLiteral("N1MM")))
      FN1mm.reset();
  }
  if (FSettings.RigctldEnable) {
    FRigctld = std::make_unique<TRigctldFollower>(FStation, FSettings.RigctldHost,
                                                  static_cast<quint16>(FSettings.RigctldPort));
    connect(FRigctld.get(), &TRigctldFollower::StateChanged, this, [this](const QString &State) {
      // The follower's result is not checked; its state arrives only through StateChanged, flagged
      // when the text ends in "MHz".
      emit Notice(State, State.endsWith(QLatin1String("MHz")));
    });
    FRigctld->Start();
  }
  // Only listeners that started are connected. The connection ends with its sender, so the
  // captured Server is valid whenever the lambda runs.
  for (TUdpRotorServer *Server :
       {static_cast<TUdpRotorServer *>(FPst.get()), static_cast<TUdpRotorServer *>(FN1mm.get())})
    if (Server)
      connect(Server, &TUdpRotorServer::IgnoredChanged, this, [this, Server](int Count) {
        emit Notice(QCoreApplication::translate("TStationNetwork",
                                                "UDP port %1: datagram ignored (%2 so far): %3")
                        .arg(Server->Port())
                        .arg(Count)
                        .arg(Server->LastIgnored()),
                    false);
      });
}

void TStationNetwork::StartServers() {
  const QHostAddress Address = RotctldAddress(FSettings.RotctldAddress);
  // A bad address leaves FServers empty, so rotator changes schedule nothing.
  if (Address.isNull()) {
    emit Message(QCoreApplication::translate(
                     "TStationNetwork", "The rotctld servers are not started: \"%1\" is not an "
                                        "IP address.")
                     .arg(FSettings.RotctldAddress));
    return;
  }
  TRotctldServers::TOptions Options;
  Options.Address = Address;
  Options.BasePort = FSettings.RotctldPort;
  FServers = std::make_unique<TRotctldServers>(FStation, Options);
  // The servers' own messages go out through this object's Message signal.
  connect(FServers.get(), &TRotctldServers::Message, this, &TStationNetwork::Message);

  // FServers stays set even if Sync throws, so later rotator changes still schedule syncs.
  Guarded([this] { FServers->Sync(); });
}
