/*
 * Converts between dotted-quad text and a 32-bit address, with the first part in the top byte.
 */
#include "network/NetworkIPv4.h"

std::optional<std::uint32_t> ParseIPv4(const QString &AText)
{
  std::uint32_t result = 0;
  int parts = 0;
  qsizetype i = 0;
  const qsizetype n = AText.size();
  while (parts < 4) {
    int digits = 0;
    std::uint32_t value = 0;
    // The cap of four digits makes a long run fail the three-digit test without overflowing value:
    // "1234.0.0.1" reads 1234 and is rejected.
    while (i < n && AText.at(i) >= u'0' && AText.at(i) <= u'9' && digits < 4) {
      value = value * 10 + std::uint32_t(AText.at(i).unicode() - u'0');
      ++digits;
      ++i;
    }
    if (digits == 0 || digits > 3 || value > 255)
      return std::nullopt;
    result = (result << 8) | value;
    ++parts;
    if (parts < 4) {
      if (i >= n || AText.at(i) != u'.')
        return std::nullopt;
      ++i;
    }
  }
  if (i != n)
    return std::nullopt;
  return result;
}

bool IsValidIPv4(const QString &AText) { return ParseIPv4(AText).has_value(); }

QString IPv4ToString(std::uint32_t AAddress)
{
  return QString::number(AAddress >> 24) + u'.' + QString::number((AAddress >> 16) & 0xFF) + u'.' +
         QString::number((AAddress >> 8) & 0xFF) + u'.' + QString::number(AAddress & 0xFF);
}
