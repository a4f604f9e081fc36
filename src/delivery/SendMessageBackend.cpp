#include "delivery/SendMessageController.h"

#include "delivery/SendMessageSession.h"
#include "network/NetworkIPv4.h"
#include "network/NetworkReachability.h"
#include "network/NetworkResolver.h"

// The real network and session calls of a send.
TSendMessageBackend TSendMessageBackend::Default()
{
  TSendMessageBackend backend;
  backend.ResolveHostToIP = [](const QString &AName) { return ::ResolveHostToIP(AName); };
  backend.IsHostReachable = [](const QString &AName, int ATimeoutMs) { return ::IsHostReachable(AName, ATimeoutMs); };
  backend.IsPortOpen = [](const QString &AName, int APort, int ATimeoutMs) {
    return ::IsPortOpen(AName, ClampCheckPort(APort), ATimeoutMs);
  };
  backend.SendMessageToServer = [](const TSendMessageJob &AJob, const QString &AAddress) {
    // The address the controller's look-up found: a name that only LLMNR or
    // NetBIOS knows is reached there. A dotted name needs none.
    const QString address = IsValidIPv4(AJob.ComputerName) ? QString() : AAddress;
    ::SendMessageToServer(AJob.ComputerName, AJob.MessageTitle, AJob.MessageBody, AJob.MessageType, AJob.MessageTimeOut,
                          AJob.Scope, address);
  };
  return backend;
}
