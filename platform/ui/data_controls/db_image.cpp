#include "platform/ui/data_controls/db_image.h"

#include <QPixmap>

#include "platform/dataset/fields/blob_fields.h"
#include "platform/ui/pictures/picture_file.h"

namespace ui {

TDBImage::TDBImage(QWidget* parent) : QLabel(parent), TDataControl(static_cast<QWidget&>(*this)) {
    setAlignment(Qt::AlignCenter);
    setMinimumSize(1, 1);
    Link().OnDataChange = [this] { DataChange(); };
    Link().OnUpdateData = [this] {
        auto* blob = dynamic_cast<dataset::TBlobField*>(Field());
        if (pending_.isEmpty()) Field()->Clear();
        else if (blob != nullptr) blob->SetBytes(pending_.toStdString());
    };
}

void TDBImage::DataChange() {
    QImage picture;
    auto* blob = dynamic_cast<dataset::TBlobField*>(Field());
    if (blob != nullptr && !blob->IsNull()) {
        const std::string bytes = blob->GetBytes();
        try {
            picture = DecodePicture(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), "The picture");
        } catch (const EInvalidGraphic&) {
            picture = QImage();  // shown as none; the value itself stays
        }
    }
    Show(picture);
}

void TDBImage::Show(const QImage& picture) {
    picture_ = picture;
    if (picture_.isNull()) {
        clear();
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(picture_);
    if (pixmap.width() > width() || pixmap.height() > height())
        pixmap = pixmap.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setPixmap(pixmap);
}

void TDBImage::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (!picture_.isNull()) Show(picture_);
}

bool TDBImage::LoadFromFile(const std::string& path) {
    const QByteArray bytes = ReadPictureFile(path);
    const QImage picture = DecodePicture(bytes, path);
    if (!BeginUserEdit()) return false;
    pending_ = bytes;
    Show(picture);
    UserChanged();
    Link().UpdateRecord();
    return true;
}

bool TDBImage::ClearPicture() {
    if (!BeginUserEdit()) return false;
    pending_.clear();
    Show(QImage());
    UserChanged();
    Link().UpdateRecord();
    return true;
}

}  // namespace ui
