#include "platform/ui/pictures/picture_file.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <cerrno>
#include <cstring>

#include "platform/os/file_system.h"
#include "platform/ui/pictures/pcx_reader.h"

namespace ui {

namespace {

// `format` empty: found from the content.
QImage Decode(const QByteArray& bytes, const QByteArray& format, QString& error) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(format.isEmpty());
    reader.setAllocationLimit(static_cast<int>(kMaxPictureBytes >> 20));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull() && error.isEmpty()) error = reader.errorString();
    return image;
}

}  // namespace

QImage DecodePicture(const QByteArray& bytes, const std::string& name) {
    if (IsPcx(bytes)) return ReadPcx(bytes, kMaxPictureBytes);
    QString error;
    QImage image = Decode(bytes, {}, error);
    // Formats without a signature (TGA) are known by the name's extension.
    const QString suffix = QFileInfo(QString::fromStdString(name)).suffix().toLower();
    if (image.isNull() && !suffix.isEmpty()) image = Decode(bytes, suffix.toLatin1(), error);
    // Qt reads only version 2 TGA files, which end in a footer; older ones
    // are the same pictures without it.
    static const QByteArray kTgaSignature("TRUEVISION-XFILE.\0", 18);
    if (image.isNull() && suffix == "tga" && !bytes.endsWith(kTgaSignature))
        image = Decode(bytes + QByteArray(8, '\0') + kTgaSignature, "tga", error);
    if (image.isNull()) throw EInvalidGraphic(name + " is not a picture that can be read (" + error.toStdString() + ")");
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
