#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

// Runs the event loop until ACondition holds; false when ATimeoutMs passed first.
inline bool WaitFor(const std::function<bool()> &ACondition, int ATimeoutMs = 10000)
{
  QDeadlineTimer deadline(ATimeoutMs);
  while (!ACondition()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}
