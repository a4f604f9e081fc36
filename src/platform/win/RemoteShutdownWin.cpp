// Remote shutdown through the system's own call. With an account of its
// own for the computer, a connection to its IPC$ share with that account
// comes first, so that the call is made as that account; the connection is
// dropped afterwards (only the one made here).
#include "platform/PlatformText.h"
#include "platform/RemoteShutdown.h"
#include "platform/SecretProtection.h"

#include <windows.h>
#include <reason.h>
#include <winnetwk.h>

#include <string>

namespace platform {

namespace {

std::u16string ErrorText(DWORD ACode)
{
  std::u16string Text = SystemErrorText(ACode);
  if (Text.empty())
    Text = u"System error " + Utf8ToUtf16(std::to_string(ACode)) + u".";
  return Text;
}

class TIpcConnection
{
public:
  ~TIpcConnection()
  {
    if (FConnected)
      WNetCancelConnection2W(FRemote.c_str(), 0, TRUE);
  }

  DWORD Connect(const std::wstring &AMachine, const std::u16string &AUser, const std::u16string &APassword)
  {
    FRemote = AMachine + L"\\IPC$";
    std::wstring User = ToWide(AUser);
    std::wstring Password = ToWide(APassword);
    NETRESOURCEW Resource{};
    Resource.dwType = RESOURCETYPE_ANY;
    Resource.lpRemoteName = FRemote.data();
    const DWORD Result = WNetAddConnection2W(&Resource, Password.c_str(), User.c_str(), 0);
    SecureZero(Password.data(), Password.size() * sizeof(wchar_t));
    FConnected = Result == NO_ERROR;
    return Result;
  }

private:
  std::wstring FRemote;
  bool FConnected = false;
};

class TWinRemoteShutdown : public IRemoteShutdown
{
public:
  bool Shutdown(const TRemoteShutdownRequest &ARequest, std::u16string &AError) override
  {
    const std::u16string &Host = ARequest.ComputerName.empty() ? ARequest.Address : ARequest.ComputerName;
    if (Host.empty()) {
      AError = u"No computer to shut down.";
      return false;
    }
    std::wstring Machine = L"\\\\" + ToWide(Host);
    TIpcConnection Connection;
    if (!ARequest.UserName.empty()) {
      const DWORD Result = Connection.Connect(Machine, ARequest.UserName, ARequest.Password);
      if (Result != NO_ERROR) {
        AError = ErrorText(Result);
        return false;
      }
    }
    std::wstring Message = ToWide(ARequest.Message);
    const DWORD Reason = SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_OTHER | SHTDN_REASON_FLAG_PLANNED;
    if (!InitiateSystemShutdownExW(Machine.data(), Message.empty() ? nullptr : Message.data(), ARequest.TimeoutSeconds,
                                   ARequest.ForceAppsClosed ? TRUE : FALSE, FALSE, Reason)) {
      AError = ErrorText(GetLastError());
      return false;
    }
    return true;
  }
};

} // namespace

std::unique_ptr<IRemoteShutdown> CreateRemoteShutdown() { return std::make_unique<TWinRemoteShutdown>(); }

} // namespace platform
