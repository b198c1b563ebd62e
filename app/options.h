#pragma once
// The collection program's settings: the root key of its settings, the
// `Options` values with their defaults, among them the font that every
// window's ApplyOptions gives its data-entry controls. Values are read afresh at each
// use, so a window opened after a save sees the new settings.
#include <QString>

#include <functional>

#include "platform/settings/reg_ini_file.h"
#include "platform/ui/windows/window_conventions.h"

namespace panelvault {

// The program's key in the settings store; sections are subkeys of it.
inline const QString kSettingsRoot = QStringLiteral("Software\\Quellspark\\Panelvault");

namespace options {
inline const QString kSection = QStringLiteral("Options");
inline const QString kFontName = QStringLiteral("FontName");
inline const QString kFontSize = QStringLiteral("FontSize");
inline const QString kFontBold = QStringLiteral("FontBold");
inline const QString kFontItalic = QStringLiteral("FontItalic");
inline const QString kFontUnderline = QStringLiteral("FontUnderline");
inline const QString kFontStrikeout = QStringLiteral("FontStrikeout");
inline const QString kThumbs = QStringLiteral("Thumbs");
inline const QString kGrid = QStringLiteral("Grid");
inline const QString kTransition = QStringLiteral("Transition");
inline const QString kToolbar = QStringLiteral("Toolbar");
inline const QString kBackDir = QStringLiteral("BackDir");
inline const QString kDirectory = QStringLiteral("Directory");
inline const QString kFontNameR = QStringLiteral("FontNameR");
inline const QString kPaperSize = QStringLiteral("PaperSize");

inline const QString kDefaultFontName = QStringLiteral("MS Sans Serif");
inline constexpr int kDefaultFontSize = 8;
inline constexpr bool kDefaultThumbs = true;
inline constexpr bool kDefaultGrid = false;
inline constexpr int kDefaultTransition = 56;  // "Random"
inline const QString kDefaultReportFontName = QStringLiteral("Tahoma");
inline constexpr int kDefaultPaperSize = 0;  // A4; 1 is Letter

// The want-list window's mode, written by the main window before it opens it.
inline const QString kWantListSection = QStringLiteral("WantList");
inline const QString kWantListType = QStringLiteral("Type");
inline const QString kWantListGlobal = QStringLiteral("Global");
inline const QString kWantListCurrent = QStringLiteral("Current");
}  // namespace options

// Every value of the `Options` section that a window applies.
struct TDisplayOptions {
    ui::TFontSettings Font;
    bool Thumbs = options::kDefaultThumbs;
    bool Grid = options::kDefaultGrid;
    // An index into the transition names; one outside them leaves a
    // picture's effect as it is.
    int Transition = options::kDefaultTransition;
};

ui::TFontSettings ReadFontSettings(const settings::TRegIniFile& ini);
TDisplayOptions ReadDisplayOptions(const settings::TRegIniFile& ini);

// The font part of every window's ApplyOptions: the stored font for each
// control of the window that is of one of its listed classes. A window
// applies its extra settings (transition, thumbnails, ...) itself.
void ApplyFontOptions(QWidget& window, const settings::TRegIniFile& ini, const ui::TControlClasses& classes);

// The directory of backup.bak. Its one default, everywhere, is the program
// directory (given with its trailing "/").
QString ReadBackDir(const settings::TRegIniFile& ini, const QString& programDir);

// What the options windows need of the running program: its settings, its
// directory and the main window's two refreshes (empty when there is no
// main window). Not owned by the windows; it must outlive them.
struct TOptionsHost {
    settings::TRegIniFile& Settings;
    QString ProgramDir;  // ending in "/"
    std::function<void()> MainApplyOptions;
    std::function<void()> MainQuickRefresh;
};

}  // namespace panelvault
