#pragma once
// TGalleryViewer: the galleries' page view, a QTextBrowser (no scripts, no
// network) whose pictures come from the shared cover cache at cover size.
// QTextBrowser asks for every picture of a page while it loads it; on a
// large page an undecoded cover first shows as a blank cell and the covers
// are decoded afterwards, the ones in view first, a few at a time.
#include <QImage>
#include <QSet>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <vector>

namespace panelvault {

class TGalleryViewer : public QTextBrowser {
public:
    explicit TGalleryViewer(QWidget* parent = nullptr);

    // Shows the page file `page`, read again even when it is the page shown.
    // A page of more than `eagerCovers` cells decodes its covers after it
    // shows.
    void ShowPage(const QUrl& page, int cells);
    // How often a page was read, for tests.
    int PageLoads() const { return pageLoads_; }
    // Covers still waiting to be decoded.
    int PendingCovers() const { return static_cast<int>(pending_.size()); }
    // Decodes the waiting covers now (tests, benchmarks).
    void DecodeAllPending();

    static constexpr int kEagerCovers = 60;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

private:
    void DecodeSome();
    void Decode(const QUrl& url);
    // The picture names of the part of the page in view.
    std::vector<QUrl> CoversInView() const;

    QImage blank_;
    bool lazy_ = false;
    std::vector<QUrl> pending_;  // in page order
    QSet<QUrl> waiting_;
    QTimer decodeTimer_;
    int pageLoads_ = 0;
};

}  // namespace panelvault
