// Remote shutdown from Linux through Samba's client tool: "net rpc shutdown"
// asks the computer's registry service to shut down, as Windows' own call
// does. The tool is started with an argument list, never through a shell;
// an account's password goes to it in a temporary file that only this user
// can read, never on its command line (which every user can see).
#include "platform/PlatformText.h"
#include "platform/linux/SpawnSetupLinux.h"
#include "platform/RemoteShutdown.h"
#include "platform/SecretProtection.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace platform {

namespace {

// net gives up on a silent computer well before this; the limit is for a
// tool that hangs.
constexpr int WaitLimitMs = 90000;
constexpr std::size_t OutputLimit = 64 * 1024;

class TFd
{
public:
  explicit TFd(int AFd = -1) : FFd(AFd) {}
  ~TFd() { Close(); }
  TFd(const TFd &) = delete;
  TFd &operator=(const TFd &) = delete;
  int Get() const { return FFd; }
  void Close()
  {
    if (FFd >= 0)
      ::close(FFd);
    FFd = -1;
  }

private:
  int FFd;
};

std::u16string ErrnoText(int ACode) { return Utf8ToUtf16(std::strerror(ACode)); }

// One "key = value" line each: net ends a value at the line's end and drops
// the blanks it begins with, so such values cannot be passed on faithfully.
bool FitsAuthFile(const std::u16string &AValue)
{
  for (const char16_t C : AValue)
    if (C == u'\r' || C == u'\n' || C == 0)
      return false;
  return AValue.empty() || (AValue.front() != u' ' && AValue.front() != u'\t');
}

// The authentication file for net's -A option: created readable by this
// user only, removed (its content overwritten first) when it goes.
class TAuthFile
{
public:
  ~TAuthFile()
  {
    if (FPath.empty())
      return;
    const int Fd = ::open(FPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (Fd >= 0) {
      const std::string Zeros(FSize, '\0');
      [[maybe_unused]] const ssize_t Written = ::write(Fd, Zeros.data(), Zeros.size());
      ::close(Fd);
    }
    ::unlink(FPath.c_str());
  }

  bool Create(std::string &AContent, std::u16string &AError)
  {
    const char *Dir = std::getenv("TMPDIR");
    std::string Path = std::string(Dir && *Dir ? Dir : "/tmp") + "/pigeonpost-auth-XXXXXX";
    // mkostemp creates the file with mode 0600 and refuses an existing name.
    TFd Fd(::mkostemp(Path.data(), O_CLOEXEC));
    if (Fd.Get() < 0) {
      AError = u"Couldn't create a temporary file for the credentials: " + ErrnoText(errno);
      return false;
    }
    FPath = Path;
    FSize = AContent.size();
    if (::fchmod(Fd.Get(), S_IRUSR | S_IWUSR) != 0) {
      AError = u"Couldn't protect the temporary file for the credentials: " + ErrnoText(errno);
      return false;
    }
    std::size_t Done = 0;
    while (Done < AContent.size()) {
      const ssize_t Written = ::write(Fd.Get(), AContent.data() + Done, AContent.size() - Done);
      if (Written < 0 && errno == EINTR)
        continue;
      if (Written <= 0) {
        AError = u"Couldn't write the temporary file for the credentials: " + ErrnoText(errno);
        return false;
      }
      Done += std::size_t(Written);
    }
    return true;
  }
  const std::string &Path() const { return FPath; }

private:
  std::string FPath;
  std::size_t FSize = 0;
};

// The environment without the variables through which net would take a
// password of its own accord.
std::vector<std::string> ChildEnvironment()
{
  std::vector<std::string> Result;
  for (char **Entry = environ; Entry && *Entry; ++Entry) {
    const std::string Text = *Entry;
    const std::string Name = Text.substr(0, Text.find('='));
    if (Name != "PASSWD" && Name != "PASSWD_FD" && Name != "PASSWD_FILE")
      Result.push_back(Text);
  }
  return Result;
}

// The last line that holds more than blanks, without its surrounding blanks.
std::string LastLine(const std::string &AText)
{
  std::size_t End = AText.size();
  while (End > 0 && static_cast<unsigned char>(AText[End - 1]) <= ' ')
    --End;
  if (End == 0)
    return {};
  const std::size_t Break = AText.rfind('\n', End - 1);
  std::size_t Begin = Break == std::string::npos ? 0 : Break + 1;
  while (Begin < End && static_cast<unsigned char>(AText[Begin]) <= ' ')
    ++Begin;
  return AText.substr(Begin, End - Begin);
}

class TNetRemoteShutdown : public IRemoteShutdown
{
public:
  bool Shutdown(const TRemoteShutdownRequest &ARequest, std::u16string &AError) override
  {
    if (ARequest.ComputerName.empty() && ARequest.Address.empty()) {
      AError = u"No computer to shut down.";
      return false;
    }
    for (const std::u16string *Value : {&ARequest.ComputerName, &ARequest.Address, &ARequest.Message})
      if (Value->find(char16_t(0)) != std::u16string::npos) {
        AError = u"A value holds a NUL character.";
        return false;
      }

    std::vector<std::string> Arguments{"net", "rpc", "shutdown"};
    if (!ARequest.Address.empty())
      Arguments.insert(Arguments.end(), {"-I", Utf16ToUtf8(ARequest.Address)});
    Arguments.insert(Arguments.end(),
                     {"-S", Utf16ToUtf8(ARequest.ComputerName.empty() ? ARequest.Address : ARequest.ComputerName)});
    Arguments.insert(Arguments.end(), {"-t", std::to_string(ARequest.TimeoutSeconds)});
    if (!ARequest.Message.empty())
      Arguments.insert(Arguments.end(), {"-C", Utf16ToUtf8(ARequest.Message)});
    if (ARequest.ForceAppsClosed)
      Arguments.push_back("-f");

    TAuthFile Auth;
    if (!ARequest.UserName.empty()) {
      std::u16string User = ARequest.UserName;
      std::u16string Domain;
      if (const std::size_t Slash = User.find(u'\\'); Slash != std::u16string::npos) {
        Domain = User.substr(0, Slash);
        User = User.substr(Slash + 1);
      }
      if (!FitsAuthFile(User) || !FitsAuthFile(Domain) || !FitsAuthFile(ARequest.Password)) {
        AError = u"The user name or password holds a line break or begins with a blank; it can't be passed to "
                 u"Samba's net tool.";
        return false;
      }
      std::string Content = "username = " + Utf16ToUtf8(User) + "\npassword = " + Utf16ToUtf8(ARequest.Password) + "\n";
      if (!Domain.empty())
        Content += "domain = " + Utf16ToUtf8(Domain) + "\n";
      const bool Created = Auth.Create(Content, AError);
      SecureZero(Content.data(), Content.size());
      if (!Created)
        return false;
      Arguments.insert(Arguments.end(), {"-A", Auth.Path()});
    } else {
      // No account of its own: never a password prompt (there is nobody
      // to answer it); a Kerberos ticket of this user still serves.
      Arguments.push_back("-N");
    }
    return Run(Arguments, AError);
  }

private:
  static bool Run(std::vector<std::string> &AArguments, std::u16string &AError)
  {
    std::vector<char *> Argv;
    for (std::string &Text : AArguments)
      Argv.push_back(Text.data());
    Argv.push_back(nullptr);
    std::vector<std::string> Environment = ChildEnvironment();
    std::vector<char *> Envp;
    for (std::string &Text : Environment)
      Envp.push_back(Text.data());
    Envp.push_back(nullptr);

    int OutPipe[2];
    int ErrPipe[2];
    if (::pipe2(OutPipe, O_CLOEXEC) != 0) {
      AError = ErrnoText(errno);
      return false;
    }
    TFd OutRead(OutPipe[0]), OutWrite(OutPipe[1]);
    if (::pipe2(ErrPipe, O_CLOEXEC) != 0) {
      AError = ErrnoText(errno);
      return false;
    }
    TFd ErrRead(ErrPipe[0]), ErrWrite(ErrPipe[1]);

    TSpawnSetup Setup;
    posix_spawn_file_actions_addopen(&Setup.Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&Setup.Actions, OutWrite.Get(), 1);
    posix_spawn_file_actions_adddup2(&Setup.Actions, ErrWrite.Get(), 2);
    // A session of its own: without a controlling terminal net can never
    // stop to ask for a password there.
    posix_spawnattr_setflags(&Setup.Attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    sigset_t Empty;
    sigemptyset(&Empty);
    posix_spawnattr_setsigmask(&Setup.Attributes, &Empty);

    pid_t Pid = 0;
    const int Code = posix_spawnp(&Pid, Argv[0], &Setup.Actions, &Setup.Attributes, Argv.data(), Envp.data());
    if (Code == ENOENT) {
      AError = u"Samba's \"net\" tool was not found; install the package samba-common-bin.";
      return false;
    }
    if (Code != 0) {
      AError = u"Couldn't start Samba's \"net\" tool: " + ErrnoText(Code);
      return false;
    }
    OutWrite.Close();
    ErrWrite.Close();

    std::string Output, Errors;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitLimitMs);
    bool TimedOut = false;
    bool OutOpen = true, ErrOpen = true;
    while (OutOpen || ErrOpen) {
      const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
      if (Left <= 0) {
        TimedOut = true;
        break;
      }
      pollfd Fds[2] = {{OutOpen ? OutRead.Get() : -1, POLLIN, 0}, {ErrOpen ? ErrRead.Get() : -1, POLLIN, 0}};
      const int Ready = ::poll(Fds, 2, int(Left));
      if (Ready < 0 && errno == EINTR)
        continue;
      if (Ready < 0)
        break;
      for (int I = 0; I < 2; ++I) {
        if (Fds[I].fd < 0 || Fds[I].revents == 0)
          continue;
        char Chunk[1024];
        const ssize_t Got = ::read(Fds[I].fd, Chunk, sizeof(Chunk));
        if (Got < 0 && errno == EINTR)
          continue;
        std::string &Target = I == 0 ? Output : Errors;
        if (Got <= 0)
          (I == 0 ? OutOpen : ErrOpen) = false;
        else if (Target.size() < OutputLimit)
          Target.append(Chunk, std::size_t(Got));
      }
    }
    if (TimedOut)
      ::kill(Pid, SIGKILL);
    int Status = 0;
    while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {}
    if (TimedOut) {
      AError =
        u"Samba's \"net\" tool did not finish within " + Utf8ToUtf16(std::to_string(WaitLimitMs / 1000)) + u" seconds.";
      return false;
    }
    if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0)
      return true;
    std::string Line = LastLine(Errors);
    if (Line.empty())
      Line = LastLine(Output);
    if (Line.empty())
      Line = WIFEXITED(Status) ? "Samba's \"net\" tool ended with exit code " + std::to_string(WEXITSTATUS(Status))
                               : "Samba's \"net\" tool was ended by signal " + std::to_string(WTERMSIG(Status));
    AError = Utf8ToUtf16(Line);
    return false;
  }
};

} // namespace

std::unique_ptr<IRemoteShutdown> CreateRemoteShutdown() { return std::make_unique<TNetRemoteShutdown>(); }

} // namespace platform
