#pragma once

#include "computerlist/ComputerListSerializers.h"

// ".txt": one computer per line, "name" or "name|description"; groups and
// everything else are not kept.
class TPlainTextComputerListSerializer : public TComputerListSerializerBase
{
public:
  explicit TPlainTextComputerListSerializer(QChar ADelimiter = u'|') : FDelimiter(ADelimiter) {}
  QString GetFileExtension() const override;
  QString GetFormatName() const override;

  QByteArray Write(const TComputerList &AList) const;
  // Adds the computers of the text; answers (imported, skipped) line counts.
  std::pair<int, int> Read(const QByteArray &AData, TComputerList &AList);

protected:
  void DoSave(const TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds) override;
  void DoLoad(TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds) override;

private:
  QChar FDelimiter;
};

namespace ComputerListFiles {
// A text file's bytes as text: by its byte-order mark (UTF-8, UTF-16 LE or
// BE); without one UTF-8, or Windows-1252 when the bytes are not valid UTF-8
// (older exports).
QString DecodeTextFile(const QByteArray &AData);
} // namespace ComputerListFiles
