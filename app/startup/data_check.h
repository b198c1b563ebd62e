#pragma once
// The data check of every start: refuses old-format data, brings in the
// data files of another directory or creates empty tables, upgrades older
// table structures by their stored user version, then connects the
// database, repairs the two main tables and opens them.
//
// Old-format data and a failed upgrade stop the start (the first by the
// result, the second by the engine's exception); a failure while
// connecting, repairing or opening is reported with the support address
// and a mail link, and the start goes on with what is open.
#include <filesystem>
#include <string>

#include "app/startup/startup_host.h"

namespace panelvault {

inline constexpr const char* kOldFormatMessage =
    "Old-format data files detected! You must run Panelporter before you can use Panelvault 4.0.";

enum class TDataCheckResult { Ready, MustEnd };

TDataCheckResult CheckDataFields(TStartupContext& context);

// Copies the collection's files found in `directory` (current or old
// format) into the data directory. A file that cannot be copied is
// reported with its name; the others are still copied.
void MoveOldFiles(TStartupContext& context, const std::filesystem::path& directory);

// The upgrades of one table each, as the data check runs them; exposed for
// tests.
void UpgradeTitles(TStartupContext& context);
void UpgradeIssues(TStartupContext& context);
void UpgradeTrades(TStartupContext& context);

// The support address (a setting of the program's Options) and what the
// start shows and opens when connecting, repairing or opening fails.
QString SupportAddress(const settings::TRegIniFile& settings);
QString StartupErrorText(const QString& supportAddress);
QString StartupMailUrl(const QString& supportAddress);
void ReportStartupError(const QString& supportAddress);

}  // namespace panelvault
