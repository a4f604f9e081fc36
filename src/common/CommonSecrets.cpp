/*
 * Seals and opens stored secrets through one process-wide protection object, created on first use
 * or set by SetSecretProtection and guarded by a mutex. ProtectSecret turns UTF-8 text into a
 * sealed Base64 line and UnprotectSecret reverses it; both wipe their plain-text buffers after
 * use, and failures of either surface as ESecretProtectionError.
 */
#include "common/CommonSecrets.h"

#include "common/CommonFormat.h"
#include "common/CommonReport.h"
#include "platform/SecretProtection.h"

#include <QByteArray>

#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
std::mutex GProtectionLock;
std::shared_ptr<platform::ISecretProtection> GProtection;

std::vector<std::uint8_t> ToBytes(const QByteArray &AData)
{
  return std::vector<std::uint8_t>(AData.begin(), AData.end());
}
} // namespace

void SetSecretProtection(std::shared_ptr<platform::ISecretProtection> AProtection)
{
  std::lock_guard lock(GProtectionLock);
  GProtection = std::move(AProtection);
}

std::shared_ptr<platform::ISecretProtection> GetSecretProtection()
{
  std::lock_guard lock(GProtectionLock);
  // The platform protection is created only when none is set, so setting a null pointer makes the
  // next call create a fresh one; its warnings go to the report hook.
  if (!GProtection)
    GProtection = platform::CreateSecretProtection([](const std::string &AText) {
      Report(TReportLevel::Warning, u"SecretProtection"_s, QString::fromStdString(AText));
    });
  return GProtection;
}

QString ProtectSecret(const QString &ASecret, const QString &AField)
{
  if (ASecret.isEmpty())
    return QString();
  QByteArray utf8 = ASecret.toUtf8();
  std::vector<std::uint8_t> plain = ToBytes(utf8);
  // The UTF-8 copy is wiped as soon as its bytes are copied, and the plain vector right after
  // sealing, before any error is thrown.
  platform::SecureZero(utf8.data(), size_t(utf8.size()));
  std::vector<std::uint8_t> sealed;
  std::string error;
  const bool ok = GetSecretProtection()->ProtectField(plain, AField.toStdString(), sealed, error);
  platform::SecureZero(plain.data(), plain.size());
  if (!ok)
    throw ESecretProtectionError(Format(u"Couldn't protect the password: %s"_s, QString::fromStdString(error)));
  return QString::fromLatin1(
    QByteArray(reinterpret_cast<const char *>(sealed.data()), qsizetype(sealed.size())).toBase64());
}

QString UnprotectSecret(const QString &AProtected, const QString &AField)
{
  if (AProtected.isEmpty())
    return QString();
  QByteArray text;
  // Whitespace and control characters are dropped, while any non-ASCII character becomes '!',
  // which strict Base64 decoding then rejects instead of skipping.
  for (const QChar c : AProtected)
    if (c.unicode() > 0x20)
      text.append(c.unicode() < 0x80 ? char(c.unicode()) : '!');
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded)
    throw ESecretProtectionError(Format(u"Invalid encrypted data format: %s"_s, u"not Base64"_s));
  std::vector<std::uint8_t> plain;
  std::string error;
  if (!GetSecretProtection()->UnprotectField(ToBytes(*decoded), AField.toStdString(), plain, error))
    throw ESecretProtectionError(QString::fromStdString(error));
  const QString result = QString::fromUtf8(reinterpret_cast<const char *>(plain.data()), qsizetype(plain.size()));
  platform::SecureZero(plain.data(), plain.size());
  return result;
}
