// The web server under load: 4 rotators on emulated controllers, open and
// polling, each turning back and forth between 10° and 350° without end, and
// WebSocket clients of /api/events on a thread of their own. Reported over a
// window after all clients are connected:
//  - push_p50_ms, push_p99_ms, push_max_ms: the status push latency, from the
//    moment the station reports a change of a rotator's state (its signal, on
//    the main thread) to the moment a client has received the new state;
//    every client's every message counts;
//  - pushes_per_s: the states received per second, all clients together;
//    missed: states told by the station that some client never received;
//  - p50_ms, p99_ms, max_ms and the baseline figures of the main thread's
//    timer lateness (tests/common/TimerLateness.h): the goal is a p99 within
//    twice the baseline's and at most 16 ms (goal_met).
// Argument: the number of clients; 0 shows what the polling rotators and the
// idle server cost alone.
//
// The clients run in this process: on a machine with few cores they take
// CPU time from the main thread, which makes the figures an upper bound.
//
// BM_WebAttack: the same station with its rotctld servers, polled by a few
// rotctld clients (one "p" every 100 ms each, on a thread of their own),
// while a second process attacks the web page: 1,000 connections from as
// many loopback addresses (127.x.y.z) that send half a request and then
// nothing, and a flood of logins with a wrong password from 200 addresses,
// 20 at a time. This process may open 1,024 descriptors, as on a usual
// system. Reported over a window once the attack is under way:
//  - rotctld_p50_ms, rotctld_p99_ms, rotctld_max_ms: the time from a "p"
//    sent to its whole answer; rotctld_lost: polls never answered;
//  - main_cpu_pct: the main thread's CPU time over the window;
//    process_cpu_pct: the whole process's (password checks included; 100
//    is one core);
//  - web_connections, logins_answered: the server's open connections at the
//    end, and the attacker's logins answered in the window.
// Argument: attack 0 (the rotctld clients alone), 1 (the half-open
// connections), 2 (the flood of logins) or 3 (both; the half-open
// connections then hold most of the server's connections, and few logins
// get in). The goal is a rotctld p99 under attack within twice the one
// without.
//
// Run with: bench_web (or --benchmark_filter=BM_WebPush/clients:50, or
// --benchmark_filter=BM_WebAttack)

#include "common/TimerLateness.h"
#include "remote/RotctldServer.h"
#include "remote/WebApi.h"
#include "remote/WebPassword.h"
#include "remote/WebServer.h"
#include "station/Station.h"
#include "tools/Gs232Emulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

using bench::Clock;

constexpr int Rotators = 4;
constexpr auto WarmUp = std::chrono::milliseconds(1000);
constexpr auto Window = std::chrono::milliseconds(5000);

// When each state was told by the station, keyed by the exact text the
// server pushes for it. Written on the main thread, read by the clients.
class TToldStates {
public:
  void Note(const QByteArray &Message, Clock::time_point At) {
    QMutexLocker Lock(&FMutex);
    FTold.insert(Message, At);
  }
  std::optional<Clock::time_point> Find(const QByteArray &Message) const {
    QMutexLocker Lock(&FMutex);
    const auto It = FTold.constFind(Message);
    if (It == FTold.cend())
      return std::nullopt;
    return *It;
  }
  qsizetype Count() const {
    QMutexLocker Lock(&FMutex);
    return FTold.size();
  }
  void Clear() {
    QMutexLocker Lock(&FMutex);
    FTold.clear();
  }

private:
  mutable QMutex FMutex;
  QHash<QByteArray, Clock::time_point> FTold;
};

// The WebSocket clients; lives on the clients' thread, and so do its sockets.
class TClients : public QObject {
public:
  explicit TClients(const TToldStates &Told) : FTold(Told) {}

  void Open(quint16 Port, int Count) {
    const QString Url = QStringLiteral("ws://127.0.0.1:%1/api/events").arg(Port);
    for (int I = 0; I < Count; ++I) {
      auto *Socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
      connect(Socket, &QWebSocket::textMessageReceived, this, [this](const QString &Text) {
        const auto Now = Clock::now();
        if (!Recording)
          return;
        const QByteArray Message = Text.toUtf8();
        if (const auto Told = FTold.Find(Message)) {
          LatencyMs.push_back(std::chrono::duration<double, std::milli>(Now - *Told).count());
          ++Received[Message];
        }
      });
      connect(Socket, &QWebSocket::connected, this, [this] { ++Connected; });
      Socket->open(QUrl(Url));
    }
  }
  void CloseAll() { qDeleteAll(findChildren<QWebSocket *>()); }

  std::atomic<int> Connected = 0;
  std::atomic<bool> Recording = false;
  // Only while the thread does not record (its events are handled on it).
  std::vector<double> LatencyMs;
  QHash<QByteArray, int> Received;

private:
  const TToldStates &FTold;
};

// Runs the main thread's event loop until Ended holds or Ms have passed.
bool RunUntil(const std::function<bool()> &Ended, int Ms = 20000) {
  const auto Limit = Clock::now() + std::chrono::milliseconds(Ms);
  while (!Ended()) {
    if (Clock::now() > Limit)
      return false;
    bench::RunEventLoop(std::chrono::milliseconds(10));
  }
  return true;
}

QString SettingsXml(const std::vector<std::unique_ptr<Gs232Emulator>> &Emulators) {
  QString Rotators;
  for (size_t I = 0; I < Emulators.size(); ++I)
    Rotators +=
        QStringLiteral("<Rotator_%1><Title Type=\"10\">R%1</Title>"
                       "<Enable Type=\"2\">-1</Enable><AutoActive Type=\"2\">-1</AutoActive>"
                       "<Port Type=\"10\">%2</Port></Rotator_%1>")
            .arg(I)
            .arg(Emulators[I]->devicePath());
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root><Rotators>%1"
                        "</Rotators></root>\n")
      .arg(Rotators);
}

// Count emulated controllers with Options, and a station in Dir that opens a
// rotator on each; null once State is told why not.
std::unique_ptr<TStation> StartStation(benchmark::State &State, const QTemporaryDir &Dir,
                                       int Count, const Gs232Emulator::Options &Options,
                                       std::vector<std::unique_ptr<Gs232Emulator>> &Emulators) {
  for (int I = 0; I < Count; ++I) {
    Emulators.push_back(std::make_unique<Gs232Emulator>(Options));
    if (!Emulators.back()->start()) {
      State.SkipWithError("emulator did not start");
      return nullptr;
    }
  }
  QFile File(Dir.filePath(QStringLiteral("orbalt.xml")));
  if (!File.open(QIODevice::WriteOnly)) {
    State.SkipWithError("settings not written");
    return nullptr;
  }
  File.write(SettingsXml(Emulators).toUtf8());
  File.close();
  auto Station = std::make_unique<TStation>(File.fileName());
  Station->Load();
  Station->Start();
  for (int I = 0; I < Count; ++I)
    if (!Station->Status(I) || !Station->Status(I)->Open) {
      State.SkipWithError("rotator did not open");
      return nullptr;
    }
  return Station;
}

void BM_WebPush(benchmark::State &State) {
  const int ClientCount = static_cast<int>(State.range(0));
  // Before anything else runs.
  const bench::TLateness &Baseline = bench::BaselineLateness(Window);

  QTemporaryDir Dir;
  std::vector<std::unique_ptr<Gs232Emulator>> Emulators;
  Gs232Emulator::Options Fast;
  Fast.timeScale = 20; // 120°/s: a new reading at every poll
  auto Station = StartStation(State, Dir, Rotators, Fast, Emulators);
  if (!Station)
    return;

  // Noted before the server hears of a change (slots run in the order they
  // were connected), and only when the state differs from the last one, as
  // the server pushes it.
  TToldStates Told;
  std::atomic<bool> Noting = false;
  std::vector<QByteArray> Last(Rotators);
  long ToldCount = 0;
  const auto NoteState = [&](int Index) {
    const auto Now = Clock::now();
    const std::optional<TRotatorStatus> Status = Station->Status(Index);
    if (!Status || Index >= Rotators)
      return;
    const QByteArray Message =
        QJsonDocument(WebRotatorJson(Index, *Status)).toJson(QJsonDocument::Compact);
    if (Message == Last[static_cast<size_t>(Index)])
      return;
    Last[static_cast<size_t>(Index)] = Message;
    if (Noting) {
      Told.Note(Message, Now);
      ++ToldCount;
    }
  };
  for (auto Signal : {&TStation::AzimuthChanged, &TStation::RotatorMoveTargetChanged,
                      &TStation::PresetReached, &TStation::RotatorOpened, &TStation::RotatorClosed})
    QObject::connect(Station.get(), Signal, Station.get(), NoteState);
  QObject::connect(Station.get(), &TStation::RotatorRespondingChanged, Station.get(),
                   [&](int Index, bool) { NoteState(Index); });

  // Every client comes from the loopback address: its limit of connections
  // is raised to take them all.
  TWebServer::TOptions Options;
  Options.MaxConnectionsPerAddress = ClientCount + 8;
  auto Web = std::make_unique<TWebServer>(*Station, Options);
  QString Error;
  if (!Web->Start(&Error)) {
    State.SkipWithError(Error.toStdString().c_str());
    return;
  }

  // Back and forth without end: a rotator that has no target (it has
  // arrived, or never left) is sent to the farther end.
  QTimer Turner;
  QObject::connect(&Turner, &QTimer::timeout, Station.get(), [&] {
    for (int I = 0; I < Rotators; ++I)
      if (const auto Status = Station->Status(I); Status && Status->Open && !Status->Target)
        Station->GoToAzimuth(I, Status->Azimuth < 180 ? 350 : 10);
  });
  Turner.start(50);

  QThread ClientThread;
  ClientThread.start();
  TClients Clients(Told);
  Clients.moveToThread(&ClientThread);
  QMetaObject::invokeMethod(&Clients, [&] { Clients.Open(Web->Port(), ClientCount); });
  if (!RunUntil(
          [&] { return Clients.Connected == ClientCount && Web->ClientCount() == ClientCount; })) {
    State.SkipWithError("clients did not connect");
    QMetaObject::invokeMethod(
        &Clients, [&] { Clients.CloseAll(); }, Qt::BlockingQueuedConnection);
    ClientThread.quit();
    ClientThread.wait();
    return;
  }

  bench::TLateness Measured;
  for (auto _ : State) {
    bench::RunEventLoop(WarmUp);
    Noting = true;
    Clients.Recording = true;
    Measured = bench::MeasureLateness(Window);
    Noting = false;
    // What was told in the window has arrived within a moment.
    bench::RunEventLoop(std::chrono::milliseconds(500));
    Clients.Recording = false;
    State.SetIterationTime(Measured.WallMs / 1000);
  }

  // The clients' thread records no more; what it has is read here after a
  // call that it handles in order after every message before it.
  QMetaObject::invokeMethod(
      &Clients, [] {}, Qt::BlockingQueuedConnection);
  std::vector<double> Latency = Clients.LatencyMs;
  std::sort(Latency.begin(), Latency.end());
  long Missed = 0;
  for (int Got : Clients.Received)
    Missed += ClientCount - Got;
  Missed += (ToldCount - Clients.Received.size()) * ClientCount;

  bench::ReportLateness(State, Measured, Baseline);
  State.counters["clients"] = ClientCount;
  State.counters["push_p50_ms"] = bench::Quantile(Latency, 0.50);
  State.counters["push_p99_ms"] = bench::Quantile(Latency, 0.99);
  State.counters["push_max_ms"] = Latency.empty() ? 0 : Latency.back();
  State.counters["pushes_per_s"] = Latency.size() / (Measured.WallMs / 1000);
  State.counters["states_told"] = static_cast<double>(ToldCount);
  State.counters["missed"] = static_cast<double>(Missed);

  QMetaObject::invokeMethod(
      &Clients, [&] { Clients.CloseAll(); }, Qt::BlockingQueuedConnection);
  ClientThread.quit();
  ClientThread.wait();
  Web.reset();
  Station.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (auto &Emulator : Emulators)
    Emulator->stop();
}
BENCHMARK(BM_WebPush)
    ->ArgName("clients")
    ->Arg(0)
    ->Arg(50)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// --- Under attack ----------------------------------------------------------------------

constexpr int HalfOpen = 1000;
constexpr int FloodAddresses = 200;
constexpr int FloodAtOnce = 20;
constexpr int RotctldClients = 4;

double CpuSeconds(clockid_t Clock) {
  timespec T{};
  clock_gettime(Clock, &T);
  return double(T.tv_sec) + double(T.tv_nsec) / 1e9;
}

// The rotctld clients; lives on their thread, and so do their sockets.
class TPollers : public QObject {
public:
  void Open(const std::vector<quint16> &Ports) {
    for (int I = 0; I < RotctldClients; ++I) {
      auto *Socket = new QTcpSocket(this);
      auto *Asked = new QElapsedTimer;
      auto *Buffer = new QByteArray;
      connect(Socket, &QObject::destroyed, [Asked, Buffer] {
        delete Asked;
        delete Buffer;
      });
      connect(Socket, &QIODevice::readyRead, this, [this, Socket, Asked, Buffer] {
        *Buffer += Socket->readAll();
        // The answer to "p": the azimuth and the elevation, a line each.
        while (Buffer->count('\n') >= 2) {
          for (int Line = 0; Line < 2; ++Line)
            Buffer->remove(0, Buffer->indexOf('\n') + 1);
          if (Asked->isValid()) {
            if (Recording)
              LatencyMs.push_back(double(Asked->nsecsElapsed()) / 1e6);
            Asked->invalidate();
          }
        }
      });
      Socket->connectToHost(QHostAddress(QHostAddress::LocalHost), Ports[I % Ports.size()]);
      auto *Poll = new QTimer(Socket);
      connect(Poll, &QTimer::timeout, Socket, [this, Socket, Asked] {
        if (Socket->state() != QAbstractSocket::ConnectedState)
          return;
        if (Asked->isValid()) {
          if (Recording)
            ++Lost;
          // Not answered within the period: counted lost, asked anew.
        }
        Asked->start();
        Socket->write("p\n");
      });
      // Spread over the period.
      QTimer::singleShot(I * 100 / RotctldClients, Poll, [Poll] { Poll->start(100); });
    }
  }
  void CloseAll() { qDeleteAll(findChildren<QTcpSocket *>()); }

  std::atomic<bool> Recording = false;
  std::vector<double> LatencyMs;
  long Lost = 0;
};

// The attacker, in a process of its own (bench_web --attack PORT): it runs
// until it is killed.
int Attack(quint16 Port, int Kinds) {
  rlimit Limit{};
  getrlimit(RLIMIT_NOFILE, &Limit);
  Limit.rlim_cur = Limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &Limit);
  const auto Address = [](int N) {
    return QHostAddress(
        QStringLiteral("127.%1.%2.%3").arg(1 + N / 62500).arg(N / 250 % 250).arg(1 + N % 250));
  };
  // Half-open: a request line and a header, then nothing. Reopened when the
  // server closes them.
  std::vector<std::unique_ptr<QTcpSocket>> Idle;
  for (int I = 0; I < ((Kinds & 1) ? HalfOpen : 0); ++I) {
    auto Socket = std::make_unique<QTcpSocket>();
    QTcpSocket *Raw = Socket.get();
    const QHostAddress From = Address(I);
    const auto Open = [Raw, From, Port] {
      Raw->abort();
      Raw->bind(From);
      Raw->connectToHost(QHostAddress(QHostAddress::LocalHost), Port);
    };
    QObject::connect(Raw, &QAbstractSocket::connected, Raw,
                     [Raw] { Raw->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"); });
    QObject::connect(Raw, &QAbstractSocket::disconnected, Raw,
                     [Open] { QTimer::singleShot(100, Open); });
    QObject::connect(Raw, &QAbstractSocket::errorOccurred, Raw, [Raw, Open] {
      if (Raw->state() == QAbstractSocket::UnconnectedState)
        QTimer::singleShot(100, Open);
    });
    Open();
    Idle.push_back(std::move(Socket));
  }
  // The flood: each of FloodAtOnce clients logs in with a wrong password
  // from the next of FloodAddresses addresses, and again once answered.
  int Next = 0;
  std::vector<std::unique_ptr<QTcpSocket>> Flood;
  for (int I = 0; I < ((Kinds & 2) ? FloodAtOnce : 0); ++I) {
    auto Socket = std::make_unique<QTcpSocket>();
    QTcpSocket *Raw = Socket.get();
    const auto Go = [Raw, &Next, Port, Address] {
      Raw->abort();
      Raw->bind(Address(HalfOpen + Next++ % FloodAddresses));
      Raw->connectToHost(QHostAddress(QHostAddress::LocalHost), Port);
    };
    QObject::connect(Raw, &QAbstractSocket::connected, Raw, [Raw] {
      const QByteArray Body = "{\"password\":\"guess\"}";
      Raw->write("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                 "application/json\r\nContent-Length: " +
                 QByteArray::number(Body.size()) + "\r\n\r\n" + Body);
    });
    QObject::connect(Raw, &QIODevice::readyRead, Raw, [Raw, Go] {
      if (Raw->readAll().startsWith("HTTP/1.1")) {
        std::fputs("answered\n", stdout);
        std::fflush(stdout);
        QTimer::singleShot(0, Raw, Go);
      }
    });
    QObject::connect(Raw, &QAbstractSocket::disconnected, Raw,
                     [Raw, Go] { QTimer::singleShot(100, Raw, Go); });
    Go();
    Flood.push_back(std::move(Socket));
  }
  return QCoreApplication::exec();
}

void BM_WebAttack(benchmark::State &State) {
  const int Kinds = static_cast<int>(State.range(0));
  const bool Attacked = Kinds != 0;
  // As on a usual system.
  rlimit Limit{};
  getrlimit(RLIMIT_NOFILE, &Limit);
  const rlimit Old = Limit;
  Limit.rlim_cur = std::min<rlim_t>(1024, Limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &Limit);

  // The usual limit is put back whichever way the run ends.
  const auto Restore = qScopeGuard([Old] { setrlimit(RLIMIT_NOFILE, &Old); });

  QTemporaryDir Dir;
  std::vector<std::unique_ptr<Gs232Emulator>> Emulators;
  auto Station = StartStation(State, Dir, 2, {}, Emulators);
  if (!Station)
    return;
  auto Rotctld = std::make_unique<TRotctldServers>(
      *Station, TRotctldServers::TOptions{QHostAddress(QHostAddress::LocalHost), 0});
  Rotctld->Sync();
  std::vector<quint16> Ports;
  for (int I = 0; I < Station->RotatorCount(); ++I)
    if (Rotctld->Port(I) != 0)
      Ports.push_back(Rotctld->Port(I));
  TWebServer::TOptions Options;
  Options.PasswordHash = HashWebPassword(QStringLiteral("the owner's password"));
  auto Web = std::make_unique<TWebServer>(*Station, Options);
  QString Error;
  if (Ports.empty() || !Web->Start(&Error)) {
    State.SkipWithError(Ports.empty() ? "no rotctld server" : Error.toStdString().c_str());
    return;
  }

  QProcess Attacker;
  long Answered = 0;
  if (Attacked) {
    QObject::connect(&Attacker, &QProcess::readyReadStandardOutput,
                     [&] { Answered += Attacker.readAllStandardOutput().count('\n'); });
    Attacker.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--attack"), QString::number(Web->Port()), QString::number(Kinds)});
    Attacker.waitForStarted();
  }

  QThread PollerThread;
  PollerThread.start();
  TPollers Pollers;
  Pollers.moveToThread(&PollerThread);
  QMetaObject::invokeMethod(&Pollers, [&] { Pollers.Open(Ports); });

  double MainCpu = 0, ProcessCpu = 0, WallS = 0;
  long AnsweredInWindow = 0;
  for (auto _ : State) {
    // Long enough for the attack to be under way.
    bench::RunEventLoop(std::chrono::milliseconds(3000));
    const long AnsweredBefore = Answered;
    const double Main0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double Process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto Start = Clock::now();
    Pollers.Recording = true;
    bench::RunEventLoop(Window);
    Pollers.Recording = false;
    WallS = std::chrono::duration<double>(Clock::now() - Start).count();
    MainCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - Main0;
    ProcessCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - Process0;
    AnsweredInWindow = Answered - AnsweredBefore;
    State.SetIterationTime(WallS);
  }
  const int Connections = Web->ConnectionCount();
  if (Attacked) {
    Attacker.kill();
    Attacker.waitForFinished();
  }
  QMetaObject::invokeMethod(
      &Pollers, [&] { Pollers.CloseAll(); }, Qt::BlockingQueuedConnection);
  PollerThread.quit();
  PollerThread.wait();
  std::vector<double> Latency = Pollers.LatencyMs;
  std::sort(Latency.begin(), Latency.end());

  State.counters["attack"] = Kinds;
  State.counters["rotctld_p50_ms"] = bench::Quantile(Latency, 0.50);
  State.counters["rotctld_p99_ms"] = bench::Quantile(Latency, 0.99);
  State.counters["rotctld_max_ms"] = Latency.empty() ? 0 : Latency.back();
  State.counters["rotctld_polls"] = static_cast<double>(Latency.size());
  State.counters["rotctld_lost"] = static_cast<double>(Pollers.Lost);
  State.counters["main_cpu_pct"] = 100 * MainCpu / WallS;
  State.counters["process_cpu_pct"] = 100 * ProcessCpu / WallS;
  State.counters["web_connections"] = Connections;
  State.counters["logins_answered"] = static_cast<double>(AnsweredInWindow);

  Web.reset();
  Rotctld.reset();
  Station.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (auto &Emulator : Emulators)
    Emulator->stop();
}
BENCHMARK(BM_WebAttack)
    ->ArgName("attack")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  QCoreApplication Application(argc, argv);
  if (argc == 4 && QByteArray(argv[1]) == "--attack")
    return Attack(static_cast<quint16>(QByteArray(argv[2]).toUInt()), QByteArray(argv[3]).toInt());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
