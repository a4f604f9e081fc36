/*
 * Runs the platform's computer-directory listing against a Python script that serves an LDAPS
 * search on loopback in which every page is empty but asks for another. The tests check that a
 * cancel request, the page cap and the run-time cap each end that search quickly. SetUp starts the
 * script for each test and reads its first output line to learn the port and CA file. It fills the
 * shared Connection, which List uses and the tests adjust. TearDown closes the script's input so
 * it exits, and kills it if it has not finished within three seconds.
 */
#include "platform/DirectoryLookup.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// The directory of scripts/endless_directory.py: LDAPS on loopback, every
// page empty with a cookie for the next one, for 20 s.
class EndlessDirectory : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Each wait below is an ASSERT, so a script that fails to start or never prints stops the test
    // before Connection is used.
    ASSERT_TRUE(FWork.isValid());
    FServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FServer.start(u"python3"_s, {QStringLiteral(PP_SOURCE_DIR "/tests/platform/scripts/endless_directory.py"),
                                 FWork.path(), u"--lifetime"_s, u"20"_s});
    ASSERT_TRUE(FServer.waitForStarted(5000));
    ASSERT_TRUE(FServer.waitForReadyRead(10000));
    const QList<QByteArray> words = FServer.readLine().trimmed().split(' ');
    ASSERT_EQ(words.size(), 4) << "the stand-in directory did not start";
    Connection.Server = "127.0.0.1:" + words[1].toStdString();
    Connection.UseTls = true;
    Connection.CACertFile = words[3].toStdString();
    Connection.BindUser = "CN=reader,DC=endless,DC=test";
    Connection.BindPassword = "secret";
    Connection.TimeoutMs = 5000;
  }

  void TearDown() override
  {
    // Its standard input closing ends it; killed by its own id otherwise.
    FServer.closeWriteChannel();
    if (!FServer.waitForFinished(3000)) {
      FServer.kill();
      FServer.waitForFinished(3000);
    }
  }

  platform::TDirectoryListing List(const std::function<bool()> &ACancelled)
  {
    // Every computer is accepted, so only ACancelled and the connection's caps can end the
    // listing.
    return platform::CreateComputerDirectory()->ListComputers(
      Connection, [](const platform::TDirectoryComputer &) { return true; }, ACancelled);
  }

  platform::TDirectoryConnection Connection;

private:
  QTemporaryDir FWork;
  QProcess FServer;
};

} // namespace

TEST_F(EndlessDirectory, CancellingStopsBetweenPages)
{
  // No entry ever arrives, so only the per-page check can see the request.
  QElapsedTimer timer;
  timer.start();
  // The callback turns true after 300 ms; finishing under 3000 ms, far below the script's 20 s
  // lifetime, shows the check runs between pages, and Pages above 0 shows some pages were fetched
  // first.
  const auto listing = List([&timer] { return timer.elapsed() > 300; });
  EXPECT_LT(timer.elapsed(), 3000);
  EXPECT_TRUE(listing.Stopped);
  EXPECT_GT(listing.Pages, 0);
  EXPECT_EQ(listing.NamingContext, "DC=endless,DC=test");
}

TEST_F(EndlessDirectory, PagesAndRunTimeAreCapped)
{
  struct TCase
  {
    const char *What;
    int MaxPages;
    int MaxRunMs;
  };
  // The first case leaves only the page cap able to end the run (60 s of run time); the second
  // leaves only the 700 ms run-time cap, since no run reaches a million pages in that time.
  const TCase cases[] = {
    {"page count", 200, 60000},
    {"run time", 1000000, 700},
  };
  for (const TCase &item : cases) {
    Connection.MaxPages = item.MaxPages;
    Connection.MaxRunMs = item.MaxRunMs;
    QElapsedTimer timer;
    timer.start();
    const auto listing = List([] { return false; });
    EXPECT_LT(timer.elapsed(), 4000) << item.What;
    EXPECT_FALSE(listing.Ok) << item.What;
    // The cancel callback never fires, so Stopped stays false; the caps report a failure at the
    // search stage with "stopped" in the text instead.
    EXPECT_FALSE(listing.Stopped) << item.What;
    EXPECT_EQ(listing.Stage, platform::TDirectoryStage::dsSearch) << item.What;
    EXPECT_NE(listing.ErrorText.find("stopped"), std::string::npos) << item.What << ": " << listing.ErrorText;
    EXPECT_LE(listing.Pages, item.MaxPages) << item.What;
  }
}
