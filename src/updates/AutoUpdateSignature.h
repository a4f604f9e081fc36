#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Whether a downloaded installer carries the vendor's signature.
struct TSignatureVerdict
{
  bool Passed = false;
  // Why not (English), or the signer's SHA-256 when it passed.
  QString Detail;
};
using TSignatureVerifier = std::function<TSignatureVerdict(const QString &APath)>;

// The SHA-256 (lower-case hex, of the DER form) of the vendor's signing
// certificates, fixed at build time. Empty in a build that names none: then
// no installer passes.
QStringList PinnedSignerSha256();

// The system's signature check, passed only when the signer is one of
// APinnedSha256: a publisher the system trusts is not enough.
TSignatureVerdict VerifyInstallerSignature(const QString &APath, const QStringList &APinnedSha256);
TSignatureVerifier DefaultSignatureVerifier();

// The SHA-256 of a file as lower-case hex; empty when it cannot be read.
QString FileSha256(const QString &APath);
