#pragma once

#include "computerlist/ComputerListSerializers.h"

class QXmlStreamReader;
class QXmlStreamWriter;

// ".xml": everything in attributes, in a fixed order; UTF-8 with BOM.
class TXmlComputerListSerializer : public TComputerListSerializerBase
{
public:
  QString GetFileExtension() const override;
  QString GetFormatName() const override;

  static QByteArray Write(const TComputerList &AList, bool ASupportsAltCreds);
  static void Read(const QByteArray &AData, TComputerList &AList, bool ASupportsAltCreds,
                   TComputerListLoadReport &AReport);

protected:
  void DoSave(const TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds) override;
  void DoLoad(TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds) override;
};

namespace ComputerListFiles {
// Moves the reader to the document element; raises on a parse error or a
// document without one.
void ReadToDocumentElement(QXmlStreamReader &AReader);
// Raises the parse error of the reader, if any.
void CheckXmlError(const QXmlStreamReader &AReader);
// A writer set up for the list files: indented by 2, "\n" line ends (turned
// into CR LF afterwards by FinishXml).
void StartXml(QXmlStreamWriter &AWriter);
QByteArray FinishXml(const QByteArray &AWritten);
} // namespace ComputerListFiles
