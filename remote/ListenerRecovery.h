#pragma once
// Keeps a TCP listener accepting after a failed accept.
//
// Qt stops a QTcpServer whose accept fails for any reason but a passing one
// (out of descriptors, say) and never starts it again, and it keeps reporting
// that failure each time it has accepted all there was. Out of descriptors,
// the listener stays stopped for PauseMs rather than fail again at once,
// while the connections it serves end and give their descriptors back; any
// other failure, or descriptors left, starts it again at once. MayResume, when
// given, tells whether the owner wants the listener accepting at all (a
// server at its limit of connections stops it on purpose): when it says no,
// the owner resumes the listener itself.
//
// Main thread. A child of the listener: it goes with it.

#include <QObject>
#include <QTimer>

#include <functional>

class QTcpServer;

class TListenerRecovery : public QObject {
  Q_OBJECT
public:
  TListenerRecovery(QTcpServer &Listener, int PauseMs, std::function<bool()> MayResume = {});

  // The listener waits out a lack of descriptors.
  bool Paused() const { return FResume.isActive(); }

private:
  void Failed();
  void Resume();

  QTcpServer &FListener;
  std::function<bool()> FMayResume;
  QTimer FResume;
};

// The process may open one more file descriptor.
bool DescriptorsLeft();
