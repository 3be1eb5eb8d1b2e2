#pragma once
// What an emulated controller received, as the tests compare it.

#include "tools/Gs232Emulator.h"

#include <QStringList>
#include <QTest>

// Every command, in order.
inline QStringList Commands(const Gs232Emulator &Emulator) {
  QStringList List;
  for (const auto &Received : Emulator.commands())
    List << QString::fromLatin1(Received.command);
  return List;
}

// The commands without the position queries ("C") of the poll.
inline QStringList Sent(const Gs232Emulator &Emulator) {
  QStringList List = Commands(Emulator);
  List.removeAll(QStringLiteral("C"));
  return List;
}

// Waits, running events, until the controller has received the first
// position query ("C", or "C2" with elevation) since its log was last
// cleared. The poll queues behind an opening's commands on the line, so once
// it has arrived every opening command has too, however many the model
// sends: a log cleared afterwards holds only what the test itself caused.
inline bool WaitForOpening(const Gs232Emulator &Emulator, int TimeoutMs = 10000) {
  return QTest::qWaitFor(
      [&] {
        const QStringList List = Commands(Emulator);
        return List.contains(QStringLiteral("C")) || List.contains(QStringLiteral("C2"));
      },
      TimeoutMs);
}
