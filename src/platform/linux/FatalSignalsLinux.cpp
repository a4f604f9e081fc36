/*
 * Catches SIGSEGV, SIGBUS, SIGFPE and SIGILL and writes one FATAL line to stderr and to each
 * registered crash log descriptor. It then re-raises the signal under the disposition that was in
 * place before. Registration claims slots in a fixed table of atomics, which the handler only
 * reads. The handler builds its text in fixed stack buffers and uses only write, lseek, read and
 * clock_gettime. InstallFatalSignalHandlers stores each earlier action in GSignals, and both the
 * handler and RemoveFatalSignalHandlers put it back.
 */
#include "platform/FatalSignals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace platform {

namespace {

struct TSignalInfo
{
  int Signal;
  const char *Text;
  // Filled by InstallFatalSignalHandlers and restored by the handler or by
  // RemoveFatalSignalHandlers.
  struct sigaction Previous;
};

TSignalInfo GSignals[] = {
  {SIGSEGV, "Access violation", {}},
  {SIGBUS, "Access violation", {}},
  {SIGFPE, "Division by zero", {}},
  {SIGILL, "Privileged instruction", {}},
};

// Makes install and remove no-ops when repeated. A second install would otherwise save this file's
// own handler as Previous.
bool GInstalled = false;

// The crash log files: plain atomics, so the handler reads them without a lock.
struct TCrashLog
{
  // -1 marks a free slot and -2 a slot being filled. The handler skips both, since it only writes
  // to non-negative values.
  std::atomic<int> Descriptor{-1};
  std::atomic<int> Format{0};
  // Seconds added to UTC to get the local time in timestamps.
  std::atomic<std::int32_t> UtcOffset{0};
};
constexpr int CrashLogSlots = 8;
TCrashLog GCrashLogs[CrashLogSlots];

// A line built in a fixed buffer: nothing here may allocate.
struct TLine
{
  char Data[512];
  size_t Size = 0;
  // Text past the 512-byte buffer is silently dropped. Data is not NUL-terminated.
  void Add(const char *AText)
  {
    while (*AText && Size < sizeof(Data))
      Data[Size++] = *AText++;
  }
  // Negative values print as 0. Digits are collected least significant first, zero-padded to
  // AWidth, then copied in reverse: AddDigits(7, 2) gives "07".
  void AddDigits(long long AValue, int AWidth)
  {
    char digits[24];
    int n = 0;
    unsigned long long value = AValue < 0 ? 0 : (unsigned long long)AValue;
    do {
      digits[n++] = char('0' + value % 10);
      value /= 10;
    } while (value && n < 20);
    while (n < AWidth)
      digits[n++] = '0';
    while (n > 0 && Size < sizeof(Data))
      Data[Size++] = digits[--n];
  }
};

// Gives up silently on the first failed or zero-length write.
void WriteAll(int AFd, const char *AData, size_t ASize)
{
  while (ASize > 0) {
    const ssize_t n = ::write(AFd, AData, ASize);
    if (n <= 0)
      return;
    AData += n;
    ASize -= size_t(n);
  }
}

// "yyyy-MM-dd HH:mm:ss.zzz" in local time, as the log writers put it; the
// calendar by arithmetic (localtime is not async-signal-safe).
void AddTimestamp(TLine &ALine, std::int32_t AUtcOffset)
{
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long seconds = (long long)now.tv_sec + AUtcOffset;
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 are adjusted. Seconds -1 gives days 0 and
  // rest -1, which becomes rest 86399 and days -1.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days since 1970-01-01 to a civil date (H. Hinnant's algorithm).
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  ALine.AddDigits(year, 4);
  ALine.Add("-");
  ALine.AddDigits(month, 2);
  ALine.Add("-");
  ALine.AddDigits(day, 2);
  ALine.Add(" ");
  // With rest 3725, the time reads 01:02:05.
  ALine.AddDigits(rest / 3600, 2);
  ALine.Add(":");
  ALine.AddDigits(rest / 60 % 60, 2);
  ALine.Add(":");
  ALine.AddDigits(rest % 60, 2);
  ALine.Add(".");
  ALine.AddDigits(now.tv_nsec / 1000000, 3);
}

void WriteToCrashLog(const TCrashLog &ALog, const char *AMessage)
{
  const int fd = ALog.Descriptor.load();
  if (fd < 0)
    return;
  TLine line;
  // A record that another thread left unfinished is ended first, so the
  // FATAL line stands on its own.
  char last = '\n';
  // An empty file or an unreadable descriptor leaves last as '\n', so no break is added.
  if (::lseek(fd, -1, SEEK_END) >= 0 && ::read(fd, &last, 1) == 1 && last != '\n')
    line.Add("\r\n");
  // Any format value other than CSV or JSON gets the bracketed text layout.
  switch (TCrashLineFormat(ALog.Format.load())) {
  case TCrashLineFormat::CSV:
    line.Add("\"");
    AddTimestamp(line, ALog.UtcOffset.load());
    line.Add("\",\"FATAL\",\"RuntimeError\",\"");
    line.Add(AMessage);
    line.Add("\"\r\n");
    break;
  case TCrashLineFormat::JSON:
    line.Add("{\"timestamp\":\"");
    AddTimestamp(line, ALog.UtcOffset.load());
    line.Add("\",\"level\":\"FATAL\",\"category\":\"RuntimeError\",\"message\":\"");
    line.Add(AMessage);
    line.Add("\"}\r\n");
    break;
  default:
    line.Add("[");
    AddTimestamp(line, ALog.UtcOffset.load());
    line.Add("] [FATAL] [RuntimeError] ");
    line.Add(AMessage);
    line.Add("\r\n");
    break;
  }
  // The whole record goes out in one write sequence, so it is not interleaved with other pieces
  // from this handler.
  WriteAll(fd, line.Data, line.Size);
}

// Only async-signal-safe calls here.
void OnFatalSignal(int ASignal, siginfo_t *AInfo, void *)
{
  for (auto &entry : GSignals) {
    if (entry.Signal != ASignal)
      continue;
    // "<text> at address $<hex>", the same words in every destination.
    TLine message;
    message.Add(entry.Text);
    message.Add(" at address $");
    char address[2 * sizeof(void *) + 1];
    auto value = reinterpret_cast<unsigned long>(AInfo ? AInfo->si_addr : nullptr);
    // Fills one hex digit per nibble from right to left at a fixed width. On a 64-bit build,
    // address 0x1F prints as 000000000000001F.
    for (int i = int(2 * sizeof(void *)) - 1; i >= 0; --i, value >>= 4)
      address[i] = "0123456789ABCDEF"[value & 0xF];
    address[2 * sizeof(void *)] = '\0';
    message.Add(address);
    // Terminates the message so it can be passed on as a C string. When the buffer is full, the
    // last byte is overwritten.
    message.Data[message.Size < sizeof(message.Data) ? message.Size : sizeof(message.Data) - 1] = '\0';

    TLine console;
    console.Add("FATAL [RuntimeError] ");
    console.Add(message.Data);
    console.Add("\n");
    WriteAll(STDERR_FILENO, console.Data, console.Size);
    for (const TCrashLog &log : GCrashLogs)
      WriteToCrashLog(log, message.Data);
    // Puts back the earlier action before the re-raise below, so that action decides what happens
    // next.
    sigaction(ASignal, &entry.Previous, nullptr);
    break;
  }
  // Also reached for a signal not in the table, which then meets whatever disposition is current.
  raise(ASignal);
}

} // namespace

void InstallFatalSignalHandlers()
{
  if (GInstalled)
    return;
  GInstalled = true;
  for (auto &entry : GSignals) {
    struct sigaction action
    {};
    action.sa_sigaction = OnFatalSignal;
    // SA_SIGINFO supplies the fault address. SA_RESETHAND means a fault inside the handler takes
    // the default action instead of recursing.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(entry.Signal, &action, &entry.Previous);
  }
}

void RemoveFatalSignalHandlers()
{
  if (!GInstalled)
    return;
  GInstalled = false;
  for (auto &entry : GSignals)
    sigaction(entry.Signal, &entry.Previous, nullptr);
}

// Returns the slot index to pass to RemoveCrashLogFile, or -1 for a negative descriptor or when
// all eight slots are taken. These functions never close the descriptor.
int AddCrashLogFile(int ADescriptor, TCrashLineFormat AFormat, std::int32_t AUtcOffsetSeconds)
{
  if (ADescriptor < 0)
    return -1;
  for (int i = 0; i < CrashLogSlots; ++i) {
    int expected = -1;
    TCrashLog &log = GCrashLogs[i];
    // The format and offset are set while the slot is claimed with -2, so the
    // handler never sees a descriptor with another file's format.
    if (log.Descriptor.compare_exchange_strong(expected, -2)) {
      log.Format.store(int(AFormat));
      log.UtcOffset.store(AUtcOffsetSeconds);
      log.Descriptor.store(ADescriptor);
      return i;
    }
  }
  return -1;
}

// Frees the slot. Out-of-range slots are ignored, and the descriptor stays open.
void RemoveCrashLogFile(int ASlot)
{
  if (ASlot >= 0 && ASlot < CrashLogSlots)
    GCrashLogs[ASlot].Descriptor.store(-1);
}

} // namespace platform
