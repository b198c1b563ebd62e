#pragma once
// The cover galleries, one family on one page writer: TFormGallery shows
// the issues of the title selected in the main window, TFormSGallery the
// search window's results, TFormTGallery the trade paperbacks. Each is a
// single instance, not modal.
//
// Every activation writes the page ("gallery.htm") and the placeholder
// picture ("noimage.jpg") into the program directory and shows the page;
// the view reads the page again only when its text changed, so switching
// back to an unchanged gallery keeps its place. Closing deletes both files
// (those of another open gallery too: it keeps showing what it loaded).
//
// The records a gallery walks are another window's data set, followed
// through a data source: when that data set goes, the gallery sees none.
#include <QWidget>

#include <filesystem>
#include <string>

#include "app/catalogue/gallery_page.h"
#include "engine/components/query/vantrel_query.h"
#include "platform/dataset/component/component.h"
#include "platform/dataset/data_set/data_source.h"

class QPushButton;

namespace panelvault {

class TGalleryViewer;

// What every gallery needs of the program.
struct TGalleryHost {
    std::filesystem::path ProgramDir;
};

class TGalleryForm : public QWidget {
public:
    ~TGalleryForm() override;

    TGalleryViewer* GalleryBrowser = nullptr;
    QPushButton* CmdClose = nullptr;

    // Writes and shows the page of the records as they are now.
    void FormActivate();
    void CmdCloseClick() { close(); }
    // The text of the page last written.
    const std::string& PageText() const { return pageText_; }

protected:
    TGalleryForm(const TGalleryHost& host, const char* objectName);

    // The caption, set on every activation.
    virtual QString GalleryCaption() const = 0;
    // Adds the cells of the records to `page`; `placeholder` is the full
    // path of the placeholder picture.
    virtual void WriteCells(TGalleryPage& page, const std::string& placeholder) = 0;

    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void PlaceControls(int closeRight);

    TGalleryHost host_;
    std::string pageText_;
    // A failed activation shows its message; the gallery's activation that
    // follows the message box runs nothing, until another window was used.
    bool activating_ = false;
    bool failedActivation_ = false;
};

// The issues of the main window's current title. `titles` is its titles
// table (Books and DefaultThumb of the current record); the issues are read
// through a query of its own on the database `databaseName`.
class TFormGallery : public TGalleryForm {
public:
    TFormGallery(const TGalleryHost& host, const std::string& databaseName, dataset::TDataSet& titles);
    ~TFormGallery() override;

protected:
    QString GalleryCaption() const override;
    void WriteCells(TGalleryPage& page, const std::string& placeholder) override;

private:
    dataset::TComponentPtr<dataset::TDataSource> titles_;
    dataset::TComponentPtr<vantrel::TVantrelQuery> Query_;
};

// The search window's results: SELECT Comic.*, Books.DefaultThumb ...
class TFormSGallery : public TGalleryForm {
public:
    // `results` may be null or closed (no search yet).
    TFormSGallery(const TGalleryHost& host, dataset::TDataSet* results);
    ~TFormSGallery() override;
    void SetResults(dataset::TDataSet* results) { results_->SetDataSet(results); }

protected:
    QString GalleryCaption() const override;
    void WriteCells(TGalleryPage& page, const std::string& placeholder) override;

private:
    dataset::TComponentPtr<dataset::TDataSource> results_;
};

// The trade paperbacks window's table.
class TFormTGallery : public TGalleryForm {
public:
    TFormTGallery(const TGalleryHost& host, dataset::TDataSet& trades);
    ~TFormTGallery() override;
    void SetTrades(dataset::TDataSet& trades) { trades_->SetDataSet(&trades); }

protected:
    QString GalleryCaption() const override;
    void WriteCells(TGalleryPage& page, const std::string& placeholder) override;

private:
    dataset::TComponentPtr<dataset::TDataSource> trades_;
};

// Open (creating on first use) and show the single instance of each; an
// open gallery takes the records given.
TFormGallery& ShowFormGallery(const TGalleryHost& host, const std::string& databaseName, dataset::TDataSet& titles);
TFormSGallery& ShowFormSGallery(const TGalleryHost& host, dataset::TDataSet* results);
TFormTGallery& ShowFormTGallery(const TGalleryHost& host, dataset::TDataSet& trades);
TFormGallery* FormGallery();
TFormSGallery* FormSGallery();
TFormTGallery* FormTGallery();

}  // namespace panelvault
