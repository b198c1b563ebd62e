#include "platform/ui/pictures/picture_chooser.h"

#include "platform/ui/pictures/picture_file.h"
#include "platform/ui/prompts/prompts.h"

namespace ui {

std::optional<std::string> ChoosePictureFile(const std::string& title, const std::string& refusal) {
    TFileDialogOptions options;
    options.Title = title;
    options.Filter = "Pictures|*.gif;*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.pcx;*.tga;*.bmp;*.ico|All files|*";
    options.FileMustExist = true;
    std::optional<std::string> path = Prompts().OpenFile(options);
    if (!path) return std::nullopt;
    // Any picture the loader reads will do, whatever its extension.
    try {
        LoadPicture(*path);
    } catch (const rtl::Exception&) {
        Prompts().Error(refusal);
        return std::nullopt;
    }
    return path;
}

}  // namespace ui
