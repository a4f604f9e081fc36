#include "appearance/AppearanceManager.h"
#include "appearance/AppearanceSettingsPage.h"

#include "fakes/MemorySettingsStorage.h"
#include "platform/SystemTheme.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

#include <memory>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A 16-pixel glyph: a cross in AColour on a transparent ground.
QPixmap Glyph(const QColor &AColour)
{
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.fillRect(7, 1, 2, 14, AColour);
  painter.fillRect(1, 7, 14, 2, AColour);
  return pixmap;
}

// The colour of the glyph's centre as the icon draws it now.
QColor Centre(const QIcon &AIcon) { return AIcon.pixmap(16, 16).toImage().pixelColor(8, 8); }

class AppearanceTest : public ::testing::Test
{
protected:
  void TearDown() override { TAppearanceOptionsManager::GetInstance().ApplyOptions(TAppearanceOptions()); }
};

} // namespace

// The mode is kept as two switches: automatic wins over dark, and setting a
// mode writes both so that it reads back the same.
TEST_F(AppearanceTest, ModeFromTheTwoSwitchesAndBack)
{
  const struct
  {
    bool Auto, Dark;
    TAppearanceMode Mode;
  } cases[] = {{true, false, amAutomatic}, {true, true, amAutomatic}, {false, true, amDark}, {false, false, amLight}};
  for (const auto &c : cases) {
    TAppearanceOptions options;
    options.AutoMode = c.Auto;
    options.DarkMode = c.Dark;
    EXPECT_EQ(options.Mode(), c.Mode) << c.Auto << c.Dark;
  }
  for (TAppearanceMode mode : {amAutomatic, amDark, amLight}) {
    TAppearanceOptions options;
    options.SetMode(mode);
    TMemorySettingsStorage storage;
    options.SaveToStorage(storage);
    EXPECT_EQ(storage.ReadBool(u"Defaults"_s, u"DefaultAutoMode"_s, false), mode == amAutomatic);
    EXPECT_EQ(storage.ReadBool(u"Defaults"_s, u"DefaultDarkMode"_s, false), mode == amDark);
    TAppearanceOptions read;
    read.LoadFromStorage(storage);
    EXPECT_EQ(read.Mode(), mode);
  }
  EXPECT_FALSE(AppearanceIsDark(amAutomatic, false));
  EXPECT_TRUE(AppearanceIsDark(amAutomatic, true));
  EXPECT_TRUE(AppearanceIsDark(amDark, false));
  EXPECT_FALSE(AppearanceIsDark(amLight, true));
}

// A theme name the program does not know is drawn as the first of its list
// but written back as it was stored.
TEST_F(AppearanceTest, UnknownThemeNameIsKeptButDrawnAsTheFirst)
{
  TMemorySettingsStorage storage;
  storage.WriteString(u"Defaults"_s, u"DefaultDarkStyle"_s, u"Midnight Blue"_s);
  TAppearanceOptions options;
  options.LoadFromStorage(storage);
  EXPECT_EQ(options.EffectiveDarkTheme(), TAppearanceOptions::DarkThemes().first());
  EXPECT_EQ(options.EffectiveLightTheme(), TAppearanceOptions::DefaultLightTheme());
  TMemorySettingsStorage saved;
  options.SaveToStorage(saved);
  EXPECT_EQ(saved.ReadString(u"Defaults"_s, u"DefaultDarkStyle"_s, QString()), u"Midnight Blue"_s);
}

TEST_F(AppearanceTest, DarkGlyphsAreToldFromColouredIcons)
{
  EXPECT_TRUE(IsDarkGlyph(Glyph(Qt::black).toImage()));
  EXPECT_TRUE(IsDarkGlyph(Glyph(QColor(0x40, 0x40, 0x48)).toImage()));
  EXPECT_FALSE(IsDarkGlyph(Glyph(QColor(0x20, 0x60, 0xb0)).toImage())); // blue
  EXPECT_FALSE(IsDarkGlyph(Glyph(QColor(0xf0, 0xf0, 0xf0)).toImage())); // already light
  QPixmap empty(16, 16);
  empty.fill(Qt::transparent);
  EXPECT_FALSE(IsDarkGlyph(empty.toImage()));
}

// The fault this guards: a black outline icon on the dark theme's dark
// ground cannot be seen. The same icon object follows a theme switch.
TEST_F(AppearanceTest, DarkGlyphFollowsTheThemeAndColouredIconsStay)
{
  TAppearanceManager manager(nullptr);
  const QIcon glyph = LegibleIcon(QIcon(Glyph(Qt::black)));
  const QIcon blue = LegibleIcon(QIcon(Glyph(QColor(0x20, 0x60, 0xb0))));

  manager.SetMode(amDark);
  ASSERT_TRUE(TAppearanceManager::IsDark());
  EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 80);
  EXPECT_GT(Centre(glyph).lightness(), 180) << "a dark glyph is drawn in the light text colour";
  EXPECT_EQ(Centre(glyph).alpha(), 200);
  EXPECT_EQ(Centre(blue), QColor(0x20, 0x60, 0xb0));

  manager.SetMode(amLight);
  EXPECT_FALSE(TAppearanceManager::IsDark());
  EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 180);
  EXPECT_LT(Centre(glyph).lightness(), 80);
  EXPECT_EQ(Centre(blue), QColor(0x20, 0x60, 0xb0));
}

// Every standard icon a window asks its style for comes out legible: the
// plain style's dark glyphs (Exit, the clear buttons, the tool bar's
// overflow arrow) would vanish on the dark ground.
TEST_F(AppearanceTest, StandardIconsOfTheStyleAreLegible)
{
  TAppearanceManager manager(nullptr);
  manager.SetMode(amDark);
  std::unique_ptr<QStyle> plain(QStyleFactory::create(u"Fusion"_s));
  for (QStyle::StandardPixmap icon : {QStyle::SP_DialogCloseButton, QStyle::SP_LineEditClearButton,
                                      QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_MediaPlay}) {
    ASSERT_TRUE(IsDarkGlyph(plain->standardIcon(icon).pixmap(16, 16).toImage())) << int(icon);
    const QImage image = QApplication::style()->standardIcon(icon).pixmap(16, 16).toImage();
    EXPECT_FALSE(IsDarkGlyph(image)) << "icon " << int(icon) << " would vanish";
  }
}

// The menu and the options agree whichever side changes them: the menu
// stores the mode, the preferences' apply switches the theme and the menu.
TEST_F(AppearanceTest, MenuAndOptionsStayInStep)
{
  TAppearanceManager manager(nullptr);
  QMenu menu;
  manager.FillMenu(menu);
  ASSERT_EQ(menu.actions().size(), 4); // automatic, separator, light, dark
  EXPECT_TRUE(manager.actAppearanceAutomatic->isChecked());

  manager.actAppearanceDark->trigger();
  EXPECT_EQ(TAppearanceOptionsManager::GetInstance().GetOptions().Mode(), amDark);
  EXPECT_TRUE(TAppearanceManager::IsDark());

  TAppearanceOptions options = TAppearanceOptionsManager::GetInstance().GetOptions();
  options.SetMode(amLight);
  TAppearanceOptionsManager::GetInstance().ApplyOptions(options);
  EXPECT_TRUE(manager.actAppearanceLight->isChecked());
  EXPECT_FALSE(manager.actAppearanceDark->isChecked());
  EXPECT_FALSE(TAppearanceManager::IsDark());
}

// The preferences page switches the theme as the menu does, and a stored
// theme name the program does not know survives unless the user picks another.
TEST_F(AppearanceTest, SettingsPageAppliesTheModeAndKeepsUnknownThemeNames)
{
  TAppearanceManager manager(nullptr);
  TAppearanceOptions stored;
  stored.SetMode(amLight);
  stored.LightStyle = u"Old Paper"_s;
  TAppearanceOptionsManager::GetInstance().ApplyOptions(stored);
  TAppearanceSettingsPage page;
  std::unique_ptr<QWidget> widget(page.CreateWidget(nullptr));
  auto *dark = widget->findChild<QRadioButton *>(u"rbAppearance%1"_s.arg(int(amDark)));
  ASSERT_NE(dark, nullptr);
  dark->setChecked(true);
  QString error;
  ASSERT_TRUE(page.Validate(error));
  page.Apply();
  const TAppearanceOptions applied = TAppearanceOptionsManager::GetInstance().GetOptions();
  EXPECT_EQ(applied.Mode(), amDark);
  EXPECT_EQ(applied.LightStyle, u"Old Paper"_s);
  EXPECT_TRUE(TAppearanceManager::IsDark());
  EXPECT_TRUE(TSettingsPageRegistry::GetInstance().Ids().contains(u"Appearance"_s));
}

// Following the system: the system's own setting where it gives one.
TEST_F(AppearanceTest, AutomaticFollowsTheSystemSetting)
{
  const QByteArray saved = qgetenv("GTK_THEME");
  TAppearanceManager manager(nullptr);
  qputenv("GTK_THEME", "Adwaita:dark");
  ASSERT_EQ(platform::SystemColorScheme(), platform::TSystemColorScheme::Dark);
  manager.SetMode(amAutomatic);
  EXPECT_TRUE(TAppearanceManager::IsDark());
  qputenv("GTK_THEME", "Adwaita");
  EXPECT_EQ(platform::SystemColorScheme(), platform::TSystemColorScheme::Light);
  TAppearanceManager::ApplyTheme(TAppearanceOptionsManager::GetInstance().GetOptions());
  EXPECT_FALSE(TAppearanceManager::IsDark());
  if (saved.isNull())
    qunsetenv("GTK_THEME");
  else
    qputenv("GTK_THEME", saved);
}

namespace {

double Luminance(const QColor &AColour)
{
  auto channel = [](double AValue) {
    return AValue <= 0.03928 ? AValue / 12.92 : std::pow((AValue + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(AColour.redF()) + 0.7152 * channel(AColour.greenF()) + 0.0722 * channel(AColour.blueF());
}

// The strongest contrast of any pixel of ARect in AImage against AGround.
double BestContrast(const QImage &AImage, const QRect &ARect, const QColor &AGround)
{
  const double ground = Luminance(AGround);
  double best = 1;
  for (int y = ARect.top(); y <= ARect.bottom(); ++y)
    for (int x = ARect.left(); x <= ARect.right(); ++x) {
      const double pixel = Luminance(AImage.pixelColor(x, y));
      best = std::max(best, (std::max(pixel, ground) + 0.05) / (std::min(pixel, ground) + 0.05));
    }
  return best;
}

} // namespace

// In both themes an unticked check box and radio button (on a window and in
// a list) and a keyboard focus frame stand out at least 3:1 from what is
// behind them, measured on the drawn pixels.
TEST_F(AppearanceTest, ControlsKeepThreeToOneContrastInBothThemes)
{
  TAppearanceManager manager(nullptr);
  for (const TAppearanceMode mode : {amLight, amDark}) {
    manager.SetMode(mode);
    QApplication::processEvents();
    const QPalette palette = QApplication::palette();
    QStyle *style = QApplication::style();
    const struct
    {
      const char *Name;
      QStyle::PrimitiveElement Element;
      QPalette::ColorRole Ground;
      QStyle::State State;
    } cases[] = {
      {"check box", QStyle::PE_IndicatorCheckBox, QPalette::Window, QStyle::State_Off | QStyle::State_Enabled},
      {"radio button", QStyle::PE_IndicatorRadioButton, QPalette::Window, QStyle::State_Off | QStyle::State_Enabled},
      {"list check box", QStyle::PE_IndicatorItemViewItemCheck, QPalette::Base,
       QStyle::State_Off | QStyle::State_Enabled},
      {"focus frame", QStyle::PE_FrameFocusRect, QPalette::Window,
       QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange | QStyle::State_Enabled},
      {"focus frame in a list", QStyle::PE_FrameFocusRect, QPalette::Base,
       QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange | QStyle::State_Enabled},
    };
    for (const auto &c : cases) {
      QImage image(40, 30, QImage::Format_ARGB32);
      const QColor ground = palette.color(c.Ground);
      image.fill(ground);
      QStyleOptionButton button;
      QStyleOptionViewItem item;
      QStyleOptionFocusRect focus;
      focus.backgroundColor = ground;
      QStyleOption *option = c.Element == QStyle::PE_FrameFocusRect               ? static_cast<QStyleOption *>(&focus)
                             : c.Element == QStyle::PE_IndicatorItemViewItemCheck ? static_cast<QStyleOption *>(&item)
                                                                                  : &button;
      option->palette = palette;
      option->state = c.State;
      option->rect = c.Element == QStyle::PE_FrameFocusRect ? QRect(4, 4, 30, 20) : QRect(10, 7, 16, 16);
      {
        QPainter painter(&image);
        style->drawPrimitive(c.Element, option, &painter);
      }
      EXPECT_GE(BestContrast(image, image.rect(), ground), 3.0) << c.Name << (mode == amDark ? " dark" : " light");
    }
  }
}
