/*
 * Supplies the page's local pictures from the gallery cover cache at cover size. On a page of more
 * than kEagerCovers cells, a cover that is not yet cached is answered with a grey blank and
 * queued, in page order in pending_ and for lookup in waiting_. A zero-interval timer then runs
 * DecodeSome, which decodes up to six covers per turn, those in view first, and places each one in
 * the document's resources. Scrolling restarts the timer, so covers that come into view move ahead
 * of the queue.
 */
#include "app/gallery_viewer.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include <algorithm>

#include "app/catalogue/gallery_page.h"
#include "app/cover_cache.h"

namespace panelvault {
namespace {

const QSize kCoverSize(kGalleryCoverWidth, kGalleryCoverHeight);
// Covers decoded between two turns of the event loop: scrolling stays smooth.
constexpr int kCoversPerTurn = 6;

}  // namespace

TGalleryViewer::TGalleryViewer(QWidget* parent) : QTextBrowser(parent), blank_(kCoverSize, QImage::Format_RGB888) {
    // This grey, cover-sized image stands in for each cover that is still undecoded.
    blank_.fill(QColor(224, 224, 224));
    setOpenLinks(false);
    decodeTimer_.setSingleShot(true);
    // A zero interval fires on the next turn of the event loop, after the current paint.
    decodeTimer_.setInterval(0);
    connect(&decodeTimer_, &QTimer::timeout, this, [this] { DecodeSome(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Scrolling restarts decoding only while covers are still waiting.
        if (!pending_.empty()) decodeTimer_.start();
    });
}

void TGalleryViewer::ShowPage(const QUrl& page, int cells) {
    // Drops the previous page's queue before loading; loadResource fills it again while the new
    // page loads.
    pending_.clear();
    waiting_.clear();
    // 60 cells decode eagerly; 61 defer their uncached covers.
    lazy_ = cells > kEagerCovers;
    if (source() == page)
        reload();
    else
        setSource(page);
    // Covers queued during the load start decoding here.
    if (!pending_.empty()) decodeTimer_.start();
}

void TGalleryViewer::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
    ++pageLoads_;
    QTextBrowser::doSetSource(name, type);
}

QVariant TGalleryViewer::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource || !name.isLocalFile()) return QTextBrowser::loadResource(type, name);
    const QString path = name.toLocalFile();
    bool known = false;
    QImage image = GalleryCovers().Cached(path, kCoverSize, known);
    if (!known) {
        if (!lazy_) {
            image = GalleryCovers().Cover(path, kCoverSize);
        } else {
            // waiting_ keeps a cover from being queued twice when the page asks for it again.
            if (!waiting_.contains(name)) {
                waiting_.insert(name);
                pending_.push_back(name);
                decodeTimer_.start();
            }
            return blank_;
        }
    }
    // A missing or broken file gives nothing: the page shows a broken picture.
    if (image.isNull()) return {};
    return image;
}

std::vector<QUrl> TGalleryViewer::CoversInView() const {
    std::vector<QUrl> covers;
    const int first = cursorForPosition(QPoint(0, 0)).position();
    // The document positions at the viewport's top-left and bottom-right corners bound the blocks
    // that are scanned.
    const int last = cursorForPosition(QPoint(viewport()->width(), viewport()->height())).position();
    for (QTextBlock block = document()->findBlock(first); block.isValid() && block.position() <= last;
         block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat())
                covers.emplace_back(fragment.charFormat().toImageFormat().name());
        }
    return covers;
}

void TGalleryViewer::Decode(const QUrl& url) {
    waiting_.remove(url);
    const QImage image = GalleryCovers().Cover(url.toLocalFile(), kCoverSize);
    // The page's own picture now: it takes the place of the blank cell.
    document()->addResource(QTextDocument::ImageResource, url, image.isNull() ? QVariant() : QVariant(image));
}

void TGalleryViewer::DecodeSome() {
    int decoded = 0;
    for (const QUrl& url : CoversInView())
        if (waiting_.contains(url) && decoded < kCoversPerTurn) {
            Decode(url);
            ++decoded;
        }
    while (decoded < kCoversPerTurn && !pending_.empty()) {
        const QUrl url = pending_.front();
        pending_.erase(pending_.begin());
        // Skips entries already decoded by the in-view pass.
        if (!waiting_.contains(url)) continue;
        Decode(url);
        ++decoded;
    }
    // Removes from the queue the covers that the in-view pass decoded out of order.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [this](const QUrl& url) { return !waiting_.contains(url); }),
                   pending_.end());
    // Repaints, so the newly decoded pictures replace the blanks on screen.
    viewport()->update();
    if (!pending_.empty()) decodeTimer_.start();
}

// Calls DecodeSome until the queue is empty, without waiting for the timer.
void TGalleryViewer::DecodeAllPending() {
    while (!pending_.empty()) DecodeSome();
}

}  // namespace panelvault
