#pragma once

// Stored secrets (passwords in list files and in the options file) sealed
// with the platform's protection for the current user account, as Base64
// text. The protection is created on first use; tests install a stand-in.

#include "common/CommonErrors.h"

#include <QString>

#include <memory>
#include <stdexcept>

namespace platform {
class ISecretProtection;
}

// Raised when a secret cannot be sealed or opened again (another user,
// another machine, damaged text, no protection available).
class ESecretProtectionError : public EError
{
public:
  using EError::EError;
};

// Base64 of the sealed UTF-8 text on one line; empty for empty. The blob is
// bound to AField (e.g. "SendAccount/Password"): it opens only as that
// field's, so it cannot be moved to another field.
QString ProtectSecret(const QString &ASecret, const QString &AField);
// Characters up to U+0020 (line breaks of wrapped text) are ignored. Blobs
// sealed before fields were bound open for any field.
QString UnprotectSecret(const QString &AProtected, const QString &AField);

void SetSecretProtection(std::shared_ptr<platform::ISecretProtection> AProtection);
std::shared_ptr<platform::ISecretProtection> GetSecretProtection();
