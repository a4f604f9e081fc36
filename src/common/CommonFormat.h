#pragma once

#include "common/CommonErrors.h"

#include <QString>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

// printf-style formatting of texts with placeholders such as "%s", "%d",
// "%.1f", "%p", "%x", "%.8X". Arguments are checked against their
// placeholders: a mismatch or a missing argument raises
// EFormatConversionError instead of reading garbage.

class EFormatConversionError : public EError
{
public:
  explicit EFormatConversionError(const std::string &AMessage) : EError(QString::fromStdString(AMessage)) {}
  explicit EFormatConversionError(const QString &AMessage) : EError(AMessage) {}
};

class TFormatArg
{
public:
  using TValue = std::variant<std::int64_t, std::uint64_t, double, QString, const void *>;

  TFormatArg(const QString &AValue) : FValue(AValue) {}
  TFormatArg(const char16_t *AValue) : FValue(QString::fromUtf16(AValue)) {}
  TFormatArg(const std::string &AValue) : FValue(QString::fromStdString(AValue)) {}
  TFormatArg(const std::u16string &AValue) : FValue(QString::fromStdU16String(AValue)) {}
  TFormatArg(QChar AValue) : FValue(QString(AValue)) {}
  TFormatArg(bool AValue) : FValue(std::int64_t(AValue)) {}
  template <std::signed_integral I> TFormatArg(I AValue) : FValue(std::int64_t(AValue)) {}
  template <std::unsigned_integral U> TFormatArg(U AValue) : FValue(std::uint64_t(AValue)) {}
  template <std::floating_point F> TFormatArg(F AValue) : FValue(double(AValue)) {}
  template <class E>
  requires std::is_enum_v<E> TFormatArg(E AValue) : FValue(std::int64_t(AValue)) {}
  TFormatArg(const void *AValue) : FValue(AValue) {}
  // Narrow C strings are refused at compile time: their encoding is unknown.
  TFormatArg(const char *) = delete;

  const TValue &Value() const { return FValue; }

private:
  TValue FValue;
};

QString FormatText(const QString &AFormat, std::span<const TFormatArg> AArgs);

inline QString FormatText(const QString &AFormat, std::initializer_list<TFormatArg> AArgs)
{
  return FormatText(AFormat, std::span<const TFormatArg>(AArgs.begin(), AArgs.size()));
}

template <class... TArgs> QString Format(const QString &AFormat, const TArgs &...AArgs)
{
  const TFormatArg args[] = {TFormatArg(AArgs)..., TFormatArg(std::int64_t(0))};
  return FormatText(AFormat, std::span<const TFormatArg>(args, sizeof...(TArgs)));
}
