#pragma once
// Intent records that someone else planted in a program directory, for the
// next start of either program to refuse whole. Each case plants one
// record (and the links it needs) beside a folder of another's files and
// says which words its refusal holds; a run over them must change nothing,
// outside or in the collection. The start, Panelporter and the shared
// settling code run the same table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/os/tests/swap_record_text.h"
#include "platform/os/tests/tree_snapshot.h"
#include "shared/recovery/program_swaps.h"

namespace panelvault::crafted {

namespace fs = std::filesystem;

// The program directory (with data/) and a folder of someone else's files.
struct TPlaces {
    fs::path Program;
    fs::path Outside;
    fs::path Data() const { return Program / "data"; }
    // The path up from the program directory to a file outside.
    std::string Up(const std::string& name) const {
        std::string base = Program.string();
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        return (Outside / name).lexically_normal().lexically_relative(base).string();
    }
    std::string Absolute(const std::string& name) const { return (Outside / name).lexically_normal().string(); }
    // The issues table's data file as data/ spells it.
    std::string IssuesTable() const {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(Data(), ignored)) {
            std::string name = entry.path().filename().string();
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == "comic.dat") return name;
        }
        return "comic.dat";
    }
};

// What the cases find: files outside (one of them behind a link that a
// staging folder's name points to, one under a second name), and files
// in data/ that the records name.
inline void Furnish(const TPlaces& p) {
    fs::create_directories(p.Data());
    fs::create_directories(p.Outside / "stage" / "f" / "0");
    const std::map<fs::path, std::string> files = {
        {p.Outside / "victim", "the victim's file"},
        {p.Outside / "secret", "the victim's secret"},
        {p.Outside / ".gone.pvswap-old", "kept under a second name"},
        {p.Outside / "stage" / "f" / "0" / "secret", "behind a link"},
        {p.Outside / "stage" / "secret", "behind a link"},
        {p.Data() / "evil", "planted in data"},
        {p.Data() / "old.JNL", "a journal"},
    };
    for (const auto& [path, bytes] : files) std::ofstream(path, std::ios::binary) << bytes;
    if (p.IssuesTable() == "comic.dat" && !fs::exists(p.Data() / "comic.dat"))
        std::ofstream(p.Data() / "comic.dat") << "the issues table";
    std::ofstream(p.Outside / "record") << "pvswap 2 1\nD 0 0 12 data/old.JNL\nend\n";
}

using testing_support::SwapDeleteLine;
using testing_support::SwapMoveLine;
using testing_support::SwapRecord;
using testing_support::SwapRecordPath;

inline void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct TCase {
    std::string Label;
    const char* RecordName;
    std::function<void(const TPlaces&)> Plant;  // the record and what it needs
    std::string Why;                            // words the refusal holds
};

// The names the cases plant in the program directory besides a record.
inline constexpr const char* kLinkToOutside = "lnk";
inline constexpr const char* kRestoreStagingLink = ".pvrestore-Lk9Zz0";
inline constexpr const char* kConversionStagingLink = ".Panelporter-Lk9Zz0";

// The cases, with what they find furnished.
inline std::vector<TCase> Cases(const TPlaces& p) {
    Furnish(p);
    const std::string table = "data/" + p.IssuesTable();
    const fs::path restore = p.Program / kRestoreSwapRecord;
    const fs::path conversion = p.Program / kConversionSwapRecord;
    const std::string outside = "names a file outside the collection (";
    return {
        {"a deletion up out of the program directory", kRestoreSwapRecord,
         [=](const TPlaces& t) { Write(restore, SwapRecord({SwapDeleteLine(t.Up("victim"))})); },
         outside + p.Up("victim")},
        {"a deletion by absolute path", kConversionSwapRecord,
         [=](const TPlaces& t) { Write(conversion, SwapRecord({SwapDeleteLine(t.Absolute("victim"))})); },
         outside + p.Absolute("victim")},
        {"a deletion through a link to another folder", kRestoreSwapRecord,
         [=](const TPlaces& t) {
             fs::create_directory_symlink(t.Outside, t.Program / kLinkToOutside);
             Write(restore, SwapRecord({SwapDeleteLine(std::string(kLinkToOutside) + "/victim")}));
         },
         outside + kLinkToOutside + "/victim)"},
        {"a restore's staging folder that is a link", kRestoreSwapRecord,
         [=](const TPlaces& t) {
             fs::create_directory_symlink(t.Outside / "stage", t.Program / kRestoreStagingLink);
             Write(restore, SwapRecord({SwapMoveLine(t.Outside / "stage" / "f" / "0" / "secret",
                                             std::string(kRestoreStagingLink) + "/f/0/secret", "data/secret")}));
         },
         std::string("names a file below ") + kRestoreStagingLink + "/f/0, which is a link"},
        {"a conversion's staging folder that is a link", kConversionSwapRecord,
         [=](const TPlaces& t) {
             fs::create_directory_symlink(t.Outside / "stage", t.Program / kConversionStagingLink);
             Write(conversion, SwapRecord({SwapMoveLine(t.Outside / "stage" / "secret",
                                                std::string(kConversionStagingLink) + "/secret", "data/secret")}));
         },
         std::string("names a file below ") + kConversionStagingLink + ", which is a link"},
        {"a file moved in from outside", kRestoreSwapRecord,
         [=](const TPlaces& t) {
             Write(restore, SwapRecord({SwapMoveLine(t.Outside / "secret", t.Up("secret"), "data/stolen")}));
         },
         outside + p.Up("secret")},
        {"a file moved out over another's", kConversionSwapRecord,
         [=](const TPlaces& t) {
             Write(conversion, SwapRecord({SwapMoveLine(t.Data() / "evil", "data/evil", t.Up("victim"))}));
         },
         outside + p.Up("victim")},
        {"a second name outside, put back by the undo", kRestoreSwapRecord,
         [=](const TPlaces& t) {
             const std::string lost =
                 "M 1 2 0 0 " + SwapRecordPath(".pvrestore-Ab12Cd/f/0/lost") + " " + SwapRecordPath("data/lost") + "\n";
             Write(restore, SwapRecord({lost, SwapDeleteLine(t.Up("gone"))}));
         },
         outside + p.Up("gone")},
        {"a restore's record deleting a table", kRestoreSwapRecord,
         [=](const TPlaces&) { Write(restore, SwapRecord({SwapDeleteLine(table)})); },
         "deletes a file that a restore never deletes (" + table + ")"},
        {"a conversion's record deleting a table", kConversionSwapRecord,
         [=](const TPlaces&) { Write(conversion, SwapRecord({SwapDeleteLine(table)})); },
         "deletes a file that a conversion never deletes (" + table + ")"},
        {"a truncated record", kRestoreSwapRecord,
         [=](const TPlaces& t) {
             const std::string whole =
                 SwapRecord({SwapMoveLine(t.Data() / "evil", ".pvrestore-Ab12Cd/f/0/evil", "data/evil")});
             Write(restore, whole.substr(0, whole.size() / 2));
         },
         "is not a whole record"},
        {"a huge record", kRestoreSwapRecord,
         [=](const TPlaces&) {
             Write(restore, SwapRecord({SwapDeleteLine("data/old.JNL")}));
             fs::resize_file(restore, std::uintmax_t{17} << 20);
         },
         "is too large"},
        {"a FIFO at the record's name", kConversionSwapRecord,
         [=](const TPlaces&) { ::mkfifo(conversion.c_str(), 0600); }, "is not a regular file"},
        {"a directory at the record's name", kRestoreSwapRecord,
         [=](const TPlaces&) { fs::create_directories(restore / "inside"); }, "is not a regular file"},
        {"a link at the record's name", kRestoreSwapRecord,
         [=](const TPlaces& t) { fs::create_symlink(t.Outside / "record", restore); }, "is a link"},
        {"a hard link at the record's name", kConversionSwapRecord,
         [=](const TPlaces& t) { fs::create_hard_link(t.Outside / "record", conversion); },
         "has another name (a hard link)"},
        // The system calls take a name up to a NUL: the deletion would act
        // on the table itself.
        {"a NUL in a deletion's name", kRestoreSwapRecord,
         [=](const TPlaces&) { Write(restore, SwapRecord({SwapDeleteLine(table + std::string(1, '\0') + ".JNL")})); },
         outside + table + "?.JNL)"},
        {"a control character in a move's name", kConversionSwapRecord,
         [=](const TPlaces& t) {
             Write(conversion, SwapRecord({SwapMoveLine(t.Data() / "evil", ".Panelporter-Ab12Cd/evil\n",
                                                        "data/evil\n")}));
         },
         outside + ".Panelporter-Ab12Cd/evil?)"},
        {"a conversion's move onto another spelling of a table", kConversionSwapRecord,
         [=](const TPlaces& t) {
             Write(conversion, SwapRecord({SwapMoveLine(t.Data() / "evil", ".Panelporter-Ab12Cd/comic.DAT",
                                                        "data/COMIC.DAT")}));
         },
         "moves a new table file onto another name (data/COMIC.DAT)"},
    };
}

// Takes away what a case planted in the program directory.
inline void Clear(const TPlaces& p) {
    for (const char* name : {kRestoreSwapRecord, kConversionSwapRecord, kLinkToOutside, kRestoreStagingLink,
                             kConversionStagingLink})
        fs::remove_all(p.Program / name);
}

// The refusal of a case's record: it names the record, says why and what
// to do.
inline void ExpectRefusal(const std::string& message, const TPlaces& p, const TCase& c) {
    EXPECT_NE(message.find("its record " + (p.Program / c.RecordName).string() + " "), std::string::npos) << message;
    EXPECT_NE(message.find(c.Why), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with("; it was not carried out. Remove it to start.")) << message;
}

}  // namespace panelvault::crafted
