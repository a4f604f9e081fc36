/*
 * Turns bytes from outside files into text, choosing by byte-order mark, then by UTF-8 validity,
 * then falling back to the ANSI code page. DecodeTextBytes returns the text itself. The two
 * ...AsUtf8 functions return UTF-8-readable input unchanged and re-encode only ANSI bytes, so
 * readers that take UTF-8 can use the result.
 */
#include "common/CommonTextDecoding.h"

#include "platform/AnsiText.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <string_view>

using namespace Qt::StringLiterals;

namespace {
bool HasBom(QByteArrayView AData)
{
  return AData.startsWith("\xEF\xBB\xBF") || AData.startsWith("\xFF\xFE") || AData.startsWith("\xFE\xFF");
}
} // namespace

bool IsValidUtf8(QByteArrayView AData)
{
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() only converts when its result is taken as a string.
  const QString text = utf8.decode(AData);
  return !utf8.hasError();
}

QString DecodeAnsiText(QByteArrayView AData)
{
  const std::u16string text = platform::AnsiToUtf16(std::string_view(AData.data(), size_t(AData.size())));
  return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

QString DecodeTextBytes(QByteArrayView AData, bool *AMalformed)
{
  if (AMalformed)
    *AMalformed = false;
  if (AData.startsWith("\xEF\xBB\xBF"))
    return QString::fromUtf8(AData.sliced(3));
  const bool le = AData.startsWith("\xFF\xFE");
  if (le || AData.startsWith("\xFE\xFF")) {
    QStringDecoder decoder(le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(AData.sliced(2));
    if (AMalformed)
      *AMalformed = decoder.hasError() || AData.size() % 2 != 0;
    return text;
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(AData);
  if (!utf8.hasError())
    return text;
  // One invalid sequence sends the whole buffer to the ANSI decoder, not only the bad bytes.
  return DecodeAnsiText(AData);
}

QByteArray AnsiBytesAsUtf8(const QByteArray &AData)
{
  if (HasBom(AData) || IsValidUtf8(AData))
    return AData;
  return DecodeAnsiText(AData).toUtf8();
}

QByteArray AnsiXmlAsUtf8(const QByteArray &AData)
{
  if (HasBom(AData) || IsValidUtf8(AData))
    return AData;
  // The declaration comes first and is ASCII whatever the encoding.
  static const QRegularExpression declaration(uR"(^\s*<\?xml[^>]*\bencoding\s*=\s*["']([^"']*)["'])"_s);
  // Latin-1 maps every byte to one character, so the pattern can run on any bytes; only the first
  // 512 bytes are searched.
  const QRegularExpressionMatch match = declaration.match(QString::fromLatin1(AData.left(512)));
  if (match.hasMatch()) {
    const QString name = match.captured(1).toLower();
    // A declared non-UTF-8 encoding leaves the bytes to the XML reader. No declaration, or one
    // naming UTF-8, falls through to ANSI decoding.
    if (name != u"utf-8"_s && name != u"utf8"_s)
      return AData;
  }
  return DecodeAnsiText(AData).toUtf8();
}
