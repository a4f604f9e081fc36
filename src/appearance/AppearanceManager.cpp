/*
 * Gives the program its look: a Fusion-based proxy style that outlines controls and tints dark
 * standard icons in the palette's text colour, plus a light palette, a dark palette, and a manager
 * that chooses between them. TAppearanceManager installs the style once and applies the theme from
 * the appearance options. Whenever those options are applied again, it switches the palette,
 * updates its three checkable menu actions and emits ThemeChanged. The chosen darkness lives in
 * the file-wide GDark, which IsDark reports. The platform's own palette is captured before the
 * first switch so that the system's lightness can still be judged from it later.
 */
#include "appearance/AppearanceManager.h"

#include "appearance/AppearanceSettingsPage.h"

#include "languages/LanguagesWindowTexts.h"
#include "platform/SystemTheme.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QRgb>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Caps the tint's alpha at 200 of 255, so a fully dark, opaque pixel becomes the text colour at
// about 78 percent coverage.
constexpr int GlyphOpacity = 200;

// Draws its icon, tinted when it is a dark glyph, in the colour of the
// application's palette at the time of drawing.
class TLegibleIconEngine : public QIconEngine
{
public:
  explicit TLegibleIconEngine(QIcon AIcon) : FIcon(std::move(AIcon)) {}

  void paint(QPainter *APainter, const QRect &ARect, QIcon::Mode AMode, QIcon::State AState) override
  {
    // Requests the pixmap in device pixels, so on a screen with ratio 2 a 16x16 rect asks for
    // 32x32. drawPixmap then fits it back into the rect.
    APainter->drawPixmap(ARect, pixmap(ARect.size() * APainter->device()->devicePixelRatio(), AMode, AState));
  }

  QPixmap pixmap(const QSize &ASize, QIcon::Mode AMode, QIcon::State AState) override
  {
    const QPixmap source = FIcon.pixmap(ASize, AMode, AState);
    if (source.isNull())
      return source;
    // The tint depends on the palette at drawing time, so the text colour is part of the cache
    // key. After a theme switch the keys differ, and no stale tint is returned.
    const QColor text = QApplication::palette().color(AMode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                                      QPalette::WindowText);
    const QString key = u"%1/%2/%3/%4"_s.arg(source.cacheKey()).arg(int(AMode)).arg(int(AState)).arg(text.rgba());
    if (const auto found = FCache.constFind(key); found != FCache.constEnd())
      return *found;
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPixmap result = source;
    if (IsDarkGlyph(image)) {
      // The glyph's darkness becomes the tint's coverage: dark strokes take
      // the text colour, light details inside them (the cross of a clear
      // button) stay open instead of filling up.
      QImage tinted(image.size(), QImage::Format_ARGB32);
      tinted.setDevicePixelRatio(image.devicePixelRatio());
      const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
      for (int y = 0; y < plain.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(plain.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(tinted.scanLine(y));
        for (int x = 0; x < plain.width(); ++x) {
          const int darkness = 255 - QColor::fromRgb(in[x]).lightness();
          // For example, an opaque black pixel gives 255 * 255 / 255 * 200 / 255 = 200. An opaque
          // pixel of lightness 200 gives darkness 55 and alpha 43, so pale inner details nearly
          // vanish.
          const int alpha = qAlpha(in[x]) * darkness / 255 * GlyphOpacity / 255;
          out[x] = qRgba(text.red(), text.green(), text.blue(), alpha);
        }
      }
      result = QPixmap::fromImage(tinted);
      // Keeps the tinted pixmap at the same logical size as the untinted source.
      result.setDevicePixelRatio(source.devicePixelRatio());
    }
    // The cache is emptied all at once when it holds more than 64 entries, which bounds the memory
    // each icon uses.
    if (FCache.size() > 64)
      FCache.clear();
    FCache.insert(key, result);
    return result;
  }

  QSize actualSize(const QSize &ASize, QIcon::Mode AMode, QIcon::State AState) override
  {
    return FIcon.actualSize(ASize, AMode, AState);
  }
  QList<QSize> availableSizes(QIcon::Mode AMode, QIcon::State AState) override
  {
    return FIcon.availableSizes(AMode, AState);
  }
  // A copy starts with an empty cache.
  QIconEngine *clone() const override { return new TLegibleIconEngine(FIcon); }
  QString key() const override { return u"PigeonpostLegibleIcon"_s; }

private:
  QIcon FIcon;
  QHash<QString, QPixmap> FCache;
};

QColor Mix(const QColor &AFrom, const QColor &ATowards, double AShare)
{
  // Blends each channel linearly: share 0 keeps AFrom and share 1 gives ATowards. Alpha is not
  // blended, so the result is always opaque.
  auto channel = [AShare](double A, double B) { return A + (B - A) * AShare; };
  return QColor::fromRgbF(float(channel(AFrom.redF(), ATowards.redF())),
                          float(channel(AFrom.greenF(), ATowards.greenF())),
                          float(channel(AFrom.blueF(), ATowards.blueF())));
}

// The program's style: Fusion (the same on every platform and able to draw
// both themes), with every standard icon made legible, and the edges of
// check boxes, radio buttons, fields, buttons and the focus frame drawn
// to stand out at least 3:1 from the window and from a list behind them
// (Fusion's own edges are a shade of the window colour).
class TAppearanceStyle : public QProxyStyle
{
public:
  TAppearanceStyle() : QProxyStyle(QStyleFactory::create(u"Fusion"_s)) { setObjectName(u"PigeonpostStyle"_s); }

  QIcon standardIcon(StandardPixmap AIcon, const QStyleOption *AOption, const QWidget *AWidget) const override
  {
    return LegibleIcon(QProxyStyle::standardIcon(AIcon, AOption, AWidget));
  }

  void drawPrimitive(PrimitiveElement AElement, const QStyleOption *AOption, QPainter *APainter,
                     const QWidget *AWidget) const override
  {
    const bool enabled = AOption->state & State_Enabled;
    switch (AElement) {
    case PE_FrameFocusRect:
      // Draws a focus rectangle only when focus arrived by keyboard. Focus set by a mouse click
      // draws nothing here.
      if (!(AOption->state & State_KeyboardFocusChange))
        return;
      Outline(APainter, AOption->rect, FocusColour(AOption->palette), false);
      return;
    case PE_Frame:
      // The frames of lists and text boxes; others (tool tips, panels) as they are.
      QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
      // Only scroll areas such as lists and text edits get the extra outline. Other frames keep
      // Fusion's drawing alone.
      if (enabled && qobject_cast<const QAbstractScrollArea *>(AWidget))
        Outline(APainter, AOption->rect, OutlineColour(AOption->palette), false);
      return;
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton:
    case PE_FrameLineEdit:
    case PE_PanelButtonCommand:
      QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
      if (enabled) {
        // Only line edits switch to the focus colour when focused.
        const bool focused = (AOption->state & State_HasFocus) && AElement == PE_FrameLineEdit;
        // Radio indicators get a round outline that follows their circle, and every other element
        // gets a rectangle.
        Outline(APainter, AOption->rect, focused ? FocusColour(AOption->palette) : OutlineColour(AOption->palette),
                AElement == PE_IndicatorRadioButton);
      }
      return;
    default:
      QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
    }
  }

  void drawComplexControl(ComplexControl AControl, const QStyleOptionComplex *AOption, QPainter *APainter,
                          const QWidget *AWidget) const override
  {
    QProxyStyle::drawComplexControl(AControl, AOption, APainter, AWidget);
    // Combo and spin boxes are complex controls, so their outline is added here after Fusion has
    // drawn the whole control.
    if ((AControl == CC_ComboBox || AControl == CC_SpinBox) && (AOption->state & State_Enabled)) {
      const bool focused = AOption->state & State_HasFocus;
      Outline(APainter, AOption->rect, focused ? FocusColour(AOption->palette) : OutlineColour(AOption->palette),
              false);
    }
  }

private:
  static void Outline(QPainter *APainter, const QRect &ARect, const QColor &AColour, bool ARound)
  {
    APainter->save();
    // Antialiasing is used only for the ellipse. A 1-pixel rectangle on whole coordinates stays
    // crisp without it.
    APainter->setRenderHint(QPainter::Antialiasing, ARound);
    APainter->setPen(QPen(AColour, 1));
    APainter->setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the stroke of the circle inside the rect. The rectangle shrinks
    // by one so that its right and bottom lines fall on the last pixel inside it.
    if (ARound)
      APainter->drawEllipse(QRectF(ARect).adjusted(0.5, 0.5, -0.5, -0.5));
    else
      APainter->drawRect(ARect.adjusted(0, 0, -1, -1));
    APainter->restore();
  }

  static bool StandsOut(const QColor &AColour, const QPalette &APalette)
  {
    // Requires 3.1 rather than 3 against both the window and the list background, which leaves a
    // margin above 3:1.
    return ContrastRatio(AColour, APalette.color(QPalette::Window)) >= 3.1 &&
           ContrastRatio(AColour, APalette.color(QPalette::Base)) >= 3.1;
  }

  // The text colour's side of the window, as little of it as reaches 3:1.
  static QColor OutlineColour(const QPalette &APalette)
  {
    const QColor ground = APalette.color(QPalette::Window);
    const QColor text = APalette.color(QPalette::WindowText);
    // For example, with the dark palette's window and text values 0x2d and 0xe8 in red, share 0.4
    // gives 45 + 187 * 0.4, about 120. Until a mix passes both checks, the share grows by 0.05
    // toward the text colour. If none passes, the text colour itself is returned.
    for (double share = 0.4; share < 1; share += 0.05) {
      const QColor colour = Mix(ground, text, share);
      if (StandsOut(colour, APalette))
        return colour;
    }
    return text;
  }

  static QColor FocusColour(const QPalette &APalette)
  {
    const QColor highlight = APalette.color(QPalette::Highlight);
    // The highlight colour marks focus only where it passes the same contrast check. Otherwise
    // focus uses the ordinary outline colour.
    return StandsOut(highlight, APalette) ? highlight : OutlineColour(APalette);
  }
};

// The palette the platform gave before the program chose its own: where the
// system does not say light or dark, its window colour does.
QPalette &PlatformPalette()
{
  // A function-local static holds whatever palette the application had at the first call, so that
  // call has to come before any theme is set.
  static QPalette palette = QApplication::palette();
  return palette;
}

bool SystemIsDark()
{
  switch (platform::SystemColorScheme()) {
  case platform::TSystemColorScheme::Dark:
    return true;
  case platform::TSystemColorScheme::Light:
    return false;
  case platform::TSystemColorScheme::Unknown:
    break;
  }
  // A window lightness below 128 of 255 counts as dark.
  return PlatformPalette().color(QPalette::Window).lightness() < 128;
}

// Holds the result of the last ApplyTheme and is read by IsDark and sent with ThemeChanged.
bool GDark = false;

} // namespace

double ContrastRatio(const QColor &AFirst, const QColor &ASecond)
{
  auto luminance = [](const QColor &AColour) {
    auto channel = [](double AValue) {
      // Converts each channel to linear light before the weighting below.
      return AValue <= 0.03928 ? AValue / 12.92 : std::pow((AValue + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(AColour.redF()) + 0.7152 * channel(AColour.greenF()) + 0.0722 * channel(AColour.blueF());
  };
  const double first = luminance(AFirst);
  const double second = luminance(ASecond);
  // The 0.05 offset keeps the ratio finite. It is 1 for equal colours and 21 for black against
  // white, whichever order the arguments come in.
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QIcon LegibleIcon(const QIcon &AIcon)
{
  if (AIcon.isNull())
    return AIcon;
  // A null icon is returned unchanged. Every other icon gets a new engine with its own cache.
  return QIcon(new TLegibleIconEngine(AIcon));
}

bool IsDarkGlyph(const QImage &AImage)
{
  const QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
  qint64 visible = 0;
  qint64 lightness = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Nearly transparent pixels, with alpha below 32, are skipped so that antialiased fringes do
      // not count.
      if (qAlpha(line[x]) < 32)
        continue;
      const QColor colour = QColor::fromRgb(line[x]);
      if (colour.hsvSaturation() > 48)
        return false; // a coloured icon carries its own contrast
      ++visible;
      lightness += colour.lightness();
    }
  }
  // An icon with no visible pixel is not dark. Otherwise its mean lightness, found by integer
  // division, must be below 110.
  return visible > 0 && lightness / visible < 110;
}

QPalette LightThemePalette()
{
  // Fusion's standard palette serves as the light theme, and the style that provides it is created
  // once. If Fusion cannot be created, a default QPalette is used instead.
  static QStyle *fusion = QStyleFactory::create(u"Fusion"_s);
  return fusion ? fusion->standardPalette() : QPalette();
}

QPalette DarkThemePalette()
{
  QPalette palette;
  const QColor window(0x2d, 0x2d, 0x30);
  const QColor text(0xe8, 0xe8, 0xe8);
  const QColor disabledText(0x80, 0x80, 0x80);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x28));
  palette.setColor(QPalette::ToolTipBase, QColor(0x3c, 0x3c, 0x3f));
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, QColor(0xff, 0x60, 0x60));
  palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x54));
  palette.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x48));
  palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
  palette.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1c));
  palette.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
  palette.setColor(QPalette::Highlight, QColor(0x2f, 0x7f, 0xd6));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
  palette.setColor(QPalette::LinkVisited, QColor(0xb0, 0x90, 0xff));
  // Disabled text uses one grey in all three text roles. Disabled fields take the window colour.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, disabledText);
  palette.setColor(QPalette::Disabled, QPalette::Base, window);
  palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x54));
  return palette;
}

TAppearanceManager::TAppearanceManager(QObject *AOwner) : QObject(AOwner)
{
  setObjectName(u"AppearanceManager"_s);
  RegisterAppearanceSettingsPage();
  PlatformPalette(); // taken before the first switch
  // Installs the style only if it is not already in place, and QApplication takes ownership of it.
  if (!dynamic_cast<TAppearanceStyle *>(QApplication::style()))
    QApplication::setStyle(new TAppearanceStyle);
  // Applies the stored theme once here. The menu's check marks are set later, by FillMenu.
  ApplyTheme(TAppearanceOptionsManager::GetInstance().GetOptions());
  // The preferences apply the options too; the theme and the menu follow.
  TAppearanceOptionsManager::GetInstance().SetOnApplied([this](const TAppearanceOptions &AOptions) {
    // invokeMethod runs the switch in this object's thread, directly when the handler is called
    // from that thread. The palette is set before the signal, so listeners see the new GDark.
    QMetaObject::invokeMethod(this, [this, AOptions] {
      ApplyTheme(AOptions);
      MarkCurrent();
      emit ThemeChanged(GDark);
    });
  });
}

// Clears the handler so the options manager can no longer call a lambda that captures this object
// after it is destroyed.
TAppearanceManager::~TAppearanceManager() { TAppearanceOptionsManager::GetInstance().SetOnApplied(nullptr); }

void TAppearanceManager::FillMenu(QMenu &AMenu)
{
  // A QActionGroup is exclusive by default, so checking one mode unchecks the others.
  FGroup = new QActionGroup(this);
  auto make = [this, &AMenu](const QString &AName, const QString &ACaption, TAppearanceMode AMode) {
    auto *action = new QAction(FGroup);
    action->setObjectName(AName);
    action->setCheckable(true);
    SetTranslatedText(action, "text", ACaption);
    // Triggering an action only writes the options. The palette and the check marks change through
    // the applied handler.
    QObject::connect(action, &QAction::triggered, this, [this, AMode] { SetMode(AMode); });
    AMenu.addAction(action);
    return action;
  };
  actAppearanceAutomatic = make(u"actAppearanceAutomatic"_s, u"Automatic (follow system settings)"_s, amAutomatic);
  AMenu.addSeparator();
  actAppearanceDark = make(u"actAppearanceDark"_s, u"Always dark"_s, amDark);
  actAppearanceLight = make(u"actAppearanceLight"_s, u"Always light"_s, amLight);
  MarkCurrent();
}

void TAppearanceManager::SetMode(TAppearanceMode AMode)
{
  // Starts from the current options so that every other appearance setting is kept and only the
  // mode changes.
  TAppearanceOptions options = TAppearanceOptionsManager::GetInstance().GetOptions();
  options.SetMode(AMode);
  // The applied handler switches the theme.
  TAppearanceOptionsManager::GetInstance().ApplyOptions(options);
}

TAppearanceMode TAppearanceManager::Mode() const
{
  return TAppearanceOptionsManager::GetInstance().GetOptions().Mode();
}

bool TAppearanceManager::IsDark() { return GDark; }

void TAppearanceManager::ApplyTheme(const TAppearanceOptions &AOptions)
{
  // The system's darkness is evaluated anew on every call.
  GDark = AppearanceIsDark(AOptions.Mode(), SystemIsDark());
  QApplication::setPalette(GDark ? DarkThemePalette() : LightThemePalette());
}

void TAppearanceManager::MarkCurrent()
{
  // Before FillMenu has run there are no actions to mark.
  if (!FGroup)
    return;
  const TAppearanceMode mode = Mode();
  actAppearanceAutomatic->setChecked(mode == amAutomatic);
  actAppearanceLight->setChecked(mode == amLight);
  actAppearanceDark->setChecked(mode == amDark);
}
