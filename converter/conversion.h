#pragma once
// TConversion: the one run that turns a collection kept in the previous
// version's three Paradox tables into the current tables, apart from the
// window that shows it (the window hands in a TConversionView and answers
// the boxes through ui::Prompts()).
//
// The run, under the collection program's single-copy lock: settle what a
// killed restore or conversion left, check the three old tables whole (a
// table the reader refuses stops the run before anything is archived),
// archive the old files into backup/OldData.bak (or the next free name; an
// existing archive is never overwritten), create the new tables in a private
// staging directory beside data/ and fill them there, and only when every
// step has succeeded move the new files into data/ and delete the old ones,
// as one step across a kill. Any failure removes the staging directory and
// leaves data/ as it was, so that the next run starts again cleanly.
//
// Owns the database component "ComicDatabase", the three new tables and
// the three old ones while a run lasts.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/os/program_lock.h"

namespace dataset {
class TDataSet;
}
namespace paradox {
class TParadoxDataSet;
}

namespace panelvault {

inline constexpr const char* kReadyText = "Ready to upgrade...";
inline constexpr const char* kNothingToUpgradeText = "There aren't any old files to upgrade!";
inline constexpr const char* kBackedUpText = "Old tables backed up to ";
inline constexpr const char* kCompletedText = "Database upgrade completed successfully!";
inline constexpr const char* kCurrentTablesText =
    "The data directory already holds Panelvault 4.0 tables. Move them away and run Panelporter again.";
inline constexpr const char* kConverterDatabaseName = "ComicDatabase";
inline constexpr const char* kCollectionInUseText =
    "Panelvault or another Panelporter is using this collection. Close it and run Panelporter again; nothing was "
    "changed.";
inline constexpr const char* kOldDataArchive = "OldData.bak";

// What the window shows of a run.
class TConversionView {
public:
    virtual ~TConversionView() = default;
    // The status line; `repaint` shows it at once.
    virtual void SetStatus(const std::string& text, bool repaint) = 0;
    virtual void ShowGauge() = 0;
    virtual void SetGaugeMax(int maximum) = 0;
    virtual void SetGauge(int position) = 0;
};

enum class TConversionOutcome {
    NothingToUpgrade,  // no old issues table: the program ends
    Completed,         // converted: the program ends
    Stopped,           // a box said why; the window stays at its status
    Refused,           // another program has the collection: nothing changed, the program ends
};

class TConversion {
public:
    TConversion(std::filesystem::path programDir, TConversionView& view);

    // The activation's work: the boxes and the whole run. An error stops
    // the run and is shown in the error box.
    TConversionOutcome Activate();
    // The run itself; raises what stops it, after undoing everything.
    TConversionOutcome Upgrade();
    // Archives the old files; returns the archive's name when it was
    // completed, nothing otherwise (its errors shown in error boxes).
    bool BackupData(std::string& archiveName);

private:
    std::filesystem::path DataDir() const { return programDir_ / "data"; }
    void FillTables(const std::string& stagingDir);
    // Copies every record of an old table into the new table `newTable`,
    // the fields from `firstField` on by name; the gauge shows the records
    // copied plus `gaugeLead`.
    void CopyTable(paradox::TParadoxDataSet& from, dataset::TDataSet& to, const std::string& newTable,
                   const std::string& status, int firstField, int gaugeLead);
    void SwapIntoPlace(const std::filesystem::path& stagingDir);

    std::filesystem::path programDir_;
    TConversionView& view_;
    std::unique_ptr<os::ProgramLock> lock_;  // from Activate until the run's end
};

}  // namespace panelvault
