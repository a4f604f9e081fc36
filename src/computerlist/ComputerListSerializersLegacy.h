#pragma once

#include "computerlist/ComputerListSerializers.h"

// ".rhf": the older XML layout, every value in a child element. Still read
// and written so that lists of earlier versions keep working.
class TRhfComputerListSerializer : public TComputerListSerializerBase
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
