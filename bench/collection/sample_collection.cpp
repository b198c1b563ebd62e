/*
 * Builds the sample collection in a fresh temporary directory and fills its data tables. The
 * constructor makes the home/data and private directories, points the default session's private
 * directory at the private one, then calls Fill. Fill writes the titles, then the cover pictures,
 * then the issues in the order IssueOrder gives. IssueTitle and IssueNumber map an issue's index
 * to its title and number, so every order yields the same records. The destructor removes the
 * whole tree.
 */
#include "collection/sample_collection.h"

#include <stdlib.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/options.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/session_list.h"
#include "engine/components/vantrel_session.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/component/component.h"
#include "platform/dataset/fields/field.h"
#include "shared/schema/create_data_tables.h"

namespace bench_support {
namespace {

using dataset::MakeComponent;

// Cover-sized pictures that differ, so each one is decoded afresh.
std::string MakeCover(const std::string& directory, int number) {
    QImage image(300, 450, QImage::Format_RGB32);
    // The hue steps by 37 degrees: cover 1 gets hue 37, cover 10 gets 370 mod 360 = 10.
    image.fill(QColor::fromHsv(number * 37 % 360, 160, 200));
    QPainter painter(&image);
    painter.drawText(image.rect(), Qt::AlignCenter, QString("Cover %1").arg(number));
    painter.end();
    const std::string path = directory + "/cover" + std::to_string(number) + ".jpg";
    if (!image.save(QString::fromStdString(path), "JPG")) throw std::runtime_error("cannot write " + path);
    return path;
}

// Issue i (0-based) is issue number i / kTitles + 1 of title i % kTitles;
// from `shared` on, the issues of the long run.
std::string IssueTitle(int i, int shared) {
    // Example with Issues 50,000 and LongRun 10 (shared 49,990): issue 49,995 is issue 6 of the
    // long run, and issue 4,001 is issue 3 of "Title 1".
    return i >= shared ? std::string(kLongRunTitle) : "Title " + std::to_string(i % kTitles);
}
int IssueNumber(int i, int shared) { return i >= shared ? i - shared + 1 : i / kTitles + 1; }

// Whether issue i gets notes: a hash of i, so that the issues with notes
// are spread over every title rather than falling on every tenth title.
bool HasNotes(int i, int every) {
    // A multiplicative hash whose low bits are dropped by the shift; every = 0 gives no notes and
    // also keeps the modulo away from zero.
    return every > 0 && (static_cast<std::uint32_t>(i) * 2654435761u >> 8) % static_cast<std::uint32_t>(every) == 0;
}

// Notes of 200 to 1,400 bytes, as collectors write them.
std::string Notes(int i) {
    std::string notes = "Notes on issue " + std::to_string(i) + ":";
    // i % 7 picks one of seven lengths, 200, 400, … 1,400; the loop overshoots and resize cuts to
    // the exact length.
    const std::size_t length = 200 + static_cast<std::size_t>(i % 7) * 200;
    while (notes.size() < length) notes += " Bought at the fair, bagged and boarded, cover slightly creased.";
    notes.resize(length);
    return notes;
}

// The issues 0 .. Issues-1 in the order they are added.
std::vector<int> IssueOrder(const TSampleOptions& options) {
    std::vector<int> order(static_cast<std::size_t>(options.Issues));
    std::iota(order.begin(), order.end(), 0);
    // shared is the index of the first long-run issue; with LongRun 0 it equals Issues and no
    // issue belongs to the long run.
    const int shared = options.Issues - options.LongRun;
    if (options.Order == TIssueOrder::KeyOrder) {
        std::sort(order.begin(), order.end(), [shared](int a, int b) {
            // The pairs compare as strings first, so "Long Run" sorts before every "Title …" and
            // "Title 10" before "Title 2".
            return std::pair(IssueTitle(a, shared), IssueNumber(a, shared)) <
                   std::pair(IssueTitle(b, shared), IssueNumber(b, shared));
        });
    } else if (options.Order == TIssueOrder::Shuffled) {
        // A fixed seed makes the shuffled order the same on every run.
        std::shuffle(order.begin(), order.end(), std::mt19937(20));
    }
    return order;
}

void Fill(const std::string& data, const TSampleOptions& options) {
    panelvault::CreateDataTables(data);
    auto titles = MakeComponent<vantrel::TVantrelTable>();
    titles->SetDatabaseName(data);
    titles->SetTableName("books.dat");
    titles->Open();
    for (int t = 0; t < kTitles; ++t) {
        titles->Append();
        titles->FieldByName("Books").SetAsString("Title " + std::to_string(t));
        titles->FieldByName("Publisher").SetAsString("Publisher " + std::to_string(t % 40));
        titles->Post();
    }
    // The long-run title gets a row only when it will have issues.
    if (options.LongRun > 0) {
        titles->Append();
        titles->FieldByName("Books").SetAsString(kLongRunTitle);
        titles->FieldByName("Publisher").SetAsString("Publisher 0");
        titles->Post();
    }
    titles->Close();
    std::vector<std::string> covers;
    for (int c = 0; c < options.Covers; ++c) covers.push_back(MakeCover(data, c));
    auto issues = MakeComponent<vantrel::TVantrelTable>();
    issues->SetDatabaseName(data);
    issues->SetTableName("comic.dat");
    issues->Open();
    const int shared = options.Issues - options.LongRun;
    for (const int i : IssueOrder(options)) {
        const int number = IssueNumber(i, shared);
        issues->Append();
        issues->FieldByName("Books").SetAsString(IssueTitle(i, shared));
        issues->FieldByName("IssueNo").SetAsInteger(number);
        issues->FieldByName("IssueNoV").SetAsString(std::to_string(number));
        issues->FieldByName("TypeL").SetAsString("A");
        issues->FieldByName("WrittenBy").SetAsString("Writer " + std::to_string(i % 700));
        issues->FieldByName("PencilsBy").SetAsString("Penciller " + std::to_string(i % 500));
        if (HasNotes(i, options.MemoEvery)) issues->FieldByName("FormatNotes").SetAsString(Notes(i));
        // Covers go round-robin over issue number plus title: with 3 covers, issue 2,001 (issue 2
        // of "Title 1") takes cover (1 + 1) % 3 = 2; with no covers the field stays empty.
        if (!covers.empty()) issues->FieldByName("CoverImage").SetAsString(covers[static_cast<std::size_t>(i / kTitles + i % kTitles) % covers.size()]);
        issues->Post();
    }
    issues->Close();
}

}  // namespace

TSampleCollection::TSampleCollection(const TSampleOptions& options) : Settings(Store, panelvault::kSettingsRoot) {
    root_ = (std::filesystem::temp_directory_path() / "pvbench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place inside root_'s own buffer, so root_ then holds the real
    // directory name.
    if (mkdtemp(root_.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    home_ = root_ + "/home";
    std::filesystem::create_directories(DataDir());
    std::filesystem::create_directories(root_ + "/private");
    // Sessions opened later by the tables and windows find their private files inside the same
    // temporary tree.
    vantrel::DefaultSessionComponent()->SetPrivateDir(root_ + "/private");
    Fill(DataDir(), options);
}

TSampleCollection::~TSampleCollection() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace bench_support
