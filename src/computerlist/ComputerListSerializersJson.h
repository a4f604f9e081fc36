#pragma once

#include "computerlist/ComputerListSerializers.h"

// ".json": the default list format; keys in a fixed order, UTF-8 with BOM.
class TJsonComputerListSerializer : public TComputerListSerializerBase
{
public:
  QString GetFileExtension() const override;
  QString GetFormatName() const override;

  // The file's bytes, as DoSave writes them.
  static QByteArray Write(const TComputerList &AList, bool ASupportsAltCreds);
  // Reads a whole document into AList (all or nothing).
  static void Read(const QByteArray &AData, TComputerList &AList, bool ASupportsAltCreds,
                   TComputerListLoadReport &AReport);

protected:
  void DoSave(const TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds) override;
  void DoLoad(TComputerList &AList, const QString &AFileName, bool ASupportsAltCreds) override;
};
