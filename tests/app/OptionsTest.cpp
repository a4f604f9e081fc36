/*
 * Tests the option groups against an in-memory storage and an invented two-monitor layout. They
 * check that an empty storage gives the defaults, that every key round-trips under its stored
 * name, and that out-of-range numbers are clamped or reset on load. They check that option
 * managers are per-type singletons that normalize and notify on apply. They also check that window
 * placement is loaded, fitted to a work area on restore and captured back. TTwoScreens decides
 * which monitor a rectangle belongs to, and the restore expectations depend on that choice.
 */
#include "app/PigeonpostFormOptions.h"
#include "common/CommonWindowOptions.h"

#include "fakes/MemorySettingsStorage.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Two monitors side by side: 1920x1080 (task bar 40 px) and 1280x1024 on its right.
class TTwoScreens : public IScreenGeometry
{
public:
  // The screen size used to centre a window that has no stored position: the left monitor.
  QSize ScreenSize() const override { return QSize(1920, 1080); }
  // The monitor with the largest overlap, or else the one closest to the rectangle.
  QRect WorkAreaNearest(const QRect &ARect) const override
  {
    // The left work area stops 40 px short of 1080 for the task bar. The right one starts at x =
    // 1920 and has none.
    const QRect areas[] = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
    auto overlap = [&](const QRect &AArea) {
      const QRect common = AArea.intersected(ARect);
      return qint64(common.width()) * common.height();
    };
    // The gap along each axis is zero where the rectangles overlap on that axis, and the squared
    // distance is enough to compare. For a rectangle from x = 3300 to 4099, dx is 3300 - 1919 =
    // 1381 to the left area and 3300 - 3199 = 101 to the right. The subtraction is done in 64 bits
    // because coordinates near the int limits would overflow it in int.
    auto distance = [&](const QRect &AArea) {
      const qint64 dx =
        std::max<qint64>({0, qint64(AArea.left()) - ARect.right(), qint64(ARect.left()) - AArea.right()});
      const qint64 dy =
        std::max<qint64>({0, qint64(AArea.top()) - ARect.bottom(), qint64(ARect.top()) - AArea.bottom()});
      return dx * dx + dy * dy;
    };
    // Equal overlaps, including none at all, fall through to the distance, and a tie in distance
    // picks the left monitor.
    if (overlap(areas[0]) != overlap(areas[1]))
      return overlap(areas[0]) > overlap(areas[1]) ? areas[0] : areas[1];
    return distance(areas[0]) <= distance(areas[1]) ? areas[0] : areas[1];
  }
  // Where a rectangle that no screen shows is centred, as the restore cases expect.
  QRect PrimaryWorkArea() const override { return QRect(0, 0, 1920, 1040); }
};
} // namespace

// Found by argument-dependent lookup, so it lives beside QRect in the global namespace.
static void PrintTo(const QRect &ARect, std::ostream *AStream)
{
  *AStream << ARect.x() << "," << ARect.y() << " " << ARect.width() << "x" << ARect.height();
}

namespace {} // namespace

TEST(Options, DefaultsFromAnEmptyStorage)
{
  TMemorySettingsStorage empty;
  TGeneralOptions general;
  // MaxThreads, and Title below, start away from their defaults, so the equality checks prove that
  // the load overwrote them.
  general.MaxThreads = 77;
  general.LoadFromStorage(empty);
  EXPECT_EQ(general, TGeneralOptions());
  EXPECT_FALSE(general.DontShowAskWizardIfEmpty);
  EXPECT_EQ(general.TCPPort, 139);
  EXPECT_EQ(general.Timeout, 300);
  EXPECT_EQ(general.CheckState, cstPing);
  EXPECT_EQ(general.MaxThreads, 10);

  TLayoutOptions layout;
  layout.LoadFromStorage(empty);
  EXPECT_EQ(layout.ComputerListWidth, 200);
  EXPECT_EQ(layout.MessagePanelHeight, 200);

  TMessageDefaults message;
  message.Title = u"x"_s;
  message.LoadFromStorage(empty);
  EXPECT_EQ(message, TMessageDefaults());
  EXPECT_TRUE(message.Title.isEmpty() && message.Text.isEmpty());
  EXPECT_EQ(message.Timeout, 10);
  EXPECT_EQ(message.TimeoutType, 1);
  EXPECT_FALSE(message.TimeoutEnabled);
  EXPECT_EQ(message.MessageType, 0);
  EXPECT_EQ(message.Scope, 0);

  TWindowOptions window;
  // With nothing stored, the 1280x720 window is centred on the 1920x1080 screen size, giving left
  // 320 and top 180.
  window.LoadFromStorage(empty, 0, TTwoScreens());
  EXPECT_EQ(window.Width, 1280);
  EXPECT_EQ(window.Height, 720);
  EXPECT_EQ(window.Left, 320);
  EXPECT_EQ(window.Top, 180);
  EXPECT_EQ(window.State, 0);
}

// Every key of the groups round-trips through a storage under its own name.
TEST(Options, SaveAndLoadEveryKey)
{
  TMemorySettingsStorage storage;
  const TGeneralOptions general{true, 445, 1500, cstTCPConnect, 42};
  const TLayoutOptions layout{321, 123};
  const TMessageDefaults message{u"Title %d"_s, u"line 1\r\nline 2"_s, 30, 2, true, 3, 2};
  general.SaveToStorage(storage);
  layout.SaveToStorage(storage);
  message.SaveToStorage(storage);
  // The expected list follows the save order: general, then layout, then message.
  EXPECT_EQ(storage.ReadSectionKeys(u"Defaults"_s),
            (QStringList{u"DontShowAskWizardIfEmpty"_s, u"DefaultTCPPort"_s, u"DefaultTimeout"_s,
                         u"DefaultCheckState"_s, u"iMaxThreads"_s, u"iComputerListWidth"_s, u"ipnlMessageHeight"_s,
                         u"DefaultMessageTitle"_s, u"DefaultMessageText"_s, u"MessageTimeout"_s,
                         u"MessageTimeoutType"_s, u"MessageTimeoutEnabled"_s, u"MessageType"_s, u"MessageScope"_s}));
  // The CR LF in the text is stored as "{ENTER}", and the comparison of message2 below shows the
  // load turns it back.
  EXPECT_EQ(storage.ReadString(u"Defaults"_s, u"DefaultMessageText"_s, QString()), u"line 1{ENTER}line 2"_s);

  TGeneralOptions general2;
  TLayoutOptions layout2;
  TMessageDefaults message2;
  general2.LoadFromStorage(storage);
  layout2.LoadFromStorage(storage);
  message2.LoadFromStorage(storage);
  // Whole-struct equality needs every field to match, so a key saved under one name and read under
  // another fails here.
  EXPECT_EQ(general2, general);
  EXPECT_EQ(layout2, layout);
  EXPECT_EQ(message2, message);
}

// Out-of-range values: clamped to the nearest bound, or back to the default /
// zero where the value is an ordinal.
TEST(Options, OutOfRangeValuesAreNormalizedOnLoad)
{
  // Numbers clamp to their nearest bound: port 1..65535, timeout 1..10000, threads 1..100, width
  // from 0, height up to 5000, message timeout 1..60. Ordinals outside their members return to
  // cstPing for the check state and to 0 for the others. Text that is not a number, such as
  // "port", gives the default.
  const struct
  {
    QString Key;
    QString Stored;
    int Expected;
  } cases[] = {
    {u"DefaultTCPPort"_s, u"0"_s, 1},
    {u"DefaultTCPPort"_s, u"70000"_s, 65535},
    {u"DefaultTimeout"_s, u"20000"_s, 10000},
    {u"DefaultTimeout"_s, u"-3"_s, 1},
    {u"iMaxThreads"_s, u"500"_s, 100},
    {u"iMaxThreads"_s, u"0"_s, 1},
    {u"DefaultCheckState"_s, u"7"_s, cstPing},
    {u"DefaultCheckState"_s, u"-1"_s, cstPing},
    {u"DefaultCheckState"_s, u"0"_s, cstNone},
    {u"DefaultTCPPort"_s, u"port"_s, 139},
    {u"DefaultCheckState"_s, u"258"_s, cstPing}, // not taken as 2 once narrowed to a byte
    {u"iComputerListWidth"_s, u"-10"_s, 0},
    {u"ipnlMessageHeight"_s, u"9000"_s, 5000},
    {u"MessageTimeout"_s, u"90"_s, 60},
    {u"MessageTimeout"_s, u"0"_s, 1},
    {u"MessageTimeoutType"_s, u"5"_s, 0},
    {u"MessageTimeoutType"_s, u"-1"_s, 0},
    {u"MessageType"_s, u"4"_s, 0},
    {u"MessageType"_s, u"3"_s, 3},
    {u"MessageScope"_s, u"9"_s, 0},
  };
  for (const auto &c : cases) {
    // A fresh storage per case holds only one key, so every other field keeps its default and only
    // the named one is checked.
    TMemorySettingsStorage storage;
    storage.WriteString(u"Defaults"_s, c.Key, c.Stored);
    TGeneralOptions general;
    TLayoutOptions layout;
    TMessageDefaults message;
    general.LoadFromStorage(storage);
    layout.LoadFromStorage(storage);
    message.LoadFromStorage(storage);
    // Ties each stored key to the field it loads into, so one loop can cover keys of three groups.
    const std::map<QString, int> loaded = {
      {u"DefaultTCPPort"_s, general.TCPPort},
      {u"DefaultTimeout"_s, general.Timeout},
      {u"iMaxThreads"_s, general.MaxThreads},
      {u"DefaultCheckState"_s, general.CheckState},
      {u"iComputerListWidth"_s, layout.ComputerListWidth},
      {u"ipnlMessageHeight"_s, layout.MessagePanelHeight},
      {u"MessageTimeout"_s, message.Timeout},
      {u"MessageTimeoutType"_s, message.TimeoutType},
      {u"MessageType"_s, message.MessageType},
      {u"MessageScope"_s, message.Scope},
    };
    // at() throws for a key with no entry, so each key added to the cases needs one in the map.
    EXPECT_EQ(loaded.at(c.Key), c.Expected) << c.Key.toStdString() << "=" << c.Stored.toStdString();
  }
}

TEST(OptionsManager, GetAndApply)
{
  // Released first, so an instance left by another test in the process cannot carry other options
  // in.
  TGeneralOptionsManager::ReleaseInstance();
  TGeneralOptionsManager &manager = TGeneralOptionsManager::GetInstance();
  EXPECT_EQ(manager.GetOptions(), TGeneralOptions());

  // The handler runs after the lock is released: it may read the options again.
  int notified = 0;
  TGeneralOptions seen;
  manager.SetOnApplied([&](const TGeneralOptions &AOptions) {
    ++notified;
    seen = TGeneralOptionsManager::GetInstance().GetOptions();
    EXPECT_EQ(AOptions, seen);
  });
  // Applying normalizes too: port 0, 1000 threads and the ordinal 9 come back as 1, 100 and
  // cstPing. The handler sees those normalized values both in its argument and through GetOptions.
  TGeneralOptions changed;
  changed.TCPPort = 0;
  changed.MaxThreads = 1000;
  changed.CheckState = static_cast<TCheckStateType>(9);
  manager.ApplyOptions(changed);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(seen.TCPPort, 1);
  EXPECT_EQ(seen.MaxThreads, 100);
  EXPECT_EQ(seen.CheckState, cstPing);

  TMemorySettingsStorage storage;
  manager.SaveToStorage(storage);
  EXPECT_EQ(storage.ReadInteger(u"Defaults"_s, u"iMaxThreads"_s, 0), 100);
  // The save above wrote the normalized 100. A stored timeout of 50000 is clamped to 10000 when it
  // is loaded through the manager as well.
  storage.WriteInteger(u"Defaults"_s, u"DefaultTimeout"_s, 50000);
  manager.LoadFromStorage(storage);
  EXPECT_EQ(manager.GetOptions().Timeout, 10000);

  // A new instance after release starts from the defaults again.
  TGeneralOptionsManager::ReleaseInstance();
  EXPECT_EQ(TGeneralOptionsManager::GetInstance().GetOptions(), TGeneralOptions());
  // Released again, so later tests start without this instance.
  TGeneralOptionsManager::ReleaseInstance();
}

TEST(OptionsManager, OneInstancePerTypeAcrossThreads)
{
  // Eight threads ask for the instance at once. All must get the same address, and another manager
  // type must have its own.
  std::vector<void *> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &TMessageDefaultsManager::GetInstance(); });
  for (auto &thread : threads)
    thread.join();
  for (void *instance : seen)
    EXPECT_EQ(instance, seen.front());
  EXPECT_NE(static_cast<void *>(&TLayoutOptionsManager::GetInstance()), seen.front());
  TMessageDefaultsManager::ReleaseInstance();
  TLayoutOptionsManager::ReleaseInstance();
}

TEST(WindowOptions, Load)
{
  const TTwoScreens screens;
  // With only Top stored, Left is centred with the stored width: (1920-800)/2 = 560. Left -1500 is
  // kept as loaded. A width of -5 or a height of 0 falls back to 1280x720. The unreadable state
  // "x" gives the passed default 2. A top of -2147483648 is replaced by the centred (1080-720)/2 =
  // 180.
  const struct
  {
    std::map<QString, QString> Stored;
    int DefaultState;
    TWindowOptions Expected; // Top, Left, Width, Height, State
  } cases[] = {
    {{{u"MainWindowTop"_s, u"10"_s},
      {u"MainWindowLeft"_s, u"20"_s},
      {u"MainWindowWidth"_s, u"800"_s},
      {u"MainWindowHeight"_s, u"600"_s},
      {u"MainWindowState"_s, u"2"_s}},
     0,
     {10, 20, 800, 600, 2}},
    // Only the missing axis is centred.
    {{{u"MainWindowTop"_s, u"10"_s}, {u"MainWindowWidth"_s, u"800"_s}, {u"MainWindowHeight"_s, u"600"_s}},
     0,
     {10, 560, 800, 600, 0}},
    {{{u"MainWindowLeft"_s, u"-1500"_s}}, 0, {180, -1500, 1280, 720, 0}},
    {{{u"MainWindowState"_s, u"1"_s}}, 0, {180, 320, 1280, 720, 0}}, // minimized loads as normal
    {{{u"MainWindowState"_s, u"x"_s}}, 2, {180, 320, 1280, 720, 2}},
    {{}, 2, {180, 320, 1280, 720, 2}},
    {{{u"MainWindowWidth"_s, u"-5"_s}, {u"MainWindowHeight"_s, u"0"_s}}, 0, {180, 320, 1280, 720, 0}},
    {{{u"MainWindowTop"_s, u"-2147483648"_s}}, 0, {180, 320, 1280, 720, 0}},
  };
  for (const auto &c : cases) {
    TMemorySettingsStorage storage;
    // The values go in as text, the way a file holds them, so parsing is part of what is checked.
    for (const auto &[key, value] : c.Stored)
      storage.WriteString(u"Window"_s, key, value);
    TWindowOptions options;
    options.LoadFromStorage(storage, c.DefaultState, screens);
    EXPECT_EQ(options, c.Expected) << options.Top << "," << options.Left << "," << options.Width << ","
                                   << options.Height << "," << options.State;
  }
}

TEST(WindowOptions, RestoreFitsIntoTheNearestWorkAreaOrCentresWhatNoScreenShows)
{
  const TTwoScreens screens;
  // The options list Top before Left, while QRect takes x first: {100, 200, ...} is placed at x
  // 200, y 100. At 144 dpi the sizes grow by 144/96 = 1.5, so 800x600 becomes 1200x900 while the
  // position stays.
  const struct
  {
    TWindowOptions Options;
    int Dpi;
    QRect Expected;
  } cases[] = {
    {{100, 200, 800, 600, 0}, 96, QRect(200, 100, 800, 600)},
    {{100, 200, 800, 600, 0}, 144, QRect(200, 100, 1200, 900)}, // scaled to 150 %
    // Stored for a monitor that is gone: no screen shows any of it, so it
    // is centred on the primary screen.
    {{900, 5000, 800, 600, 0}, 96, QRect(560, 220, 800, 600)},
    {{-5000, -9000, 4000, 3000, 0}, 96, QRect(0, 0, 1920, 1040)},
    // Partly shown: moved into the work area that shows most of it.
    {{-400, -300, 800, 600, 0}, 96, QRect(0, 0, 800, 600)},
    {{100, 3000, 800, 600, 0}, 96, QRect(2400, 100, 800, 600)},
    // Larger than the work area: limited to it.
    {{0, 0, 4000, 3000, 0}, 96, QRect(0, 0, 1920, 1040)},
    {{1000, 1000, 800, 600, 0}, 96, QRect(1000, 440, 800, 600)},
    {{2147483647, 2147483647, 2147483647, 2147483647, 0}, 192, QRect(0, 0, 1920, 1040)},
  };
  // Left 3000 overlaps only the right monitor (x 1920..3199), so the window moves left to 3199 -
  // 800 + 1 = 2400. Top 1000 runs below the 1040-high work area and moves up to 1040 - 600 = 440.
  // A window that no monitor shows is centred on the primary: (1920 - 800) / 2 = 560 and (1040 -
  // 600) / 2 = 220.
  for (const auto &c : cases)
    EXPECT_EQ(c.Options.RestoredRect(c.Dpi, screens), c.Expected)
      << c.Options.Left << "," << c.Options.Top << " @" << c.Dpi;
}

TEST(WindowOptions, CaptureAndSave)
{
  TWindowOptions options;
  // Capture scales the size back to 96 dpi, so 1500x900 at 144 dpi is stored as 1000x600. The
  // position is kept as top 60 and left 50.
  options.CaptureFrom({QRect(50, 60, 1500, 900), false, false, false, 144});
  EXPECT_EQ(options, (TWindowOptions{60, 50, 1000, 600, 0}));
  // With the first flag set the state becomes 2. Only the state is compared here.
  options.CaptureFrom({QRect(50, 60, 800, 600), true, false, false, 96});
  EXPECT_EQ(options.State, 2);
  // Closed while minimized from the maximized state: restored maximized next time.
  options.CaptureFrom({QRect(50, 60, 800, 600), false, true, true, 96});
  EXPECT_EQ(options.State, 2);
  options.CaptureFrom({QRect(50, 60, 800, 600), false, true, false, 96});
  // The same minimized capture without the last flag gives 0: a minimized window is stored as
  // normal.
  EXPECT_EQ(options.State, 0);

  TMemorySettingsStorage storage;
  // Top -7 and left 3000 come back unchanged, so neither the save nor the load fits the values to
  // a screen.
  const TWindowOptions saved{-7, 3000, 1024, 700, 2};
  SetMainWindowOptions(saved);
  SaveMainWindowOptions(storage);
  EXPECT_EQ(storage.ReadSectionKeys(u"Window"_s),
            (QStringList{u"MainWindowTop"_s, u"MainWindowLeft"_s, u"MainWindowWidth"_s, u"MainWindowHeight"_s,
                         u"MainWindowState"_s}));
  // Cleared in between, so the equality below proves that the load restored the values.
  SetMainWindowOptions(TWindowOptions());
  LoadMainWindowOptions(storage, 0, TTwoScreens());
  EXPECT_EQ(GetMainWindowOptions(), saved);
}
