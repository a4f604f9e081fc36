#pragma once

#include "network/NetworkLanNamesCommon.h"

// A server's name from SMB2: a negotiate, then a session set-up whose NTLM
// challenge names the computer.

TBytes BuildSMBNegotiateRequest();
TBytes BuildSMBSessionSetupRequest();
// The computer name in an NTLM CHALLENGE within AData: the NetBIOS computer
// name of the target info, else the first label of its DNS computer name,
// else the target name when the flags say it names a server.
QString ParseSMBChallengeName(const TBytes &AData);

// The server's name from its SMB2 NTLM challenge, cached under "smb:" + address.
QString QuerySMBName(const QString &AAddress, int ATimeoutMs);
QString QuerySMBNameAt(std::uint32_t AAddress, int ATimeoutMs, std::uint16_t APort);
