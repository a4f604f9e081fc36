#include "delivery/SendMessageCommands.h"
#include "delivery/SendMessageService.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// An editor the test fills in; it counts what the commands ask of it.
class TFakeEditor : public IMessageEditor
{
public:
  TMessageEditorState State;
  QStringList Names;
  int Cleared = 0;
  int Prepared = 0;

  TMessageEditorState EditorState() const override { return State; }
  QStringList Recipients() const override { return Names; }
  QString RecipientsText() const override { return Names.join(u", "_s); }
  void ClearMessage() override { ++Cleared; }
  void PrepareSend() override { ++Prepared; }
};

// Delivers to every name but "bad" after a short while.
TSendMessageBackend Backend()
{
  TSendMessageBackend b;
  b.ResolveHostToIP = [](const QString &) { return u"127.0.0.1"_s; };
  b.IsHostReachable = [](const QString &, int) { return true; };
  b.IsPortOpen = [](const QString &, int, int) { return true; };
  b.SendMessageToServer = [](const TSendMessageJob &AJob, const QString &) {
    QThread::msleep(50);
    if (AJob.ComputerName == u"bad"_s)
      throw std::runtime_error("No active sessions");
  };
  return b;
}

struct TFixture
{
  QWidget Window;
  TSendMessageController Controller{Backend()};
  TSendMessageService Service{Controller};
  TFakeEditor Editor;
  TSendMessageCommands *Commands = new TSendMessageCommands(Service, Editor, &Window);
};

} // namespace

// What the editor holds decides what can be done with it.
TEST(SendMessageCommands, EnablingFollowsTextTitleAndRecipients)
{
  struct TCase
  {
    const char *Name;
    QString Title;
    QString Text;
    QStringList Names;
    bool Send, Preview, New;
  };
  const TCase cases[] = {
    {"empty", {}, {}, {}, false, false, false},
    {"title only", u"T"_s, {}, {u"PC1"_s}, false, false, true},
    {"text, nobody ticked", {}, u"Hi"_s, {}, false, true, true},
    {"text and recipients", {}, u"Hi"_s, {u"PC1"_s}, true, true, true},
  };
  TFixture f;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    f.Editor.State.Title = c.Title;
    f.Editor.State.Text = c.Text;
    f.Editor.Names = c.Names;
    f.Commands->UpdateActions();
    EXPECT_EQ(f.Commands->actMessageSend->isEnabled(), c.Send);
    EXPECT_EQ(f.Commands->actMessagePreview->isEnabled(), c.Preview);
    EXPECT_EQ(f.Commands->actNewMessage->isEnabled(), c.New);
    EXPECT_FALSE(f.Commands->actStop->isEnabled());
  }
}

// Send prepares the editor's options first, goes through the service, and
// Stop is enabled exactly while that send runs; the counters are its own.
TEST(SendMessageCommands, SendRunsThroughTheServiceAndStopFollowsIt)
{
  TFixture f;
  f.Editor.State.Text = u"Hi"_s;
  f.Editor.Names = {u"PC1"_s, u"bad"_s, u"PC2"_s};
  int preparedWhenStarted = -1;
  QObject::connect(&f.Service, &TSendMessageService::Started, &f.Window,
                   [&] { preparedWhenStarted = f.Editor.Prepared; });
  f.Commands->UpdateActions();
  f.Commands->actMessageSend->trigger();
  EXPECT_EQ(preparedWhenStarted, 1);
  EXPECT_TRUE(f.Commands->IsSending());
  EXPECT_TRUE(f.Commands->actStop->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return !f.Commands->IsSending(); }));
  EXPECT_FALSE(f.Commands->actStop->isEnabled());
  EXPECT_EQ(f.Commands->SentSuccessCount(), 2);
  EXPECT_EQ(f.Commands->SentFailedCount(), 1);

  // Nobody to send to: nothing starts, nothing is prepared.
  f.Editor.Names.clear();
  f.Commands->actMessageSend->trigger();
  EXPECT_FALSE(f.Commands->IsSending());
  EXPECT_EQ(f.Editor.Prepared, 1);
}
