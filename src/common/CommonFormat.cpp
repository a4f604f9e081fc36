/*
 * Implements printf-style formatting over typed arguments. FormatText walks the format and copies
 * literal runs. For each placeholder it parses flags, width, precision and conversion into a
 * TSpec, consuming arguments from left to right; a "*" width or precision takes one too. FormatOne
 * turns one argument into text, checking its variant type against the conversion and handing
 * numbers with flags or precision to snprintf, and Pad then applies the width. A malformed
 * placeholder, a type mismatch or a missing argument ends in Fail, which throws with the whole
 * format in the message.
 */
#include "common/CommonFormat.h"

#include <cstdio>

namespace {

struct TSpec
{
  bool LeftAlign = false;
  bool ZeroPad = false;
  bool Plus = false;
  bool Space = false;
  bool Alternate = false;
  // -1 means not given; readNumber leaves -1 when no digit follows.
  int Width = -1;
  int Precision = -1;
  QChar Conversion;
};

[[noreturn]] void Fail(const QString &AFormat)
{
  throw EFormatConversionError("Format '" + AFormat.toStdString() + "' invalid or incompatible with argument");
}

QString Pad(const QString &AText, const TSpec &ASpec)
{
  // Width is applied here for every conversion, since CFormat never passes width, "-" or "0" to
  // snprintf.
  if (ASpec.Width <= AText.size())
    return AText;
  const qsizetype fill = ASpec.Width - AText.size();
  if (ASpec.LeftAlign)
    return AText + QString(fill, u' ');
  // Left alignment wins over zero padding, and strings and characters pad with spaces even under
  // "0". Example: "%05d" of -42 gives "-0042", and "%#08x" of 31 gives "0x00001f".
  if (ASpec.ZeroPad && ASpec.Conversion != u's' && ASpec.Conversion != u'c') {
    // Zero padding goes after a sign or "0x" prefix.
    qsizetype prefix = 0;
    if (!AText.isEmpty() && (AText[0] == u'-' || AText[0] == u'+' || AText[0] == u' '))
      prefix = 1;
    if (AText.mid(prefix, 2).compare(u"0x", Qt::CaseInsensitive) == 0)
      prefix += 2;
    return AText.left(prefix) + QString(fill, u'0') + AText.mid(prefix);
  }
  return QString(fill, u' ') + AText;
}

// Builds a C format for one numeric conversion; the flags are from our own parser.
std::string CFormat(const TSpec &ASpec, const char *ALength, char AConversion)
{
  std::string f = "%";
  if (ASpec.Plus)
    f += '+';
  if (ASpec.Space)
    f += ' ';
  if (ASpec.Alternate)
    f += '#';
  // Example: Plus with precision 2 and conversion f builds "%+.2f".
  if (ASpec.Precision >= 0) {
    // Two appends: GCC 12 warns (-Wrestrict) on "." + std::to_string in release builds.
    f += '.';
    f += std::to_string(ASpec.Precision);
  }
  f += ALength;
  f += AConversion;
  return f;
}

template <class V> QString CFormatValue(const std::string &AFormat, V AValue)
{
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, AFormat.c_str(), AValue);
  if (n < 0)
    throw std::runtime_error("number formatting failed");
  // snprintf returns the full length even when it cut the output, so the text is limited to the
  // 511 characters actually in the buffer.
  return QString::fromLatin1(buffer, std::min<int>(n, int(sizeof buffer) - 1));
}

QString FormatOne(const QString &AFormat, const TSpec &ASpec, const TFormatArg &AArg)
{
  const auto &v = AArg.Value();
  const char16_t conv = ASpec.Conversion.unicode();
  // Plain "%d" and "%u", by far the most common, skip the C formatter: every
  // log call with a number passes here.
  const bool plain = !ASpec.Plus && !ASpec.Space && !ASpec.Alternate && ASpec.Precision < 0;
  switch (conv) {
  case u'd':
  case u'i':
    if (auto p = std::get_if<std::int64_t>(&v); p && plain)
      return QString::number(*p);
    if (auto p = std::get_if<std::uint64_t>(&v); p && plain)
      return QString::number(*p);
    if (auto p = std::get_if<std::int64_t>(&v))
      return CFormatValue(CFormat(ASpec, "ll", 'd'), static_cast<long long>(*p));
    // An unsigned argument under %d is printed with 'u', so values above the int64 maximum stay
    // positive.
    if (auto p = std::get_if<std::uint64_t>(&v))
      return CFormatValue(CFormat(ASpec, "ll", 'u'), static_cast<unsigned long long>(*p));
    // Fail never returns, so no case falls through into the next.
    Fail(AFormat);
  case u'u':
  case u'x':
  case u'X':
  case u'o': {
    unsigned long long value = 0;
    // A negative signed argument is reinterpreted as unsigned: -1 under %x gives ffffffffffffffff.
    if (auto p = std::get_if<std::int64_t>(&v))
      value = static_cast<unsigned long long>(*p);
    else if (auto q = std::get_if<std::uint64_t>(&v))
      value = *q;
    else
      Fail(AFormat);
    return CFormatValue(CFormat(ASpec, "ll", char(conv)), value);
  }
  case u'f':
  case u'e':
  case u'E':
  case u'g':
  case u'G': {
    double value = 0;
    // Integers are accepted for floating conversions and converted to double, where very large
    // ones can lose low digits.
    if (auto p = std::get_if<double>(&v))
      value = *p;
    else if (auto q = std::get_if<std::int64_t>(&v))
      value = double(*q);
    else if (auto r = std::get_if<std::uint64_t>(&v))
      value = double(*r);
    else
      Fail(AFormat);
    return CFormatValue(CFormat(ASpec, "", char(conv)), value);
  }
  case u's': {
    auto p = std::get_if<QString>(&v);
    if (!p)
      Fail(AFormat);
    // Precision cuts the string: "%.3s" of "abcdef" gives "abc".
    return ASpec.Precision >= 0 ? p->left(ASpec.Precision) : *p;
  }
  case u'c': {
    // Accepts a string of exactly one code unit, or a code point from 0 to 0x10FFFF; anything
    // else, such as a two-character string, fails.
    if (auto p = std::get_if<QString>(&v); p && p->size() == 1)
      return *p;
    if (auto q = std::get_if<std::int64_t>(&v); q && *q >= 0 && *q <= 0x10FFFF) {
      const char32_t ch = char32_t(*q);
      return QString::fromUcs4(&ch, 1);
    }
    Fail(AFormat);
  }
  case u'p': {
    auto p = std::get_if<const void *>(&v);
    if (!p)
      Fail(AFormat);
    // Pointers are shown as fixed-width upper-case hex, as in crash reports.
    return QString::number(reinterpret_cast<quintptr>(*p), 16).toUpper().rightJustified(sizeof(void *) * 2, u'0');
  }
  default:
    // Unknown conversion letters, such as %q, fail rather than print the placeholder.
    Fail(AFormat);
  }
}

} // namespace

QString FormatText(const QString &AFormat, std::span<const TFormatArg> AArgs)
{
  QString result;
  // Reserves the format length plus about 16 characters per argument; the estimate only affects
  // reallocation.
  result.reserve(AFormat.size() + 16 * qsizetype(AArgs.size()));
  // next indexes the argument to consume; a "*" width or precision and each conversion advance it.
  size_t next = 0;
  const qsizetype n = AFormat.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = AFormat.at(i);
    if (c != u'%') {
      // Copy the literal run up to the next placeholder in one go.
      qsizetype end = i + 1;
      while (end < n && AFormat.at(end) != u'%')
        ++end;
      result += QStringView(AFormat).mid(i, end - i);
      i = end - 1;
      continue;
    }
    // A lone "%" at the end of the format fails.
    if (++i >= n)
      Fail(AFormat);
    if (AFormat.at(i) == u'%') {
      result += u'%';
      continue;
    }
    TSpec spec;
    // Flags may repeat and come in any order, e.g. "%-+5d".
    for (; i < n; ++i) {
      const QChar f = AFormat.at(i);
      if (f == u'-')
        spec.LeftAlign = true;
      else if (f == u'0')
        spec.ZeroPad = true;
      else if (f == u'+')
        spec.Plus = true;
      else if (f == u' ')
        spec.Space = true;
      else if (f == u'#')
        spec.Alternate = true;
      else
        break;
    }
    auto readNumber = [&](int &AOut) {
      if (i < n && AFormat.at(i) == u'*') {
        if (next >= AArgs.size())
          Fail(AFormat);
        auto p = std::get_if<std::int64_t>(&AArgs[next++].Value());
        // A "*" must take a signed integer argument from 0 to 4096; an unsigned one is rejected.
        if (!p || *p < 0 || *p > 4096)
          Fail(AFormat);
        AOut = int(*p);
        ++i;
        return;
      }
      int value = -1;
      // Only ASCII digits count, and the 4096 limit is checked after each one, so "%5000d" fails
      // at its fourth digit.
      while (i < n && AFormat.at(i).isDigit() && AFormat.at(i).unicode() < 128) {
        value = (value < 0 ? 0 : value) * 10 + (AFormat.at(i).unicode() - u'0');
        if (value > 4096)
          Fail(AFormat);
        ++i;
      }
      AOut = value;
    };
    readNumber(spec.Width);
    if (i < n && AFormat.at(i) == u'.') {
      ++i;
      readNumber(spec.Precision);
      // A "." without digits means precision 0, so "%.f" of 2.6 gives "3".
      if (spec.Precision < 0)
        spec.Precision = 0;
    }
    // Length modifiers carry no meaning here: arguments know their own type.
    while (i < n && (AFormat.at(i) == u'l' || AFormat.at(i) == u'h' || AFormat.at(i) == u'z'))
      ++i;
    if (i >= n)
      Fail(AFormat);
    spec.Conversion = AFormat.at(i);
    // Too few arguments raise an error here, while arguments left over after the last placeholder
    // are ignored.
    if (next >= AArgs.size())
      Fail(AFormat);
    // Pad runs after FormatOne, so the width counts characters of the finished text.
    result += Pad(FormatOne(AFormat, spec, AArgs[next++]), spec);
  }
  return result;
}
