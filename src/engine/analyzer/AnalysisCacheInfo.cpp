/*
 * Renders an analysis's settings as INI texts, writes them with the hit times and log flags as a
 * fixed sequence of records, and handles a separate marker stream. WriteCacheInfo gets the two
 * comparison texts from BuildCacheFingerprints and adds the stored copies. Because the comparison
 * is by bytes, the order of sections and keys produced here is part of the format: changing it
 * makes existing stored data look different.
 */
#include "engine/analyzer/AnalysisCacheInfo.h"

#include <cstdint>
#include <cstring>

#include "engine/analyzer/Analyzer.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/IgnoreLists.h"
#include "foundation/options/Options.h"
#include "foundation/rules/SearchEngines.h"
#include "profile/settings/Profile.h"
#include "tables/TableDefinitions.h"

namespace qvx {

namespace {

constexpr char kMarkStream[] = "2.dat";

void PutLe32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Without a tables service the result is the text of an empty INI, not an error. The same text
// goes into the settings fingerprint and into a record of its own.
std::string UsedTablesText(const CAnalyzer& analyzer) {
  CIniFile ini;
  if (analyzer.Services().tables != nullptr) {
    WriteUsedTableDefinitions(ini, *analyzer.Services().tables, analyzer.Profile());
  }
  return ini.GetText();
}

// Joins nine fields with eight separators, the name first. Empty fields keep their separator, so
// the later positions do not shift.
std::string SearchEngineText(const CSearchEngineNode& engine) {
  const char sep = '\x01';
  std::string text = engine.name;
  for (const std::string* field : {&engine.hostPattern, &engine.phraseKey, &engine.positionKey}) {
    text += sep;
    text += *field;
  }
  // The braces turn the flags into int32_t, as the list needs a single element type.
  for (const int32_t value : {engine.hostHasPath, engine.phraseInPath, int32_t{engine.nonUtf8},
                              int32_t{engine.originSslReferrer}, int32_t{engine.allReferrers}}) {
    text += sep;
    text += std::to_string(value);
  }
  return text;
}

bool WriteText(CAnalysisDatabase& database, const std::string& text) {
  // The extra byte is the terminating NUL, so even an empty text is written as a one-byte record.
  return database.WriteRecordParts(text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

std::string MarkPath(CAnalysisDatabase& database) {
  const std::string folder = database.ResolveFolderPath({kCacheInfoFolder});
  // An unresolved folder gives an empty path, which the callers check before touching a stream.
  return folder.empty() ? std::string() : folder + '\\' + kMarkStream;
}

}  // namespace

// Each settings part gets its own CIniFile, so a section name used by two parts cannot merge them.
void BuildCacheFingerprints(const CAnalyzer& analyzer, std::string& settingsText,
                            std::string& definitionsText) {
  const COptions& options = analyzer.Options();
  settingsText.clear();
  {
    CIniFile ini;
    ini.SetValue("AnalysisEngine", "EngineVersion", kEngineVersion);
    settingsText += ini.GetText();
  }
  {
    CIniFile ini;
    analyzer.Profile().WriteToIni(ini, false);
    settingsText += ini.GetText();
  }
  {
    CIniFile ini;
    COptions::WriteMainCfg(ini, options, false, false);
    settingsText += ini.GetText();
  }
  {
    CIniFile ini;
    WriteIgnoreListSettings(options.ignoreLists, ini, options.UseHostIgnoreList,
                            options.UseReferrerIgnoreList);
    settingsText += ini.GetText();
  }
  settingsText += UsedTablesText(analyzer);

  CIniFile ini;
  // What counts is whether a path is set, not the path: moving a database file leaves the text
  // unchanged, while adding or removing one changes it.
  ini.SetValueI("GeoDBs", "City", options.GeoIPCityDatabasePath.empty() ? 0 : 1);
  ini.SetValueI("GeoDBs", "Org", options.GeoIPOrgDatabasePath.empty() ? 0 : 1);
  int n = 0;
  for (const CSearchEngineNode* engine = options.searchEngines.Head(); engine != nullptr;
       engine = engine->next) {
    // Keys are numbered from 0 in list order, so reordering the engines changes the fingerprint as
    // well.
    ini.SetValue("SearchEngines", "SearchEngine" + std::to_string(n++), SearchEngineText(*engine));
  }
  options.osTable.WriteToIni(ini, "OperatingSystems");
  options.browserTable.WriteToIni(ini, "Browsers");
  options.deviceTable.WriteToIni(ini, "DeviceTypes");
  options.spiderTable.WriteToIni(ini, "Spiders");
  definitionsText = ini.GetText();
}

// Clearing works on a copy, so the analyzer's profile keeps its passwords. A password field added
// to CLogSource or CReportDest has to be cleared here too, or it would be stored.
std::string BuildStoredProfileText(const CAnalyzer& analyzer) {
  // The database is read by other programs and users: its profile copy carries no password.
  CProfile copy = analyzer.Profile();
  auto clear = [](CLogSource& source) {
    source.FTPPassword.clear();
    source.HTTPPassword.clear();
  };
  clear(copy.mainLogSource);
  for (CLogSource& source : copy.logSources) clear(source);
  copy.mainReportDest.FTPPassword.clear();
  for (CReportDest& dest : copy.reportDests) dest.FTPPassword.clear();
  CIniFile ini;
  copy.WriteToIni(ini, true);
  return ini.GetText();
}

std::string BuildStoredOptionsText(const CAnalyzer& analyzer) {
  CIniFile ini;
  COptions::WriteMainCfg(ini, analyzer.Options(), true, true);
  return ini.GetText();
}

bool WriteCacheInfo(CAnalysisDatabase& database, const CAnalyzer& analyzer) {
  std::string settings;
  std::string definitions;
  // Both texts are ready before the stream is opened.
  BuildCacheFingerprints(analyzer, settings, definitions);
  if (!database.OpenNewWriteStream({kCacheInfoFolder}, true)) return false;
  uint8_t version[4];
  PutLe32(version, static_cast<uint32_t>(kCacheInfoVersion));
  uint8_t times[8];
  PutLe32(times, static_cast<uint32_t>(analyzer.FirstHitTime()));
  PutLe32(times + 4, static_cast<uint32_t>(analyzer.LastHitTime()));
  const uint8_t flags[2] = {static_cast<uint8_t>(analyzer.LogFlagA() ? 1 : 0),
                            static_cast<uint8_t>(analyzer.LogFlagB() ? 1 : 0)};
  // The chain stops at the first record that fails. Records are told apart by position, so a new
  // one changes the layout that kCacheInfoVersion stands for.
  bool ok = database.WriteRecordParts(version, 4) && database.WriteRecordParts(times, 8) &&
            database.WriteRecordParts(flags, 2) && WriteText(database, settings) &&
            WriteText(database, definitions) &&
            WriteText(database, BuildStoredProfileText(analyzer)) &&
            WriteText(database, BuildStoredOptionsText(analyzer)) &&
            WriteText(database, UsedTablesText(analyzer));
  // Closing happens after a failed write too, and its own failure turns the result false.
  if (!database.CloseStreams()) ok = false;
  return ok;
}

// The text inside is not looked at by HasUnfinishedMark, which goes by the stream's name.
bool SetUnfinishedMark(CAnalysisDatabase& database) {
  const std::string path = MarkPath(database);
  if (path.empty() || !database.OpenWriteStream(path)) return false;
  static constexpr char kText[] = "unfinished";
  const bool ok = database.WriteRecordParts(kText, sizeof kText);
  // The close stands first so that a failed write cannot skip it.
  return database.CloseWriteStream() && ok;
}

bool RemoveUnfinishedMark(CAnalysisDatabase& database) {
  const std::string path = MarkPath(database);
  return !path.empty() && database.DeleteStream(path);
}

bool HasUnfinishedMark(CAnalysisDatabase& database) {
  std::vector<std::string> streams;
  database.ListStreams({kCacheInfoFolder}, streams, 0, 0);
  for (const std::string& stream : streams) {
    const std::size_t cut = stream.rfind('\\');
    // Compares the part after the last backslash, so "folder\2.dat" and plain "2.dat" both match
    // while "12.dat" does not.
    if ((cut == std::string::npos ? stream : stream.substr(cut + 1)) == kMarkStream) return true;
  }
  return false;
}

}  // namespace qvx
