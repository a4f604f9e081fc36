#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

// The base of the program's own errors. It carries the text as it is shown
// (already translated where a user reads it) and, where the failure came from
// the operating system or a library, that code. what() holds the same text in
// UTF-8 for code that only knows std::exception. Header-only on Qt Core, so the
// lowest libraries can raise it without linking anything more.
class EError : public std::runtime_error
{
public:
  explicit EError(const QString &AMessage, std::optional<std::int64_t> ASystemCode = std::nullopt)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage), FSystemCode(ASystemCode)
  {}
  const QString &Message() const noexcept { return FMessage; }
  const std::optional<std::int64_t> &SystemCode() const noexcept { return FSystemCode; }

private:
  QString FMessage;
  std::optional<std::int64_t> FSystemCode;
};

// The text of any caught exception: the program's own message for EError, the
// UTF-8 what() of anything else (the standard library, foreign code).
inline QString ExceptionMessage(const std::exception &AError)
{
  if (const auto *e = dynamic_cast<const EError *>(&AError))
    return e->Message();
  return QString::fromUtf8(AError.what());
}
