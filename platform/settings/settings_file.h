#pragma once
// The settings file: the whole key tree as JSON, values and subkeys as
// arrays so that their order, their spelling and names of any characters
// (the empty one included) survive:
//   {"format": 1, "root": {"values": [[name, text], ...],
//                          "keys": [{"name": ..., "values": ..., "keys": ...}]}}
// Writing goes to "<file>.new" beside the file, synced, then renamed over
// it: a crash at any point leaves the old file or the new one whole.
#include <memory>
#include <string>

namespace settings {

class TSettingsKey;

// The tree in the file; an empty root when the file does not exist. Raises
// ESettingsError when it cannot be read or is not a settings file.
std::unique_ptr<TSettingsKey> ReadSettingsFile(const std::string& path);
// Raises ESettingsError when the file cannot be written; the old file then
// stays as it was.
void WriteSettingsFile(const std::string& path, const TSettingsKey& root);

}  // namespace settings
