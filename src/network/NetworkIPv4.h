#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Dotted-quad IPv4 addresses. One rule everywhere: exactly four decimal
// parts of 1-3 digits, each 0..255; leading zeros are read as decimal
// ("010.0.0.1" is 10.0.0.1), never as octal; no surrounding text.

// The address in host byte order, or nothing when the text is not an address.
std::optional<std::uint32_t> ParseIPv4(const QString &AText);
bool IsValidIPv4(const QString &AText);
// The canonical text ("10.0.0.1") of an address in host byte order.
QString IPv4ToString(std::uint32_t AAddress);
