// Lists the computer accounts of a directory through the platform's
// directory search and prints what the peer script compares with
// ldapsearch: the naming context, the number of accounts and of disabled
// ones, and how many pages the answer came in.
//   pp_directory_tool SERVER PAGESIZE [CAFILE USER]   (password from PP_BIND_PASSWORD)
#include "platform/DirectoryLookup.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SERVER PAGESIZE [CAFILE USER]\n", argv[0]);
    return 2;
  }
  platform::TDirectoryConnection connection;
  connection.Server = argv[1];
  connection.PageSize = std::atoi(argv[2]);
  if (argc >= 5) {
    connection.UseTls = true;
    connection.CACertFile = argv[3];
    connection.BindUser = argv[4];
    const char *password = std::getenv("PP_BIND_PASSWORD");
    connection.BindPassword = password ? password : "";
  }
  int count = 0;
  int disabled = 0;
  const auto listing = platform::CreateComputerDirectory()->ListComputers(
    connection,
    [&](const platform::TDirectoryComputer &AComputer) {
      ++count;
      if (AComputer.UserAccountControl & 2)
        ++disabled;
      return true;
    },
    [] { return false; });
  std::printf("NAMING %s\nCOUNT %d\nDISABLED %d\nPAGES %d\n", listing.NamingContext.c_str(), count, disabled,
              listing.Pages);
  if (!listing.Ok) {
    std::printf("ERROR stage %d code %d: %s\n", static_cast<int>(listing.Stage), listing.ErrorCode,
                listing.ErrorText.c_str());
    return 1;
  }
  return 0;
}
