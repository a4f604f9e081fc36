/*
 * Chooses the session interface once per process from the environment and keeps it, with any setup
 * error, in one function-local static that GetSessionApi and SessionApiSetupError both read. It
 * also holds the registered local message presenter behind a mutex. PresentLocalMessage copies the
 * presenter under the lock, calls the copy outside it, and returns false when none is registered.
 */
#include "platform/SessionApi.h"

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

struct TSelection
{
  std::unique_ptr<ISessionApi> Api;
  std::u16string Error;
};

TSelection &Selection()
{
  // Chosen once and kept for the whole process: worker threads hold on to
  // the interface while they deliver.
  static TSelection selection = [] {
    TSelection s;
    const char *scenario = std::getenv("PIGEONPOST_SESSION_SCENARIO");
    if (scenario && *scenario) {
      const char *record = std::getenv("PIGEONPOST_SESSION_RECORD");
      // An unset record variable becomes an empty path, which means no record is written.
      s.Api = CreateScriptedSessionApi(scenario, record ? record : "", s.Error);
    } else {
      s.Api = CreateNativeSessionApi();
    }
    return s;
  }();
  return selection;
}

std::mutex GPresenterLock;
TLocalMessagePresenter GPresenter;

} // namespace

ISessionApi &GetSessionApi() { return *Selection().Api; }

std::u16string SessionApiSetupError() { return Selection().Error; }

void SetLocalMessagePresenter(TLocalMessagePresenter APresenter)
{
  std::lock_guard lock(GPresenterLock);
  GPresenter = std::move(APresenter);
}

bool PresentLocalMessage(const std::u16string &ATitle, const std::u16string &AText, std::uint32_t AStyle,
                         std::uint32_t ATimeoutSeconds)
{
  TLocalMessagePresenter presenter;
  {
    std::lock_guard lock(GPresenterLock);
    presenter = GPresenter;
  }
  return presenter && presenter(ATitle, AText, AStyle, ATimeoutSeconds);
}

} // namespace platform
