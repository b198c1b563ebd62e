#include "app/options.h"

namespace panelvault {

ui::TFontSettings ReadFontSettings(const settings::TRegIniFile& ini) {
    using namespace options;
    ui::TFontSettings font;
    font.Name = ini.ReadString(kSection, kFontName, kDefaultFontName).toStdString();
    font.Size = ini.ReadInteger(kSection, kFontSize, kDefaultFontSize);
    font.Bold = ini.ReadBool(kSection, kFontBold, false);
    font.Italic = ini.ReadBool(kSection, kFontItalic, false);
    font.Underline = ini.ReadBool(kSection, kFontUnderline, false);
    font.Strikeout = ini.ReadBool(kSection, kFontStrikeout, false);
    return font;
}

TDisplayOptions ReadDisplayOptions(const settings::TRegIniFile& ini) {
    using namespace options;
    TDisplayOptions display;
    display.Font = ReadFontSettings(ini);
    display.Thumbs = ini.ReadBool(kSection, kThumbs, kDefaultThumbs);
    display.Grid = ini.ReadBool(kSection, kGrid, kDefaultGrid);
    display.Transition = ini.ReadInteger(kSection, kTransition, kDefaultTransition);
    return display;
}

void ApplyFontOptions(QWidget& window, const settings::TRegIniFile& ini, const ui::TControlClasses& classes) {
    ui::ApplyFontSettings(window, ReadFontSettings(ini), classes);
}

QString ReadBackDir(const settings::TRegIniFile& ini, const QString& programDir) {
    return ini.ReadString(options::kSection, options::kBackDir, programDir);
}

}  // namespace panelvault
