#pragma once

#include "common/CommonErrors.h"

#include <string>

// A failure reported by SQLite: the text is SQLite's own message (with the
// statement or file it concerns), the code its extended result code (also the
// system code of the base).
class EDatabaseError : public EError
{
public:
  EDatabaseError(const std::string &AMessage, int ACode)
    : EError(QString::fromStdString(AMessage), std::int64_t(ACode)), FCode(ACode)
  {}
  int Code() const noexcept { return FCode; }

private:
  int FCode;
};
