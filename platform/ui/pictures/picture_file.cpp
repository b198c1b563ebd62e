#include "platform/ui/pictures/picture_file.h"

#include <QBuffer>
#include <QImageReader>

#include <cerrno>
#include <cstring>

#include "platform/os/file_system.h"
#include "platform/ui/pictures/pcx_reader.h"

namespace ui {

QImage DecodePicture(const QByteArray& bytes, const std::string& name) {
    if (IsPcx(bytes)) return ReadPcx(bytes, kMaxPictureBytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(static_cast<int>(kMaxPictureBytes >> 20));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        throw EInvalidGraphic(name + " is not a picture that can be read (" + reader.errorString().toStdString() + ")");
    return image;
}

QByteArray ReadPictureFile(const std::string& path, std::int64_t maxFileSize) {
    std::string contents;
    const int error = os::ReadRegularFile(path, maxFileSize, contents);
    if (error == EINVAL) throw EPictureOpenError("Cannot open picture " + path + ": not a regular file");
    if (error == EFBIG) throw EPictureOpenError("Cannot open picture " + path + ": the file is too large");
    if (error != 0) throw EPictureOpenError("Cannot open picture " + path + ": " + std::strerror(error));
    return QByteArray(contents.data(), static_cast<qsizetype>(contents.size()));
}

QImage LoadPicture(const std::string& path, std::int64_t maxFileSize) {
    return DecodePicture(ReadPictureFile(path, maxFileSize), path);
}

}  // namespace ui
