#pragma once

#include "platform/FileReplace.h"

#include <mutex>
#include <string>
#include <vector>

// A recording stand-in for the platform's file replacement: it keeps what
// each save would have written, and can refuse with a scripted reason.
class TFakeFileReplacer : public platform::IFileReplacer
{
public:
  struct TCall
  {
    std::u16string Path;
    std::string Data;
  };

  void SetFailure(const std::string &AReason)
  {
    std::lock_guard lock(FLock);
    FFailure = AReason;
  }
  std::vector<TCall> Calls() const
  {
    std::lock_guard lock(FLock);
    return FCalls;
  }

  bool Replace(const std::u16string &APath, const char *AData, std::size_t ASize, std::string &AError) override
  {
    std::lock_guard lock(FLock);
    FCalls.push_back({APath, std::string(AData, ASize)});
    AError = FFailure;
    return FFailure.empty();
  }

private:
  mutable std::mutex FLock;
  std::vector<TCall> FCalls;
  std::string FFailure;
};
