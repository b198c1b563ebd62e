#pragma once
// The collection the program-level benchmarks run on: 2,000 titles of 40
// publishers and 50,000 issues (25 a title), with writers and pencillers
// repeating, made in a temporary directory laid out as the program's own
// (home/data), with the session's private directory beside it. Issues can
// be given cover pictures, a few small files shared round-robin, one more
// title can hold a long run of the issues, some issues can carry notes (a
// memo), and the issues can be added in another order.
#include <string>

#include "app/startup/startup_splash.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/settings/settings_store.h"

namespace bench_support {

inline constexpr int kTitles = 2000;
inline constexpr int kIssues = 50000;
// The title of the long run (TSampleOptions::LongRun).
inline constexpr const char* kLongRunTitle = "Long Run";

// The order in which the issues are added, which is the order of their
// records in the file.
enum class TIssueOrder {
    IssueAfterIssue,  // every title's first issue, then every title's second, ...
    KeyOrder,         // title after title (by name), issue after issue
    Shuffled,         // no order, as in a collection kept for years
};

struct TSampleOptions {
    int Covers = 0;  // distinct cover pictures; 0 leaves CoverImage empty
    int Issues = kIssues;
    // Issues 1 to LongRun of the title kLongRunTitle, taken out of Issues
    // (the other titles share the rest); 0 for no such title.
    int LongRun = 0;
    TIssueOrder Order = TIssueOrder::IssueAfterIssue;
    // About one issue in MemoEvery gets notes in its memo field FormatNotes,
    // a few hundred bytes to a little over a kilobyte; 0 for none.
    int MemoEvery = 0;
};

class TSampleCollection {
public:
    // Makes the directories and the tables; throws when it cannot.
    explicit TSampleCollection(const TSampleOptions& options = {});
    ~TSampleCollection();
    TSampleCollection(const TSampleCollection&) = delete;
    TSampleCollection& operator=(const TSampleCollection&) = delete;

    // The program directory ("home"), its data directory below it.
    const std::string& Home() const { return home_; }
    std::string DataDir() const { return home_ + "/data"; }

    // The program's settings, in memory.
    settings::TSettingsStore Store;
    settings::TRegIniFile Settings;

private:
    std::string root_;
    std::string home_;
};

class TSilentSplash : public panelvault::TStartupSplash {
public:
    void SetLabel(const QString&) override {}
    void SetGauge(int) override {}
};

}  // namespace bench_support
