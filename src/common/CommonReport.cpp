/*
 * Keeps one report hook in an atomic pointer, so it can be swapped and called from any thread
 * without a lock.
 */
#include "common/CommonReport.h"

#include <atomic>

namespace {
std::atomic<TReportHook> GReportHook{nullptr};
} // namespace

TReportHook SetReportHook(TReportHook AHook) { return GReportHook.exchange(AHook, std::memory_order_acq_rel); }

void Report(TReportLevel ALevel, const QString &ACategory, const QString &AText)
{
  if (const TReportHook hook = GReportHook.load(std::memory_order_acquire))
    hook(ALevel, ACategory, AText);
}
