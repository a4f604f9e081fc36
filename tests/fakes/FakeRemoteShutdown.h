#pragma once

#include "platform/RemoteShutdown.h"

#include <mutex>
#include <string>
#include <vector>

// A scripted stand-in for the platform's remote shutdown: records every
// request (from any thread) and answers with the scripted error, if any.
class TFakeRemoteShutdown : public platform::IRemoteShutdown
{
public:
  void FailWith(const std::u16string &AError)
  {
    std::lock_guard Lock(FLock);
    FError = AError;
  }
  std::vector<platform::TRemoteShutdownRequest> Requests() const
  {
    std::lock_guard Lock(FLock);
    return FRequests;
  }

  bool Shutdown(const platform::TRemoteShutdownRequest &ARequest, std::u16string &AError) override
  {
    std::lock_guard Lock(FLock);
    FRequests.push_back(ARequest);
    AError = FError;
    return FError.empty();
  }

private:
  mutable std::mutex FLock;
  std::u16string FError;
  std::vector<platform::TRemoteShutdownRequest> FRequests;
};
