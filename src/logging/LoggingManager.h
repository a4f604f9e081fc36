#pragma once

#include "logging/LoggingOptions.h"

#include <mutex>

// The process-wide owner of the logging options; applies them to the logger.
class TLoggingManager
{
public:
  static TLoggingManager *GetInstance();
  static void ReleaseInstance();

  TLoggingOptions Options();
  // Keeps a copy of the options (clamped into their ranges) and applies it.
  void ApplyOptions(const TLoggingOptions &AOptions);
  // Applies the options held now (at start-up, after they were loaded).
  void Initialize();

private:
  TLoggingManager() = default;
  TLoggingOptions FOptions;
  std::mutex FLock;
};
