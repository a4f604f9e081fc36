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
// Copies the reader's current token as it was read (prefixed names as
// written: namespace processing is off on both sides).
void CopyXmlToken(QXmlStreamWriter &AWriter, const QXmlStreamReader &AReader);
// The reader's current element, start to end tag, as XML text; it sits at
// ALevel, and what it holds counts towards the nesting bound.
QString CopyXmlElement(QXmlStreamReader &AReader, int ALevel);
// Writes elements kept as XML text (CopyXmlElement) back; a text that is
// not well-formed is left out whole.
void WriteXmlFragment(QXmlStreamWriter &AWriter, const QString &AXml);
} // namespace ComputerListFiles
