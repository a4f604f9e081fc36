#pragma once

#include "discovery/DiscoveryBase.h"

// The computers a WSUS server knows, read from its SQL database (SUSDB):
// through ADO on Windows and ODBC elsewhere (FreeTDS for SQL Server).
class TComputerSourceWSUS final : public TComputerSource<TComputerSourceWSUS>
{
public:
  static TSourceID GetSourceID() { return sidWSUS; }
  static QString GetDisplayName();

  // An empty connection string ends the run at once with an error.
  void StartDiscovery() override;

  // May hold a password: it is never logged or shown.
  const QString &SQLConnectionString() const { return FSQLConnectionString; }
  void SetSQLConnectionString(const QString &AValue) { FSQLConnectionString = AValue; }
  // Only computers in contact within this many days; 0 for all.
  int LastContactDays() const { return FLastContactDays; }
  void SetLastContactDays(int AValue) { FLastContactDays = AValue; }

  // The query for ALastContactDays (0 or less: no date condition).
  static QString QueryText(int ALastContactDays);
  // The computer name of a FullDomainName: its first label.
  static QString NameOfDomainName(const QString &AFullDomainName);

  static constexpr int ConnectAttempts = 3;
  static constexpr int RetryDelayMs = 1000;

private:
  QString FSQLConnectionString;
  int FLastContactDays = 0;
};
