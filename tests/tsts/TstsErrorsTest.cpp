#include "platform/linux/tsts/TstsErrors.h"

#include <gtest/gtest.h>

using namespace tsts;

TEST(TstsErrors, StatusesMapToTheCodesAWindowsSenderReports)
{
  struct TCase
  {
    std::uint32_t Status;
    std::uint32_t Code;
  };
  const TCase cases[] = {
    {0, 0},
    {0xC000006D, 1326}, // logon failure
    {0xC0000022, 5}, // access denied
    {0xC000023D, 1722}, // host unreachable
    {0xC0000236, 1722}, // connection refused
    {0xC00000B5, 1722}, // timed out
    {0xC0000034, 1722}, // pipe missing
    {0xC0000234, 1909}, // locked out
    {0xC000005E, 1311}, // no KDC for the ticket
  };
  for (const auto &c : cases)
    EXPECT_EQ(NtStatusToWin32(c.Status), c.Code) << std::hex << c.Status;
  // Unknown statuses keep Samba's mapping when there is one, else the value.
  EXPECT_EQ(NtStatusToWin32(0xC0001234, 31), 31u);
  EXPECT_EQ(NtStatusToWin32(0xC0001234), 0xC0001234u);

  EXPECT_EQ(HResultToWin32(0), 0u);
  EXPECT_EQ(HResultToWin32(0x80070005), 5u);
  EXPECT_EQ(HResultToWin32(0xD0000022), 5u); // NTSTATUS in an HRESULT
  EXPECT_EQ(HResultToWin32(0x80004005), 0x80004005u);

  EXPECT_TRUE(IsPipeMissing(0xC0000034));
  EXPECT_FALSE(IsPipeMissing(0xC0000022));
  EXPECT_EQ(Win32ErrorText(1722), u"The RPC server is unavailable.");
  EXPECT_EQ(Win32ErrorText(1326), u"The user name or password is incorrect.");
  EXPECT_EQ(Win32ErrorText(5), u"Access is denied.");
  EXPECT_EQ(Win32ErrorText(0xdead), u"Unknown error 0xdead.");
}
