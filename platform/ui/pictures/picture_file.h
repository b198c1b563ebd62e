#pragma once
// Loading a picture file for display (cover pictures, default thumbnails).
// The formats are Qt's image readers with the image-format plugins (BMP,
// GIF, ICO, JPEG, PNG, TGA, TIFF and more) and our own PCX reader.
//
// Paths come from the data, so only a regular file is opened, without
// waiting (a FIFO or device is refused, not read), and only up to a size
// cap; the decoded picture is capped as well.
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <string>

#include "platform/rtl/exception.h"

namespace ui {

// A picture that could not be read: unknown format, damaged data, too many
// pixels.
class EInvalidGraphic : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// A picture file that could not be opened: missing, unreadable, not a
// regular file, or larger than the cap.
class EPictureOpenError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

inline constexpr std::int64_t kMaxPictureFileSize = std::int64_t{64} << 20;
// Bytes of the decoded picture (32 bits a pixel), as Qt's readers cap it.
inline constexpr std::int64_t kMaxPictureBytes = std::int64_t{256} << 20;

// The bytes of a picture file; raises EPictureOpenError.
QByteArray ReadPictureFile(const std::string& path, std::int64_t maxFileSize = kMaxPictureFileSize);
// Raises EPictureOpenError or EInvalidGraphic; never returns a null image.
QImage LoadPicture(const std::string& path, std::int64_t maxFileSize = kMaxPictureFileSize);
// The picture in `bytes`, its format found from the content (PCX by its
// header); `name` only names it in messages.
QImage DecodePicture(const QByteArray& bytes, const std::string& name);

}  // namespace ui
