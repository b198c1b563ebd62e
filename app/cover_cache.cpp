#include "app/cover_cache.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>

namespace panelvault {
namespace {

// Room for about 400 covers of 200 x 305.
constexpr qint64 kGalleryCacheBytes = 96LL * 1024 * 1024;

qint64 CostOf(const QImage& image) { return std::max<qint64>(1, image.sizeInBytes() / 1024); }

}  // namespace

TCoverCache::TCoverCache(qint64 maxBytes) : cache_(static_cast<int>(std::max<qint64>(1, maxBytes / 1024))) {}

QString TCoverCache::Key(const QString& path, QSize size) {
    const QFileInfo info(path);
    const qint64 modified = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
    return QString("%1|%2x%3|%4").arg(path).arg(size.width()).arg(size.height()).arg(modified);
}

QImage TCoverCache::Cached(const QString& path, QSize size, bool& known) {
    const QImage* image = cache_.object(Key(path, size));
    known = image != nullptr;
    return known ? *image : QImage();
}

QImage TCoverCache::Cover(const QString& path, QSize size) {
    const QString key = Key(path, size);
    if (const QImage* image = cache_.object(key)) return *image;
    QImageReader reader(path);
    // The reader scales while it decodes (JPEG decodes at a fraction of its size).
    reader.setScaledSize(size);
    QImage image = reader.read();
    ++decodes_;
    // Opaque pictures keep three bytes a pixel.
    if (!image.isNull() && !image.hasAlphaChannel() && image.depth() == 32)
        image = image.convertToFormat(QImage::Format_RGB888);
    // A file that is no picture is remembered as such too.
    cache_.insert(key, new QImage(image), CostOf(image));
    return image;
}

TCoverCache& GalleryCovers() {
    static TCoverCache cache(kGalleryCacheBytes);
    return cache;
}

}  // namespace panelvault
