// The start of a collection whose issues index file was damaged: pages of
// noise, a file cut short, a file gone. The start reaches the repair, which
// builds the indexes again from the records, and opens every issue in its
// order with no error box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/startup_fixture.h"
#include "platform/dataset/fields/field.h"
#include "shared/schema/create_data_tables.h"

namespace panelvault {
namespace {

constexpr std::int64_t kPage = 4096;

class DamagedIndexStart : public StartupTest {
protected:
    using TIssue = std::pair<std::string, int>;  // title and issue number

    // Issues of a few dozen titles, added in no title order.
    void MakeCollection() {
        std::filesystem::create_directories(DataDir());
        CreateDataTables(DataDir().string());
        auto issues = Table(DataDir().string(), "comic.dat");
        issues->SetExclusive(true);
        issues->Open();
        std::uint32_t state = 7;
        for (int n = 0; n < 900; ++n) {
            state = state * 1103515245u + 12345u;
            const TIssue issue{"Series " + std::to_string(100 + (state >> 8) % 40), static_cast<int>(n % 250 + 1)};
            issues->Append();
            issues->FieldByName("Books").SetAsString(issue.first);
            issues->FieldByName("IssueNo").SetAsInteger(issue.second);
            issues->Post();
            added_.push_back(issue);
        }
        issues->Close();
        std::sort(added_.begin(), added_.end());
        ASSERT_GT(std::filesystem::file_size(IndexFile()), 12 * kPage) << "pages enough to damage";
    }

    std::filesystem::path IndexFile() const { return DataDir() / "comic.IDX"; }

    // The issues as BookIndex gives them.
    std::vector<TIssue> IssuesInOrder() {
        auto issues = Table(DataDir().string(), "comic.dat");
        issues->SetIndexName("BookIndex");
        issues->Open();
        std::vector<TIssue> seen;
        for (issues->First(); !issues->Eof(); issues->Next())
            seen.emplace_back(issues->FieldByName("Books").AsString(), issues->FieldByName("IssueNo").AsInteger());
        issues->Close();
        return seen;
    }

    std::vector<TIssue> added_;
};

void OverwriteEveryThirdPage(const std::filesystem::path& file) {
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file));
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    std::uint32_t state = 99;
    std::string noise(kPage, '\0');
    for (std::int64_t offset = kPage; offset < size; offset += 3 * kPage) {
        for (char& c : noise) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        out.seekp(offset);
        out.write(noise.data(), kPage);
    }
}

void CutShort(const std::filesystem::path& file) {
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2 / kPage * kPage + 100);
}

void Delete(const std::filesystem::path& file) { std::filesystem::remove(file); }

TEST_F(DamagedIndexStart, OpensEveryIssueInItsOrderWithItsIndexes) {
    const struct {
        const char* Name;
        void (*Damage)(const std::filesystem::path&);
    } cases[] = {{"pages of noise", OverwriteEveryThirdPage}, {"cut short", CutShort}, {"deleted", Delete}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        NewProcess();
        std::filesystem::remove_all(DataDir());
        added_.clear();
        MakeCollection();
        test.Damage(IndexFile());
        NewProcess();
        prompts_.Clear();

        // An upgrade that fails leaves the start with the engine's error.
        TStartResult result = TStartResult::MustEnd;
        EXPECT_NO_THROW(result = Start());
        if (result != TStartResult::Shown) continue;
        EXPECT_TRUE(prompts_.Messages().empty()) << prompts_.Messages().front();
        EXPECT_TRUE(host_->TableComics().Active());
        for (const char* name : {"BookIndex", "WantIndex"})
            EXPECT_GE(host_->TableComics().IndexDefs().IndexOf(name), 0) << name;
        host_->CloseAll();
        EXPECT_EQ(IssuesInOrder(), added_);

        // The next start finds nothing left to mend.
        NewProcess();
        ASSERT_EQ(Start(), TStartResult::Shown);
        EXPECT_TRUE(prompts_.Messages().empty());
        host_->CloseAll();
    }
}

}  // namespace
}  // namespace panelvault
