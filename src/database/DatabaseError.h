#pragma once

#include <stdexcept>
#include <string>

// A failure reported by SQLite: the text is SQLite's own message (with the
// statement or file it concerns), the code its extended result code.
class EDatabaseError : public std::runtime_error
{
public:
  EDatabaseError(const std::string &AMessage, int ACode) : std::runtime_error(AMessage), FCode(ACode) {}
  int Code() const noexcept { return FCode; }

private:
  int FCode;
};
