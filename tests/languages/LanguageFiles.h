#pragma once

#include <QFile>
#include <QString>

// Writes a language file as a translator's editor on Windows leaves it:
// UTF-8 with a byte-order mark and CR LF line ends.
inline bool WriteLanguageFile(const QString &APath, const QString &AText)
{
  QFile file(APath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  QString text = AText;
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return file.write("\xEF\xBB\xBF") == 3 && file.write(text.toUtf8()) >= 0;
}
