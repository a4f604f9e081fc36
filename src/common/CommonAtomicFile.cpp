/*
 * Holds one process-wide file replacer, created from the platform on first use unless one was set,
 * and sends atomic saves through it.
 */
#include "common/CommonAtomicFile.h"

#include "platform/FileReplace.h"

#include <mutex>

namespace {
std::mutex GReplacerLock;
std::shared_ptr<platform::IFileReplacer> GReplacer;

std::shared_ptr<platform::IFileReplacer> Replacer()
{
  std::lock_guard lock(GReplacerLock);
  if (!GReplacer)
    GReplacer = platform::CreateFileReplacer();
  // A save works on its own reference, so SetFileReplacer swapping the replacer mid-save does not
  // release the one in use.
  return GReplacer;
}
} // namespace

void SetFileReplacer(std::shared_ptr<platform::IFileReplacer> AReplacer)
{
  std::lock_guard lock(GReplacerLock);
  GReplacer = std::move(AReplacer);
}

bool SaveFileAtomically(const QString &AFileName, const QByteArray &AData, QString *AError)
{
  std::string error;
  const bool ok = Replacer()->Replace(AFileName.toStdU16String(), AData.constData(), std::size_t(AData.size()), error);
  if (AError)
    *AError = ok ? QString() : QString::fromStdString(error);
  return ok;
}
