/*
 * Resumes a QTcpServer after each acceptError. With descriptors to spare it resumes at once,
 * unless a pause is already running. Without them it pauses accepting, and the single-shot timer
 * resumes it later. Each resume first asks MayResume, when one is given.
 */
#include "remote/ListenerRecovery.h"

#include <QTcpServer>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

TListenerRecovery::TListenerRecovery(QTcpServer &Listener, int PauseMs,
                                     std::function<bool()> MayResume)
    : QObject(&Listener), FListener(Listener), FMayResume(std::move(MayResume)) {
  FResume.setSingleShot(true);
  // A PauseMs of zero or less becomes 1 ms.
  FResume.setInterval(std::max(1, PauseMs));
  connect(&FResume, &QTimer::timeout, this, &TListenerRecovery::Resume);
  connect(&Listener, &QTcpServer::acceptError, this, &TListenerRecovery::Failed);
}

void TListenerRecovery::Failed() {
  if (DescriptorsLeft()) {
    if (!FResume.isActive())
      Resume();
    return;
  }
  FListener.pauseAccepting();
  FResume.start();
}

void TListenerRecovery::Resume() {
  if (!FMayResume || FMayResume())
    FListener.resumeAccepting();
}

bool DescriptorsLeft() {
#ifdef Q_OS_UNIX
  // Opening and closing a probe tests for a free descriptor; any open failure but EMFILE or ENFILE
  // still counts as descriptors left.
  const int Probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (Probe < 0)
    return errno != EMFILE && errno != ENFILE;
  ::close(Probe);
  return true;
#else
  return true;
#endif
}
