#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Text files from outside: the encoding follows the byte-order mark (UTF-8,
// UTF-16 LE or BE); without one the bytes are UTF-8 when they are valid
// UTF-8, else text in the system's ANSI code page (Windows-1252 where the
// system has none).

bool IsValidUtf8(QByteArrayView AData);

// The bytes in the system's ANSI code page.
QString DecodeAnsiText(QByteArrayView AData);

// The text of a file's bytes, the byte-order mark dropped. AMalformed (when
// given) tells whether UTF-16 text with a mark was cut short or held unpaired
// surrogates (those become U+FFFD).
QString DecodeTextBytes(QByteArrayView AData, bool *AMalformed = nullptr);

// For readers that take UTF-8 bytes (JSON): bytes without a byte-order mark
// that are not valid UTF-8 are re-encoded from the ANSI code page; anything
// else comes back unchanged.
QByteArray AnsiBytesAsUtf8(const QByteArray &AData);

// The same for XML, except that a document whose declaration names an
// encoding other than UTF-8 is left to the XML reader.
QByteArray AnsiXmlAsUtf8(const QByteArray &AData);
