// The cover galleries on the sample collection (2,000 titles, 50,000
// issues), each cover its own 1200 x 1800 JPEG:
// - the title gallery of a title with 50 issues: first paint (window made,
//   page written and laid out, covers decoded, painted) with the cover
//   cache empty, goal under 300 ms; an unchanged re-activation, goal under
//   50 ms;
// - the search gallery of 1,000 results: first paint, goal under 3 s, and
//   the peak memory the process reached, goal under 300 MB.
// Offscreen Qt.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "app/cover_cache.h"
#include "app/form_gallery.h"
#include "app/gallery_viewer.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/components/session_list.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/fields/field.h"
#include "platform/ui/prompts/scripted_prompts.h"

#include "collection/bench_program.h"
#include "collection/sample_collection.h"

namespace {

using namespace panelvault;

// Set in main while the collection exists; Cover and Host read the collection's home directory
// through it.
bench_support::TSampleCollection* gCollection = nullptr;
// The database name under which main registers the collection's data; every table and query here
// opens through it.
constexpr const char* kDatabase = "ComicData";
constexpr int kTitleIssues = 50;
constexpr int kSearchResults = 1000;

// Opens a table of the bench database; an empty index name is passed for books.dat.
dataset::TComponentPtr<vantrel::TVantrelTable> Table(const char* name, const char* index) {
    auto table = dataset::MakeComponent<vantrel::TVantrelTable>();
    table->SetDatabaseName(kDatabase);
    table->SetTableName(name);
    table->SetIndexName(index);
    table->Open();
    return table;
}

// A scan-sized JPEG, different for each issue.
std::string Cover(const std::string& name, int n) {
    const std::string path = gCollection->Home() + "/gallery covers/" + name + "-" + std::to_string(n) + ".jpg";
    QImage image(1200, 1800, QImage::Format_RGB32);
    // The hue steps by 37 degrees per issue, so neighbouring covers differ: issue 1 gets 37, issue
    // 2 gets 74, issue 10 gets 10; the drawn number makes every cover distinct as well.
    image.fill(QColor::fromHsv((n * 37) % 360, 160, 200));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(n));
    painter.end();
    // AddTitle creates the covers directory before the first call; the result of the save is not
    // checked.
    image.save(QString::fromStdString(path), "JPEG", 85);
    return path;
}

// Adds one books row and then the title's issues, each numbered 1 to issues in both IssueNo and
// IssueNoV and holding the full path of its own cover.
void AddTitle(const std::string& title, int issues) {
    std::filesystem::create_directories(gCollection->Home() + "/gallery covers");
    auto books = Table("books.dat", "");
    books->Append();
    books->FieldByName("Books").SetAsString(title);
    books->Post();
    auto comics = Table("comic.dat", "BookIndex");
    for (int n = 1; n <= issues; ++n) {
        comics->Append();
        comics->FieldByName("Books").SetAsString(title);
        comics->FieldByName("Type").SetAsString("Issue");
        comics->FieldByName("IssueNoV").SetAsString(std::to_string(n));
        comics->FieldByName("IssueNo").SetAsInteger(n);
        comics->FieldByName("Title").SetAsString("Story " + std::to_string(n));
        comics->FieldByName("CoverImage").SetAsString(Cover(title, n));
        comics->Post();
    }
}

// Pending events are handled first so layout and paint requests are done, then the viewport is
// grabbed, which renders it even offscreen.
void Paint(TGalleryForm& gallery) {
    QApplication::processEvents();
    gallery.GalleryBrowser->viewport()->grab();
}

TGalleryHost Host() { return {gCollection->Home()}; }

void BM_TitleGalleryFirstPaint(benchmark::State& state) {
    auto books = Table("books.dat", "");
    // The gallery is built from this table while it stands on the title.
    books->Locate("Books", std::string("Bench Gallery"), {});
    for (auto _ : state) {
        // Clearing the cover cache each iteration makes every first paint decode its covers again.
        GalleryCovers().Clear();
        TFormGallery gallery(Host(), kDatabase, *books);
        gallery.resize(1280, 1024);
        gallery.show();
        gallery.FormActivate();
        Paint(gallery);
        state.PauseTiming();
        gallery.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TitleGalleryFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TitleGalleryUnchangedReactivation(benchmark::State& state) {
    auto books = Table("books.dat", "");
    books->Locate("Books", std::string("Bench Gallery"), {});
    // The window is made and painted once before the loop, and the page load count recorded, so
    // the check after the loop can prove the reactivations read no page again.
    TFormGallery gallery(Host(), kDatabase, *books);
    gallery.resize(1280, 1024);
    gallery.show();
    gallery.FormActivate();
    Paint(gallery);
    const int loads = gallery.GalleryBrowser->PageLoads();
    for (auto _ : state) {
        gallery.FormActivate();
        Paint(gallery);
    }
    if (gallery.GalleryBrowser->PageLoads() != loads) state.SkipWithError("the unchanged page was read again");
    gallery.close();
}
BENCHMARK(BM_TitleGalleryUnchangedReactivation)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SearchGalleryOf1000FirstPaint(benchmark::State& state) {
    auto query = dataset::MakeComponent<vantrel::TVantrelQuery>();
    query->SetDatabaseName(kDatabase);
    // The query is opened once, outside the timing; it joins each issue of the search title with
    // its title's DefaultThumb.
    query->SQL().Add("SELECT Comic.*, Books.DefaultThumb FROM Comic INNER JOIN Books ON Comic.Books = Books.Books");
    query->SQL().Add("WHERE Comic.Books = 'Bench Search' ORDER BY Comic.Books ASC, Comic.Type DESC, Comic.IssueNo ASC");
    query->Open();
    for (auto _ : state) {
        GalleryCovers().Clear();
        TFormSGallery gallery(Host(), query.get());
        gallery.resize(1280, 1024);
        gallery.show();
        gallery.FormActivate();
        Paint(gallery);
        state.PauseTiming();
        // Decoding every pending cover, untimed, lets the peak memory include the covers of the
        // whole page and not only those painted.
        gallery.GalleryBrowser->DecodeAllPending();  // the memory of the whole page's covers
        gallery.close();
        state.ResumeTiming();
    }
    rusage usage{};
    // ru_maxrss is the process's high-water mark, so it also covers any benchmark that ran before
    // this one; on Linux it is in kilobytes, hence the division by 1024.
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SearchGalleryOf1000FirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    bench_support::TBenchProgram program(argc, argv);
    {
        bench_support::TSampleCollection collection;
        gCollection = &collection;
        // Both bench titles are added after the database is registered and before any benchmark
        // runs, so every run sees the same data.
        auto database = bench_support::MakeBenchDatabase(kDatabase, collection.DataDir());
        AddTitle("Bench Gallery", kTitleIssues);
        AddTitle("Bench Search", kSearchResults);
        program.RunBenchmarks();
        // The database is released before the collection it reads from is destroyed at the end of
        // this block.
        database.reset();
        gCollection = nullptr;
    }
    return 0;
}
