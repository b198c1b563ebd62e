#pragma once
// TDBImage: the picture in a graphic field (any format LoadPicture reads),
// scaled down to fit, never up. A value that is no picture shows nothing.
// LoadFromFile and ClearPicture are the user's changes (a picture control
// is not typed into): they start editing and put the file's bytes,
// unchanged, into the field at once.
#include <QByteArray>
#include <QLabel>

#include <string>

#include "platform/ui/data_controls/data_control.h"

namespace ui {

class TDBImage : public QLabel, public TDataControl {
public:
    explicit TDBImage(QWidget* parent = nullptr);

    // The picture shown; null when there is none.
    const QImage& Picture() const { return picture_; }
    // False when the data set cannot edit; picture errors raise.
    bool LoadFromFile(const std::string& path);
    bool ClearPicture();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void DataChange();
    void Show(const QImage& picture);

    QImage picture_;
    QByteArray pending_;  // the bytes the field gets
};

}  // namespace ui
