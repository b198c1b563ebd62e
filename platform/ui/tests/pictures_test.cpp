// Pictures: our PCX reader on small files of each depth written here,
// checked pixel by pixel; the other formats through Qt's readers and the
// image-format plugins; and files that must not be read as pictures (a
// FIFO, a file over the size cap, damaged data).
#include "platform/ui/pictures/picture_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/tests/temp_dir.h"
#include "platform/ui/pictures/pcx_reader.h"

namespace ui {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutWord(std::string& out, std::size_t at, int value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// A PCX file: `data` holds every line's planes, unpacked; with `rle` the
// whole stream is run-length encoded, so runs may cross line ends.
std::string Pcx(int width, int height, int bitsPerPixel, int planes, int bytesPerLine, const Bytes& data, bool rle,
                const Bytes& palette16 = {}, const Bytes& palette256 = {}) {
    std::string out(128, '\0');
    out[0] = 0x0A;
    out[1] = 5;
    out[2] = rle ? 1 : 0;
    out[3] = static_cast<char>(bitsPerPixel);
    PutWord(out, 8, width - 1);
    PutWord(out, 10, height - 1);
    for (std::size_t i = 0; i < palette16.size(); ++i) out[16 + i] = static_cast<char>(palette16[i]);
    out[65] = static_cast<char>(planes);
    PutWord(out, 66, bytesPerLine);
    for (std::size_t i = 0; i < data.size();) {
        std::size_t run = 1;
        while (rle && i + run < data.size() && data[i + run] == data[i] && run < 63) ++run;
        if (rle && (run > 1 || data[i] >= 0xC0)) out += static_cast<char>(0xC0 | run);
        out += static_cast<char>(data[i]);
        i += run;
    }
    if (!palette256.empty()) {
        out += '\x0C';
        for (std::uint8_t b : palette256) out += static_cast<char>(b);
    }
    return out;
}

QImage Read(const std::string& bytes) { return ReadPcx(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), kMaxPictureBytes); }

std::vector<QRgb> Pixels(const QImage& image) {
    std::vector<QRgb> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y) | 0xFF000000u);
    return pixels;
}

const QRgb kBlack = qRgb(0, 0, 0), kWhite = qRgb(255, 255, 255);

TEST(PcxReader, EachDepthGivesItsPixels) {
    // 16-colour palette: entry i is (16 i, 255 - 16 i, i).
    Bytes palette16;
    for (int i = 0; i < 16; ++i) palette16.insert(palette16.end(), {std::uint8_t(16 * i), std::uint8_t(255 - 16 * i), std::uint8_t(i)});
    auto entry16 = [](int i) { return qRgb(16 * i, 255 - 16 * i, i); };
    Bytes palette256;
    for (int i = 0; i < 256; ++i) palette256.insert(palette256.end(), {std::uint8_t(i), std::uint8_t(i / 2), std::uint8_t(255 - i)});
    auto entry256 = [](int i) { return qRgb(i, i / 2, 255 - i); };

    const struct {
        const char* name;
        std::string file;
        int width, height;
        std::vector<QRgb> pixels;
    } cases[] = {
        {"1-bit", Pcx(10, 1, 1, 1, 2, {0b10100000, 0b11000000}, true), 10, 1,
         {kWhite, kBlack, kWhite, kBlack, kBlack, kBlack, kBlack, kBlack, kWhite, kWhite}},
        // Indices 5, 10, 15 as four bit planes.
        {"4-bit planes", Pcx(3, 1, 1, 4, 2, {0b10100000, 0, 0b01100000, 0, 0b10100000, 0, 0b01100000, 0}, true, palette16), 3,
         1, {entry16(5), entry16(10), entry16(15)}},
        {"4-bit packed", Pcx(3, 1, 4, 1, 2, {0x5A, 0xF0}, false, palette16), 3, 1, {entry16(5), entry16(10), entry16(15)}},
        // A run crosses from the first line into the second; 0xC7 needs a run
        // byte of its own.
        {"8-bit", Pcx(3, 2, 8, 1, 4, {1, 9, 9, 9, 9, 0xC7, 2, 0}, true, {}, palette256), 3, 2,
         {entry256(1), entry256(9), entry256(9), entry256(9), entry256(0xC7), entry256(2)}},
        {"8-bit without palette", Pcx(2, 1, 8, 1, 2, {0, 200}, false), 2, 1, {qRgb(0, 0, 0), qRgb(200, 200, 200)}},
        {"24-bit", Pcx(2, 2, 8, 3, 2, {255, 0, 0, 255, 0, 0, 10, 20, 30, 40, 50, 60}, true), 2, 2,
         {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(10, 30, 50), qRgb(20, 40, 60)}},
    };
    const testing_support::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.WriteFile("cover.jpg", c.file);  // the content decides, not the name
        const QImage image = LoadPicture(dir.Path("cover.jpg"));
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        EXPECT_EQ(Pixels(image), c.pixels);
    }
}

TEST(PcxReader, DamagedOrUnsupportedFilesAreRefused) {
    std::string truncated = Pcx(4, 4, 8, 1, 4, Bytes(16, 7), false);
    truncated.resize(truncated.size() - 3);
    std::string huge = Pcx(1, 1, 8, 1, 2, {0, 0}, false);
    PutWord(huge, 8, 65535);
    PutWord(huge, 10, 65535);
    PutWord(huge, 66, 65535);
    std::string twoBit = Pcx(4, 1, 2, 1, 2, {0, 0}, false);
    std::string shortLines = Pcx(20, 1, 8, 1, 2, {0, 0}, false);
    for (const std::string& file : {truncated, huge, twoBit, shortLines}) EXPECT_THROW(Read(file), EInvalidGraphic);
}

std::string Saved(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

TEST(PictureFile, TheOtherFormatsLoadThroughQtsReaders) {
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255));
    // An uncompressed 24-bit TGA without signature (Qt writes none), 4 x 4,
    // bottom-up BGR: known only by its extension.
    const std::string tga = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\4\0\4\0\x18\0", 18) + std::string(48, '\x7F');
    const std::string gif("GIF89a\x01\0\x01\0\x80\0\0\xFF\xFF\xFF\0\0\0!\xF9\x04\x01\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02" "D\x01\0;",
                          43);
    const struct {
        const char* name;
        std::string bytes;
        QSize size;
    } cases[] = {
        {"PNG", Saved(image, "PNG"), {5, 3}}, {"BMP", Saved(image, "BMP"), {5, 3}},  {"JPEG", Saved(image, "JPEG"), {5, 3}},
        {"TIFF", Saved(image, "TIFF"), {5, 3}}, {"ICO", Saved(image, "ICO"), {5, 3}}, {"GIF", gif, {1, 1}},
        {"TGA", tga, {4, 4}},
    };
    const testing_support::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.WriteFile("picture.tga", c.bytes);
        EXPECT_EQ(LoadPicture(dir.Path("picture.tga")).size(), c.size);
    }
    dir.WriteFile("notes.txt", "not a picture at all");
    EXPECT_THROW(LoadPicture(dir.Path("notes.txt")), EInvalidGraphic);
}

TEST(PictureFile, OnlyRegularFilesWithinTheCapAreOpened) {
    const testing_support::TempDir dir;
    ASSERT_EQ(mkfifo(dir.Path("pipe").c_str(), 0600), 0);
    EXPECT_THROW(LoadPicture(dir.Path("pipe")), EPictureOpenError) << "a FIFO is refused without waiting for a writer";
    EXPECT_THROW(LoadPicture(dir.Path("")), EPictureOpenError) << "a directory";
    EXPECT_THROW(LoadPicture(dir.Path("missing.png")), EPictureOpenError);
    EXPECT_THROW(LoadPicture("/dev/zero"), EPictureOpenError);

    dir.WriteFile("huge.png", "");
    ASSERT_EQ(truncate(dir.Path("huge.png").c_str(), kMaxPictureFileSize + 1), 0);
    EXPECT_THROW(LoadPicture(dir.Path("huge.png")), EPictureOpenError);
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    dir.WriteFile("small.png", Saved(image, "PNG"));
    EXPECT_THROW(LoadPicture(dir.Path("small.png"), 10), EPictureOpenError) << "the cap is the caller's";
    EXPECT_EQ(LoadPicture(dir.Path("SMALL.PNG")).size(), QSize(2, 2)) << "found whatever its case";
}

}  // namespace
}  // namespace ui
