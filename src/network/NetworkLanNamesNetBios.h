#pragma once

#include "network/NetworkLanNamesCommon.h"

#include <QList>

#include <optional>

// NetBIOS name service: the node status question that asks a computer for
// its names (and MAC address), and the broadcast name query that asks the
// subnet for a name's address.

TBytes BuildNetBIOSNodeStatusRequest(std::uint16_t ATransactionId);

struct TNetBIOSNameEntry
{
  QString Name;
  std::uint8_t Suffix = 0;
  std::uint16_t Flags = 0;
};

struct TNetBIOSNodeStatus
{
  QList<TNetBIOSNameEntry> Names;
  QByteArray MAC; // 6 bytes when the answer carries the statistics block
};

// A node status answer to our request (response bit, our transaction id, the
// wildcard question, type NBSTAT); nothing otherwise.
std::optional<TNetBIOSNodeStatus> ParseNetBIOSNodeStatus(const TBytes &AData, std::uint16_t ATransactionId);
// The first unique workstation (suffix 0x00) name of a node status answer.
QString NetBIOSWorkstationName(const TNetBIOSNodeStatus &AStatus);

QByteArray EncodeNetBIOSName(const QByteArray &AName, std::uint8_t ASuffix);
TBytes BuildNetBIOSNameQuery(std::uint16_t ATransactionId, const QByteArray &AName);
std::optional<std::uint32_t> ParseNetBIOSNameQueryAnswer(const TBytes &AData, std::uint16_t ATransactionId,
                                                         const QByteArray &AName);
