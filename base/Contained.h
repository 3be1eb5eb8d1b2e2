#pragma once
// Runs an action called from the event loop so that no exception leaves it
// into the loop: the message of one it throws goes to Report, which raises it
// as an event for whoever shows problems (the window, the headless console,
// a server). Nothing here opens a box. True when Action ended normally.

#include <QString>

#include <exception>

template <class F, class R> bool Contained(F &&Action, R &&Report) {
  QString Message;
  try {
    Action();
    return true;
  } catch (const std::exception &E) {
    Message = QString::fromUtf8(E.what());
  } catch (...) {
    Message = QStringLiteral("Unknown error");
  }
  try {
    Report(Message);
  } catch (...) {
    // A report that fails has nobody left to tell.
  }
  return false;
}
