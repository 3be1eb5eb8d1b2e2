/*
 * Handles the bus-activation registration switches and finds the automation switch.
 * FindAutomationSwitch scans the arguments after the program name. HandleRegistrationSwitch turns
 * a register switch into writing a .service file that starts this executable with -Automation, and
 * an unregister switch into removing that file, in either the system or the per-user services
 * folder. It returns -1 without a registration switch, 0 on success, and 1 after printing the
 * error.
 */
#include "remote/OrbaltDBusRegistration.h"
#include "base/AtomicWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// The system's folder of session-bus activation files.
const QString SystemServiceFolder = QStringLiteral("/usr/share/dbus-1/services");

// Exec lines are split like a shell command line: a path with anything but
// plain characters is quoted.
QString QuoteExecArgument(const QString &Text) {
  // Only ASCII letters, digits and these marks stay unquoted; an empty text is quoted so that it
  // remains one argument.
  static const QString Plain = QStringLiteral("/._-+,:@=");
  bool Quote = Text.isEmpty();
  for (QChar Ch : Text)
    if (!(Ch.isLetterOrNumber() && Ch.unicode() < 128) && !Plain.contains(Ch))
      Quote = true;
  if (!Quote)
    return Text;
  QString Quoted = Text;
  // Each quote closes the quoting, is escaped, and reopens it: it's becomes 'it'\''s'.
  Quoted.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + Quoted + u'\'';
}

// The absolute path of the running executable.
QString ExecutablePath(const char *Argv0) {
  // canonicalFilePath is empty where /proc/self/exe does not exist; argv[0] is then made absolute
  // against the current folder.
  const QString Self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (!Self.isEmpty())
    return Self;
  return QFileInfo(QString::fromLocal8Bit(Argv0)).absoluteFilePath();
}

} // namespace

TAutomationSwitch FindAutomationSwitch(const QStringList &Arguments) {
  TAutomationSwitch Found = TAutomationSwitch::None;
  // Starts at 1 to skip the program name. Switches begin with / or - and match in any case, so
  // -regserver equals /RegServer.
  for (qsizetype I = 1; I < Arguments.size(); ++I) {
    const QString &Argument = Arguments[I];
    if (Argument.size() < 2 || (Argument[0] != u'/' && Argument[0] != u'-'))
      continue;
    const QString Name = Argument.mid(1).toUpper();
    // A registration switch returns at once and wins over Automation anywhere else in the list.
    // Automation or Embedding is only remembered, so /Automation /RegServer gives RegServer.
    if (Name == QLatin1String("REGSERVER"))
      return TAutomationSwitch::RegServer;
    if (Name == QLatin1String("UNREGSERVER"))
      return TAutomationSwitch::UnregServer;
    if (Name == QLatin1String("REGSERVERPERUSER"))
      return TAutomationSwitch::RegServerPerUser;
    if (Name == QLatin1String("UNREGSERVERPERUSER"))
      return TAutomationSwitch::UnregServerPerUser;
    if (Name == QLatin1String("AUTOMATION") || Name == QLatin1String("EMBEDDING"))
      Found = TAutomationSwitch::Automation;
  }
  return Found;
}

bool IsAutomationSwitch(const QString &Argument) {
  // The scan begins at the second entry, so Argument goes second.
  return FindAutomationSwitch({QString(), Argument}) != TAutomationSwitch::None;
}

QString ActivationFolder(bool PerUser) {
  if (!PerUser)
    return SystemServiceFolder;
  QString DataHome = qEnvironmentVariable("XDG_DATA_HOME");
  // Relative paths are to be ignored.
  if (DataHome.isEmpty() || QDir::isRelativePath(DataHome))
    DataHome = QDir::homePath() + QStringLiteral("/.local/share");
  // For example, with HOME /home/u and no XDG_DATA_HOME, this gives
  // /home/u/.local/share/dbus-1/services.
  return QDir::cleanPath(DataHome + QStringLiteral("/dbus-1/services"));
}

QString ActivationFileName() { return QStringLiteral("Orbalt.Orbalt.service"); }

QString ActivationFileText(const QString &ExePath) {
  return QStringLiteral("[D-BUS Service]\nName=Orbalt.Orbalt\nExec=%1 -Automation\n")
      .arg(QuoteExecArgument(ExePath));
}

bool WriteActivationFile(const QString &Folder, const QString &ExePath, QString *Error) {
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(Folder)) {
    *Error = QCoreApplication::translate("OrbaltDBusRegistration", "The folder %1 can't be created")
                 .arg(Folder);
    return false;
  }
  const QString FileName = QDir(Folder).filePath(ActivationFileName());
  QString Reason;
  if (WriteFileAtomically(FileName, ActivationFileText(ExePath).toUtf8(), &Reason))
    return true;
  *Error = QCoreApplication::translate("OrbaltDBusRegistration", "%1 can't be written: %2")
               .arg(FileName, Reason);
  return false;
}

bool RemoveActivationFile(const QString &Folder, QString *Error) {
  QFile File(QDir(Folder).filePath(ActivationFileName()));
  // A missing file counts as removed, so unregistering twice succeeds.
  if (!File.exists())
    return true;
  if (!File.remove()) {
    *Error = QCoreApplication::translate("OrbaltDBusRegistration", "%1 can't be removed: %2")
                 .arg(File.fileName(), File.errorString());
    return false;
  }
  return true;
}

int HandleRegistrationSwitch(int argc, char *argv[]) {
  QStringList Arguments;
  for (int I = 0; I < argc; ++I)
    Arguments << QString::fromLocal8Bit(argv[I]);
  const TAutomationSwitch Switch = FindAutomationSwitch(Arguments);
  bool Done = false;
  QString Error;
  switch (Switch) {
  case TAutomationSwitch::RegServer:
  case TAutomationSwitch::RegServerPerUser:
    // The per-user switches use the XDG data folder, the others the system folder.
    Done = WriteActivationFile(ActivationFolder(Switch == TAutomationSwitch::RegServerPerUser),
                               ExecutablePath(argc > 0 ? argv[0] : ""), &Error);
    break;
  case TAutomationSwitch::UnregServer:
  case TAutomationSwitch::UnregServerPerUser:
    Done = RemoveActivationFile(
        ActivationFolder(Switch == TAutomationSwitch::UnregServerPerUser), &Error);
    break;
  default:
    // Automation and None both land here; -1 tells the caller that there was nothing to register.
    return -1;
  }
  if (Done)
    return 0;
  std::fprintf(stderr, "%s\n", qPrintable(Error));
  return 1;
}
