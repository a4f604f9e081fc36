/*
 * Checks downloaded installers against the signing certificates fixed at build time, and hashes
 * files. DefaultSignatureVerifier wraps the pinned list and the check into one function of the
 * path, which the manager calls. The verdict passes only if the pin list is non-empty, the
 * platform check passes, and the reported signer is in the list.
 */
#include "updates/AutoUpdateSignature.h"

#include "platform/FileSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

#ifndef PIGEONPOST_UPDATE_SIGNER_SHA256
#define PIGEONPOST_UPDATE_SIGNER_SHA256 ""
#endif

QStringList PinnedSignerSha256()
{
  QStringList pins;
  // Pins are split on ';' with empty pieces dropped, then trimmed and lower-cased, so spacing and
  // case in the build setting do not matter on the pin side.
  for (const QString &pin : QString::fromUtf8(PIGEONPOST_UPDATE_SIGNER_SHA256).split(u';', Qt::SkipEmptyParts))
    pins << pin.trimmed().toLower();
  return pins;
}

TSignatureVerdict VerifyInstallerSignature(const QString &APath, const QStringList &APinnedSha256)
{
  TSignatureVerdict verdict;
  // With no pins the platform check is never called, so no installer passes.
  if (APinnedSha256.isEmpty()) {
    verdict.Detail = u"no signing certificate is pinned in this build"_s;
    return verdict;
  }
  std::vector<std::string> pins;
  for (const QString &pin : APinnedSha256)
    pins.push_back(pin.toLower().toStdString());
  const platform::TFileSignatureCheck check =
    platform::VerifyFileSignature(QDir::toNativeSeparators(APath).toStdU16String(), pins);
  const QString signer = QString::fromStdString(check.SignerSha256);
  if (!check.Passed) {
    verdict.Detail = QString::fromStdU16String(check.Error);
    return verdict;
  }
  // Even after the platform check passes, the reported signer must literally match a pin.
  if (!APinnedSha256.contains(signer)) {
    verdict.Detail = u"the signer's certificate is not the pinned one (SHA-256 %1)"_s.arg(signer);
    return verdict;
  }
  verdict.Passed = true;
  verdict.Detail = signer;
  return verdict;
}

TSignatureVerifier DefaultSignatureVerifier()
{
  // The pin list is rebuilt on every call rather than captured once.
  return [](const QString &APath) { return VerifyInstallerSignature(APath, PinnedSignerSha256()); };
}

QString FileSha256(const QString &APath)
{
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // A read failure partway through gives the same empty result as a file that cannot be opened.
  if (!hash.addData(&file))
    return QString();
  return QString::fromLatin1(hash.result().toHex());
}
