#pragma once
// TCoverCache: the gallery covers, decoded at the size they are shown at
// (never at the file's full size: a 1200 x 1800 scan would take 8 MB each)
// and kept for all three galleries in one cache bounded in memory. A cover
// is keyed by its path, the size it was decoded at and the file's
// modification time, so a picture replaced on disk is read again.
#include <QCache>
#include <QImage>
#include <QSize>
#include <QString>

namespace panelvault {

class TCoverCache {
public:
    // `maxBytes`: the decoded pictures kept at most (about).
    explicit TCoverCache(qint64 maxBytes);

    // The picture of `path` at `size`, read once; a null image when the file
    // is missing or not a picture (the page then shows a broken picture).
    QImage Cover(const QString& path, QSize size);
    // The picture when it is cached already (no file is read), else a null
    // image; `known` tells whether the answer is the cache's.
    QImage Cached(const QString& path, QSize size, bool& known);
    // How many files were decoded, for tests and benchmarks.
    int Decodes() const { return decodes_; }
    void Clear() { cache_.clear(); }

private:
    static QString Key(const QString& path, QSize size);

    QCache<QString, QImage> cache_;  // cost in KiB
    int decodes_ = 0;
};

// The cache the galleries share.
TCoverCache& GalleryCovers();

}  // namespace panelvault
