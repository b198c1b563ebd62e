#pragma once
// Reader of PCX pictures: 1-bit (black and white), 4-bit (16 colours of the
// header palette, as four 1-bit planes or packed), 8-bit (the 256-colour
// palette at the end of the file, grey levels when it is missing) and 24-bit
// (three 8-bit planes), run-length encoded or not. Qt has no PCX reader.
#include <QByteArray>
#include <QImage>

#include <cstdint>

namespace ui {

// True when the bytes start like a PCX file.
bool IsPcx(const QByteArray& bytes);
// The picture as RGB32; raises EInvalidGraphic for a damaged or
// unsupported file, or one of more than `maxPixelBytes` decoded bytes.
QImage ReadPcx(const QByteArray& bytes, std::int64_t maxPixelBytes);

}  // namespace ui
