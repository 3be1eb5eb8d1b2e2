// How closely an az/el rotator follows a satellite pass through the
// station's go-to, as a tracker steers it (a target each second of the pass,
// as trackers send them through rotctld), on an emulated controller turning
// at the speeds of a common az/el rotator pair (6°/s in azimuth, 2.7°/s in
// elevation).
//
// The pass (tests/common/SatellitePass.h: 500 km up, about 83° high, 11.5
// minutes) runs Compression times as fast as in the sky, and so do the
// emulated rotator, the tracker's pace and the shortest interval between
// go-to commands (1 s of the pass); the driver's poll stays at its 100 ms of
// real time, i.e. a poll every 2 s of the pass.
//
// Reported for the default tracking limits (2°, 1 s) and without limits:
// the pointing error, the angle between where the antenna points (the
// emulator's exact position) and where the satellite stands, sampled every
// 0.2 s of the pass, as RMS and maximum in degrees, over the whole pass and
// leaving out the minute around the highest point (where the azimuth swings
// faster than the rotator turns); and the go-to commands the controller got.

#include "common/SatellitePass.h"
#include "settings/SettingsDocument.h"
#include "station/Station.h"
#include "tools/Gs232Emulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr double Compression = 20;
constexpr double Pi = 3.14159265358979323846;

double Rad(double Degrees) { return Degrees * Pi / 180.0; }

// The angle between two directions, degrees.
double Separation(double Az1, double El1, double Az2, double El2) {
  const double C = std::sin(Rad(El1)) * std::sin(Rad(El2)) +
                   std::cos(Rad(El1)) * std::cos(Rad(El2)) * std::cos(Rad(Az1 - Az2));
  return std::acos(std::clamp(C, -1.0, 1.0)) * 180.0 / Pi;
}

void BM_SatellitePass(benchmark::State &State) {
  const int DeadBand = static_cast<int>(State.range(0));
  const int MinIntervalPassMs = static_cast<int>(State.range(1));
  const std::vector<satellite_pass::TPoint> Pass = satellite_pass::Pass(1.0);
  const double Top = Pass.size() / 2.0; // seconds of the highest point

  for (auto _ : State) {
    Gs232Emulator::Options Options;
    Options.elevationAxis = true;
    Options.timeScale = Compression;
    Options.azimuth = Pass.front().Azimuth;
    Options.elevation = Pass.front().Elevation;
    Gs232Emulator Emu(Options);
    if (!Emu.start()) {
      State.SkipWithError("no emulator");
      return;
    }
    QTemporaryDir Dir;
    TRotatorSettings S = TRotatorSettings::Defaults(QStringLiteral("Sat"));
    S.Port = Emu.devicePath();
    S.Enable = true;
    S.AutoActive = true;
    S.Elevation = true;
    S.DeadBand = DeadBand;
    S.MinInterval = static_cast<int>(MinIntervalPassMs / Compression);
    const QString File = Dir.filePath(QStringLiteral("orbalt.xml"));
    SaveRotators(File, false, {S});
    TStation Station(File);
    Station.Load();
    Station.Start();
    Emu.clearLog();

    double SumSq = 0, Max = 0, SumSqOut = 0, MaxOut = 0;
    int Samples = 0, SamplesOut = 0;
    size_t Next = 0;
    QElapsedTimer Clock;
    Clock.start();
    QEventLoop Loop;
    QTimer Tick;
    Tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Tick, &QTimer::timeout, &Loop, [&] {
      const double PassSeconds = Clock.elapsed() * Compression / 1000.0;
      if (PassSeconds > Pass.back().Seconds) {
        Loop.quit();
        return;
      }
      // The tracker: each second's target once its second has come.
      while (Next < Pass.size() && Pass[Next].Seconds <= PassSeconds) {
        Station.GoToPosition(0, Pass[Next].Azimuth, Pass[Next].Elevation, TCommandSource::Rotctld);
        ++Next;
      }
      // The sky against the antenna.
      const satellite_pass::TPoint Sky = satellite_pass::At(PassSeconds - Pass.back().Seconds / 2);
      const double Off =
          Separation(Sky.Azimuth, std::max(Sky.Elevation, 0.0), Emu.azimuth(), Emu.elevation());
      SumSq += Off * Off;
      Max = std::max(Max, Off);
      ++Samples;
      if (std::fabs(PassSeconds - Top) > 30) {
        SumSqOut += Off * Off;
        MaxOut = std::max(MaxOut, Off);
        ++SamplesOut;
      }
    });
    Tick.start(static_cast<int>(200 / Compression)); // 0.2 s of the pass
    Loop.exec();

    int GoTos = 0;
    for (const auto &C : Emu.commands())
      GoTos += !C.command.isEmpty() && (C.command[0] == 'W' || C.command[0] == 'M');
    State.counters["ErrRmsDeg"] = std::sqrt(SumSq / std::max(Samples, 1));
    State.counters["ErrMaxDeg"] = Max;
    State.counters["ErrRmsOffTopDeg"] = std::sqrt(SumSqOut / std::max(SamplesOut, 1));
    State.counters["ErrMaxOffTopDeg"] = MaxOut;
    State.counters["Commands"] = GoTos;
    State.counters["Targets"] = static_cast<double>(Pass.size());
    Emu.stop();
  }
}

} // namespace

// Arguments: dead band in degrees, shortest interval in ms of the pass.
BENCHMARK(BM_SatellitePass)
    ->Args({2, 1000})
    ->Args({0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char **argv) {
  QCoreApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
