#pragma once
// How late a repeating 1 ms precise timer fires on the main thread while its
// event loop runs: the benchmarks' measure of how well the main thread keeps
// up (a window that redraws at 60 Hz has about 16 ms a frame).
//
// Measure runs the main thread's event loop for a window with the timer
// ticking and keeps how late each firing came. The timer is due one interval
// after its previous due time; a firing later than the next due time does
// not fire again for the intervals it missed, so the next is due one
// interval after that firing.
//
// The baseline is the same window with nothing else to do: the floor the
// event loop and the machine set. It is measured once per process, before
// whatever the benchmark adds is set up, and kept for every later run.
//
// Main thread only; header-only, for the benchmark programs.

#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Runs the main thread's event loop for Duration.
inline void RunEventLoop(std::chrono::milliseconds Duration) {
  QEventLoop Loop;
  QTimer::singleShot(Duration, Qt::PreciseTimer, &Loop, &QEventLoop::quit);
  Loop.exec();
}

// The value below which the given share of the sorted samples lies.
inline double Quantile(const std::vector<double> &Sorted, double Share) {
  if (Sorted.empty())
    return 0;
  const auto Index = static_cast<size_t>(std::ceil(Share * double(Sorted.size()))) - 1;
  return Sorted[std::min(Index, Sorted.size() - 1)];
}

struct TLateness {
  // Every firing's lateness in milliseconds, sorted.
  std::vector<double> LateMs;
  double WallMs = 0;
  // When the window began and ended, for counts taken over the same window.
  Clock::time_point Start, End;

  double P50() const { return Quantile(LateMs, 0.50); }
  double P99() const { return Quantile(LateMs, 0.99); }
  double Max() const { return LateMs.empty() ? 0 : LateMs.back(); }
  double FiresPerSecond() const { return WallMs > 0 ? LateMs.size() / (WallMs / 1000) : 0; }
};

constexpr auto LatenessTick = std::chrono::milliseconds(1);

// Runs the event loop for Window with the 1 ms timer ticking.
inline TLateness MeasureLateness(std::chrono::milliseconds Window) {
  TLateness Result;
  Result.LateMs.reserve(2 * static_cast<size_t>(Window / LatenessTick));
  QTimer Tick;
  Tick.setTimerType(Qt::PreciseTimer);
  Tick.setInterval(LatenessTick);
  Clock::time_point Due;
  QObject::connect(&Tick, &QTimer::timeout, [&] {
    const auto Now = Clock::now();
    Result.LateMs.push_back(std::chrono::duration<double, std::milli>(Now - Due).count());
    Due += LatenessTick;
    if (Due < Now)
      Due = Now + LatenessTick;
  });
  Result.Start = Clock::now();
  Due = Result.Start + LatenessTick;
  Tick.start();
  RunEventLoop(Window);
  Tick.stop();
  Result.End = Clock::now();
  Result.WallMs = std::chrono::duration<double, std::milli>(Result.End - Result.Start).count();
  std::sort(Result.LateMs.begin(), Result.LateMs.end());
  return Result;
}

// The lateness with nothing else running, measured on first use.
inline const TLateness &BaselineLateness(std::chrono::milliseconds Window) {
  static std::optional<TLateness> Baseline;
  if (!Baseline) {
    RunEventLoop(std::chrono::milliseconds(500));
    Baseline = MeasureLateness(Window);
  }
  return *Baseline;
}

// Reports Measured as p50_ms, p99_ms, max_ms, timer_fires_per_s, beside the
// baseline's p99 and max and the ratios to them; goal_met is 1 when the p99
// is within twice the baseline's and at most 16 ms.
inline void ReportLateness(benchmark::State &State, const TLateness &Measured,
                           const TLateness &Baseline) {
  State.counters["p50_ms"] = Measured.P50();
  State.counters["p99_ms"] = Measured.P99();
  State.counters["max_ms"] = Measured.Max();
  State.counters["timer_fires_per_s"] = Measured.FiresPerSecond();
  State.counters["base_p99_ms"] = Baseline.P99();
  State.counters["base_max_ms"] = Baseline.Max();
  State.counters["p99_x_base"] = Baseline.P99() > 0 ? Measured.P99() / Baseline.P99() : 0;
  State.counters["max_x_base"] = Baseline.Max() > 0 ? Measured.Max() / Baseline.Max() : 0;
  State.counters["goal_met"] =
      Measured.P99() <= 16 && Measured.P99() <= 2 * std::max(Baseline.P99(), 0.001) ? 1 : 0;
}

} // namespace bench
