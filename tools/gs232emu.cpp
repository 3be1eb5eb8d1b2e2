// gs232emu: serves an emulated rotator controller on a pseudo-terminal until
// it is interrupted. The device path is printed on the first line of standard
// output, so scripts can read it; --link also makes a symbolic link to it.

#include "tools/Gs232Emulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

// Writes the message to standard error with the program's prefix and yields exit status 2, which
// main returns for bad usage; a pseudo-terminal that cannot be opened exits with 1 instead.
int fail(const QString &Message) {
  std::fprintf(stderr, "gs232emu: %s\n", qPrintable(Message));
  return 2;
}

// Control characters of a command shown as \xNN, so the log stays one line.
QByteArray printable(const QByteArray &Bytes) {
  // Builds the escaped text byte by byte, so a command such as "C2" followed by a stray CR is
  // logged as "C2\x0d" on a single line.
  QByteArray text;
  for (char c : Bytes) {
    // The cast to unsigned char keeps bytes above 0x7f from turning negative, so 0xff prints as
    // "\xff" and not as a sign-extended number.
    const auto u = static_cast<unsigned char>(c);
    // The backslash itself is escaped, as "\x5c", so a command that literally contains "\x41"
    // cannot be mistaken for an escaped byte; rightJustified pads one-digit codes, turning 0x0d
    // into "0d".
    if (u < 0x20 || u >= 0x7f || c == '\\')
      text += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    else
      text += c;
  }
  return text;
}

// Makes Link point to Target. A symbolic link left behind by an earlier run is
// replaced; any other file at that place is left alone.
bool makeLink(const QString &Link, const QString &Target, QString *Error) {
  const QByteArray link = QFile::encodeName(Link);
  const QFileInfo info(Link);
  // isSymLink looks at the link itself, so it also catches a dangling link whose old
  // pseudo-terminal is gone; exists() follows the link and would report such a link as absent,
  // leaving symlink() to fail on the taken name.
  if (info.isSymLink()) {
    if (::unlink(link.constData()) != 0) {
      *Error = QStringLiteral("cannot replace %1: %2")
                   .arg(Link, QString::fromLocal8Bit(std::strerror(errno)));
      return false;
    }
  } else if (info.exists()) {
    *Error = QStringLiteral("%1 exists and is not a symbolic link").arg(Link);
    return false;
  }
  // symlink takes the target first and the new link's path second.
  if (::symlink(QFile::encodeName(Target).constData(), link.constData()) != 0) {
    *Error = QStringLiteral("cannot make %1: %2")
                 .arg(Link, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  return true;
}

// Removes Link if it still points to Target (another run may have taken it).
void removeLink(const QString &Link, const QString &Target) {
  // symLinkTarget returns an absolute path, so the target is made absolute too before comparing;
  // if Link is not a symbolic link its target is empty and nothing is removed.
  if (QFileInfo(Link).symLinkTarget() == QFileInfo(Target).absoluteFilePath())
    ::unlink(QFile::encodeName(Link).constData());
}

} // namespace

int main(int argc, char **argv) {
  // The signals that end the program are taken by sigwait below; blocking them
  // first makes every thread started later inherit the mask.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGHUP);
  // Without this mask, Ctrl+C would end the process through the default action and skip the link
  // removal and the emulator's stop at the end of main.
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

  // The application object supplies the arguments to parser.process(app); no event loop is ever
  // run.
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("gs232emu"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Emulates a GS-232 rotator controller on a pseudo-terminal and prints the device\n"
      "path to open as the rotator's port. Runs until interrupted (Ctrl+C, SIGTERM).\n"
      "\n"
      "Commands end with CR (LF is ignored), in either letter case:\n"
      "  C, C2, B          position: +0aaa, +0aaa+0eee, +0eee (style B: AZ=aaa,\n"
      "                    AZ=aaa EL=eee, EL=eee), ended by the line end\n"
      "  R, L, A           turn clockwise, counter-clockwise, stop azimuth\n"
      "  U, D, E           turn up, down, stop elevation\n"
      "  S                 stop all\n"
      "  Maaa, Waaa eee    go to azimuth (and elevation)\n"
      "  X1..X4            rotation speed\n"
      "  P36, P45          travel limit 360 or 450 degrees (P45 refused with --no-450)\n"
      "  H                 help listing\n"
      "  H3, K0, I0, ZN, ZS  accepted\n"
      "  Y + digits        relay items, accepted without answer\n"
      "Commands without data answer a bare CR; unknown commands answer ?>."));
  parser.addHelpOption();
  const QCommandLineOption styleOpt(
      QStringLiteral("style"), QStringLiteral("Reply style: A for +0aaa (default), B for AZ=aaa."),
      QStringLiteral("A|B"), QStringLiteral("A"));
  const QCommandLineOption lineEndOpt(QStringLiteral("line-end"),
                                      QStringLiteral("End of reply lines: crlf (default) or cr."),
                                      QStringLiteral("crlf|cr"), QStringLiteral("crlf"));
  const QCommandLineOption noAckOpt(
      QStringLiteral("no-ack"),
      QStringLiteral("Do not answer commands without data with a bare CR."));
  const QCommandLineOption timeScaleOpt(
      QStringLiteral("time-scale"),
      QStringLiteral("Speeds up emulated time: 10 turns ten times as fast (default 1)."),
      QStringLiteral("factor"), QStringLiteral("1"));
  const QCommandLineOption speedOpt(
      QStringLiteral("speed"),
      QStringLiteral("Initial rotation speed, as set by X1..X4 (default 4)."),
      QStringLiteral("1-4"), QStringLiteral("4"));
  const QCommandLineOption azimuthOpt(
      QStringLiteral("azimuth"),
      QStringLiteral("Initial azimuth in degrees, 0 to 450 (default 0)."),
      QStringLiteral("degrees"), QStringLiteral("0"));
  const QCommandLineOption elevationOpt(
      QStringLiteral("elevation"),
      QStringLiteral("The controller has an elevation axis of its own: it turns at the\n"
                     "elevation speed up to the highest elevation, and C2 answers\n"
                     "AZ=aaa  EL=eee (two blanks) in style B."));
  const QCommandLineOption startElevationOpt(
      QStringLiteral("start-elevation"),
      QStringLiteral("Initial elevation in degrees, 0 to 180 (default 0)."),
      QStringLiteral("degrees"), QStringLiteral("0"));
  const QCommandLineOption elevationSpeedOpt(
      QStringLiteral("elevation-speed"),
      QStringLiteral("With --elevation: elevation speed at X4 in degrees per second;\n"
                     "X1..X3 turn a quarter, a half, three quarters of it (default 2.7)."),
      QStringLiteral("deg/s"), QStringLiteral("2.7"));
  const QCommandLineOption maxElevationOpt(
      QStringLiteral("max-elevation"),
      QStringLiteral("With --elevation: the highest elevation, 90 or 180 (default 180)."),
      QStringLiteral("90|180"), QStringLiteral("180"));
  const QCommandLineOption no450Opt(
      QStringLiteral("no-450"),
      QStringLiteral("The controller has no 450 degree mode: P45 answers ?> and a\n"
                     "target beyond 360 degrees is refused."));
  const QCommandLineOption linkOpt(
      QStringLiteral("link"),
      QStringLiteral("Also make a symbolic link PATH to the device; it is "
                     "removed on exit."),
      QStringLiteral("PATH"));
  const QCommandLineOption delayOpt(QStringLiteral("delay"),
                                    QStringLiteral("Fault: wait this long before every answer."),
                                    QStringLiteral("ms"), QStringLiteral("0"));
  const QCommandLineOption silentOpt(QStringLiteral("silent"),
                                     QStringLiteral("Fault: never answer (commands still act)."));
  const QCommandLineOption garbageOpt(
      QStringLiteral("garbage"),
      QStringLiteral("Fault: answer C, C2 and B with TEXT as it stands."), QStringLiteral("TEXT"));
  const QCommandLineOption verboseOpt(
      {QStringLiteral("v"), QStringLiteral("verbose")},
      QStringLiteral("Print every command received, with its time."));
  parser.addOptions({styleOpt, lineEndOpt, noAckOpt, timeScaleOpt, speedOpt, azimuthOpt,
                     elevationOpt, startElevationOpt, elevationSpeedOpt, maxElevationOpt, no450Opt,
                     linkOpt, delayOpt, silentOpt, garbageOpt, verboseOpt});
  // process() itself prints the help and exits on --help, and exits with an error on an unknown
  // option or a missing option value.
  parser.process(app);
  if (!parser.positionalArguments().isEmpty())
    return fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

  Gs232Emulator::Options opts;
  // Upper-casing lets "--style b" pass; the line end below is lower-cased for the same reason.
  const QString style = parser.value(styleOpt).toUpper();
  if (style != QLatin1String("A") && style != QLatin1String("B"))
    return fail(QStringLiteral("--style must be A or B"));
  opts.styleB = style == QLatin1String("B");
  const QString lineEnd = parser.value(lineEndOpt).toLower();
  if (lineEnd != QLatin1String("crlf") && lineEnd != QLatin1String("cr"))
    return fail(QStringLiteral("--line-end must be crlf or cr"));
  opts.crlf = lineEnd == QLatin1String("crlf");
  opts.ackCR = !parser.isSet(noAckOpt);
  opts.has450 = !parser.isSet(no450Opt);

  bool ok = false;
  opts.timeScale = parser.value(timeScaleOpt).toDouble(&ok);
  // Written as !(x > 0) so that a NaN, which fails every comparison, is refused too.
  if (!ok || !(opts.timeScale > 0))
    return fail(QStringLiteral("--time-scale must be a number above 0"));
  opts.speed = parser.value(speedOpt).toInt(&ok);
  if (!ok || opts.speed < 1 || opts.speed > 4)
    return fail(QStringLiteral("--speed must be 1 to 4"));
  opts.azimuth = parser.value(azimuthOpt).toDouble(&ok);
  if (!ok || opts.azimuth < 0 || opts.azimuth > 450)
    return fail(QStringLiteral("--azimuth must be 0 to 450"));
  opts.elevationAxis = parser.isSet(elevationOpt);
  // Checked even without --elevation because the default, 180, is always present and must still be
  // valid.
  opts.maxElevation = parser.value(maxElevationOpt).toInt(&ok);
  if (!ok || (opts.maxElevation != 90 && opts.maxElevation != 180))
    return fail(QStringLiteral("--max-elevation must be 90 or 180"));
  const double elevationSpeed = parser.value(elevationSpeedOpt).toDouble(&ok);
  if (!ok || !(elevationSpeed > 0) || elevationSpeed > 360)
    return fail(QStringLiteral("--elevation-speed must be a number above 0, at most 360"));
  // Speeds scale linearly with the X level: the default 2.7 gives 0.675, 1.35, 2.025 and 2.7
  // degrees per second for X1..X4.
  for (int i = 0; i < 4; ++i)
    opts.elevationDegPerSec[i] = elevationSpeed * (i + 1) / 4;
  opts.elevation = parser.value(startElevationOpt).toDouble(&ok);
  // Without an elevation axis the start elevation may go up to 180 whatever --max-elevation says,
  // matching the travel the emulator then allows.
  const int highest = opts.elevationAxis ? opts.maxElevation : 180;
  if (!ok || opts.elevation < 0 || opts.elevation > highest)
    return fail(QStringLiteral("--start-elevation must be 0 to %1").arg(highest));
  const int delayMs = parser.value(delayOpt).toInt(&ok);
  if (!ok || delayMs < 0)
    return fail(QStringLiteral("--delay must be 0 or more milliseconds"));

  Gs232Emulator emu(opts);
  emu.setSilent(parser.isSet(silentOpt));
  emu.setReplyDelay(std::chrono::milliseconds(delayMs));
  // Set only when given, since an empty reply means the fault is off.
  if (parser.isSet(garbageOpt))
    emu.setGarbage(parser.value(garbageOpt).toLocal8Bit());
  if (!emu.start()) {
    std::fprintf(stderr, "gs232emu: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  // The device path is known only once start() has opened the pseudo-terminal, so the link can be
  // made no earlier.
  const QString device = emu.devicePath();
  const QString link = parser.value(linkOpt);
  if (!link.isEmpty()) {
    QString error;
    if (!makeLink(link, device, &error))
      return fail(error);
  }
  // Flushing matters when standard output is a pipe, where it is block-buffered: a script reading
  // the first line would otherwise wait.
  std::printf("%s\n", qPrintable(device));
  std::fflush(stdout);
  if (!link.isEmpty())
    std::fprintf(stderr, "gs232emu: %s -> %s\n", qPrintable(link), qPrintable(device));

  // Takes the log as it fills, so that it does not grow for as long as the
  // program runs, and prints it when asked to.
  const bool verbose = parser.isSet(verboseOpt);
  const auto started = Gs232Emulator::Clock::now();
  // Shared with the printer thread, which reads it on every pass; an atomic makes the store in
  // main visible there without a lock.
  std::atomic<bool> quit = false;
  // The log is taken even when not verbose, so it is emptied continually.
  std::thread printer([&] {
    while (!quit) {
      // The 250 ms timeout makes the loop look at quit at least that often, which bounds how long
      // the join below can wait.
      if (!emu.waitForCommands(1, std::chrono::milliseconds(250)))
        continue;
      for (const auto &c : emu.takeCommands()) {
        if (!verbose)
          continue;
        // Times are seconds since start-up: a command arriving 1.5 s in prints as "     1.500
        // C2".
        const double t = std::chrono::duration<double>(c.at - started).count();
        std::printf("%10.3f  %s\n", t, printable(c.command).constData());
      }
      std::fflush(stdout);
    }
  });

  int signal = 0;
  // Blocks until SIGINT, SIGTERM or SIGHUP arrives; because every thread has them blocked, none of
  // them can end the process some other way.
  sigwait(&endSignals, &signal);
  // The printer is joined before the emulator stops, since the thread keeps calling
  // waitForCommands and takeCommands on it.
  quit = true;
  printer.join();
  emu.stop();
  // The link is removed last, and only if it still points to this run's device.
  if (!link.isEmpty())
    removeLink(link, device);
  return 0;
}
