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
// Run with: bench_web (or --benchmark_filter=BM_WebPush/clients:50)

#include "common/TimerLateness.h"
#include "remote/WebApi.h"
#include "remote/WebServer.h"
#include "station/Station.h"
#include "tools/Gs232Emulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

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

void BM_WebPush(benchmark::State &State) {
  const int ClientCount = static_cast<int>(State.range(0));
  // Before anything else runs.
  const bench::TLateness &Baseline = bench::BaselineLateness(Window);

  QTemporaryDir Dir;
  std::vector<std::unique_ptr<Gs232Emulator>> Emulators;
  for (int I = 0; I < Rotators; ++I) {
    Gs232Emulator::Options Fast;
    Fast.timeScale = 20; // 120°/s: a new reading at every poll
    Emulators.push_back(std::make_unique<Gs232Emulator>(Fast));
    if (!Emulators.back()->start()) {
      State.SkipWithError("emulator did not start");
      return;
    }
  }
  {
    QFile File(Dir.filePath(QStringLiteral("orbalt.xml")));
    if (!File.open(QIODevice::WriteOnly)) {
      State.SkipWithError("settings not written");
      return;
    }
    File.write(SettingsXml(Emulators).toUtf8());
  }
  auto Station = std::make_unique<TStation>(Dir.filePath(QStringLiteral("orbalt.xml")));
  Station->Load();
  Station->Start();
  for (int I = 0; I < Rotators; ++I)
    if (!Station->Status(I) || !Station->Status(I)->Open) {
      State.SkipWithError("rotator did not open");
      return;
    }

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

  auto Web = std::make_unique<TWebServer>(*Station, TWebServer::TOptions{});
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

} // namespace

int main(int argc, char **argv) {
  QCoreApplication Application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
