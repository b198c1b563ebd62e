#include "platform/ui/pictures/picture_reports.h"

#include "platform/ui/pictures/picture_file.h"

namespace ui {

TPictureLoad LoadReportedPicture(const std::string& path, TPictureReports& reports) {
    TPictureLoad load;
    try {
        load.Picture = LoadPicture(path);
        reports.Forget(path);
        return load;
    } catch (const EPictureOpenError& e) {
        load.Failure = e.Message();
    } catch (const EInvalidGraphic& e) {
        load.Failure = e.Message();
    }
    load.Report = reports.FirstFailure(path);
    return load;
}

}  // namespace ui
