#include "platform/ui/pictures/pcx_reader.h"

#include <vector>

#include "platform/ui/pictures/picture_file.h"

namespace ui {
namespace {

constexpr int kHeaderSize = 128;
constexpr std::uint8_t kManufacturer = 0x0A;
constexpr std::uint8_t kPaletteMarker = 0x0C;
constexpr int kTrailingPaletteSize = 1 + 256 * 3;

int Word(const QByteArray& bytes, int offset) {
    return static_cast<std::uint8_t>(bytes[offset]) | static_cast<std::uint8_t>(bytes[offset + 1]) << 8;
}

[[noreturn]] void Invalid(const char* what) { throw EInvalidGraphic(std::string("Invalid PCX picture: ") + what); }

// The pixel data of every line, planes after each other, run-length
// encoding undone. Runs may cross line ends, as some writers let them.
std::vector<std::uint8_t> Unpack(const QByteArray& bytes, int end, bool encoded, std::size_t size) {
    std::vector<std::uint8_t> out;
    out.reserve(size);
    int pos = kHeaderSize;
    while (out.size() < size) {
        if (pos >= end) Invalid("the picture data ends early");
        std::uint8_t value = static_cast<std::uint8_t>(bytes[pos++]);
        std::size_t count = 1;
        if (encoded && (value & 0xC0) == 0xC0) {
            count = value & 0x3F;
            if (pos >= end) Invalid("the picture data ends early");
            value = static_cast<std::uint8_t>(bytes[pos++]);
        }
        out.insert(out.end(), std::min(count, size - out.size()), value);
    }
    return out;
}

}  // namespace

bool IsPcx(const QByteArray& bytes) {
    return bytes.size() >= kHeaderSize && static_cast<std::uint8_t>(bytes[0]) == kManufacturer &&
           static_cast<std::uint8_t>(bytes[1]) <= 5 && static_cast<std::uint8_t>(bytes[2]) <= 1 &&
           (bytes[3] == 1 || bytes[3] == 2 || bytes[3] == 4 || bytes[3] == 8);
}

QImage ReadPcx(const QByteArray& bytes, std::int64_t maxPixelBytes) {
    if (!IsPcx(bytes)) Invalid("not a PCX file");
    const bool encoded = bytes[2] == 1;
    const int bitsPerPixel = static_cast<std::uint8_t>(bytes[3]);
    const int width = Word(bytes, 8) - Word(bytes, 4) + 1;
    const int height = Word(bytes, 10) - Word(bytes, 6) + 1;
    const int planes = static_cast<std::uint8_t>(bytes[65]);
    const int bytesPerLine = Word(bytes, 66);
    if (width <= 0 || height <= 0) Invalid("empty picture");
    if (std::int64_t{width} * height * 4 > maxPixelBytes) Invalid("the picture is too large");
    if (std::int64_t{bytesPerLine} * 8 < std::int64_t{width} * bitsPerPixel) Invalid("lines shorter than the picture");

    enum { Mono, Planar16, Packed16, Palette256, Rgb } kind;
    if (bitsPerPixel == 1 && planes == 1) kind = Mono;
    else if (bitsPerPixel == 1 && planes == 4) kind = Planar16;
    else if (bitsPerPixel == 4 && planes == 1) kind = Packed16;
    else if (bitsPerPixel == 8 && planes == 1) kind = Palette256;
    else if (bitsPerPixel == 8 && planes == 3) kind = Rgb;
    else Invalid("unsupported colour depth");

    std::vector<QRgb> palette(256);
    int dataEnd = static_cast<int>(bytes.size());
    if (kind == Mono) {
        palette[0] = qRgb(0, 0, 0);
        palette[1] = qRgb(255, 255, 255);
    } else if (kind == Planar16 || kind == Packed16) {
        for (int i = 0; i < 16; ++i)
            palette[i] = qRgb(static_cast<std::uint8_t>(bytes[16 + 3 * i]), static_cast<std::uint8_t>(bytes[17 + 3 * i]),
                              static_cast<std::uint8_t>(bytes[18 + 3 * i]));
    } else if (kind == Palette256) {
        const int at = static_cast<int>(bytes.size()) - kTrailingPaletteSize;
        if (at >= kHeaderSize && static_cast<std::uint8_t>(bytes[at]) == kPaletteMarker) {
            for (int i = 0; i < 256; ++i)
                palette[i] = qRgb(static_cast<std::uint8_t>(bytes[at + 1 + 3 * i]),
                                  static_cast<std::uint8_t>(bytes[at + 2 + 3 * i]),
                                  static_cast<std::uint8_t>(bytes[at + 3 + 3 * i]));
            dataEnd = at;
        } else {
            for (int i = 0; i < 256; ++i) palette[i] = qRgb(i, i, i);
        }
    }

    const std::size_t lineSize = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(planes);
    const std::vector<std::uint8_t> data = Unpack(bytes, dataEnd, encoded, lineSize * static_cast<std::size_t>(height));
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) Invalid("the picture is too large");
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* line = data.data() + lineSize * static_cast<std::size_t>(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int bit = 7 - (x & 7);
            switch (kind) {
                case Mono: out[x] = palette[(line[x >> 3] >> bit) & 1]; break;
                case Planar16: {
                    int index = 0;
                    for (int p = 0; p < 4; ++p) index |= ((line[p * bytesPerLine + (x >> 3)] >> bit) & 1) << p;
                    out[x] = palette[index];
                    break;
                }
                case Packed16: out[x] = palette[(line[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]; break;
                case Palette256: out[x] = palette[line[x]]; break;
                case Rgb: out[x] = qRgb(line[x], line[bytesPerLine + x], line[2 * bytesPerLine + x]); break;
            }
        }
    }
    return image;
}

}  // namespace ui
