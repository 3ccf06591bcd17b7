// hitdump: reads log files with the log reader and prints one tab-separated line per hit:
// time, client host, method, requested file, query, status, bytes, referrer, user agent,
// virtual host, user, time taken (ms). Then "lines=N hits=N rejected=N" on standard error.
// Every entry of a Zip archive is read, in directory order. Exit status 1 when a file cannot be
// read or the output cannot be written, 2 for a wrong command line.
// Times are seconds in the wall-clock time of the TZ environment (the machine's zone).
//
// With --profile FILE.pfl the logs are read with the format and settings of the profile's main
// log source (its first enabled source when it has several) and the program options of the data
// root in QUORVEX_DATA; each hit is classified as an analysis does (index file stripped, file
// kind and spider flag), the geolocation databases and custom entries of the options are opened,
// and only the hits that the ignore lists and the profile's hit-level filters accept (--accepted,
// the default) or reject (--rejected) are printed. Standard error then ends with
// " accepted=N". "rejected" counts broken lines either way.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "../common/OutputCheck.h"
#include "app/core/program/ProgramOptions.h"
#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "loginput/LogReader.h"
#include "loginput/LogSource.h"
#include "loginput/ProfileReaderSettings.h"
#include "profile/settings/Profile.h"
#include "profile/sources/LogFormat.h"
#include "records/HitClassifier.h"
#include "records/HitRecord.h"

namespace {

constexpr const char* kUsage =
    "usage: hitdump [--format auto|apache|iis|s3|elb] [--apache-preset N | --apache-format "
    "\"FORMAT\"] FILE...\n"
    "       hitdump --profile FILE.pfl [--accepted | --rejected] FILE...\n";

void Usage() { std::fputs(kUsage, stderr); }

void Help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "Prints one tab-separated line per hit, twelve columns: time (seconds since 1970), client "
      "host,\nmethod, requested file, query, status, bytes, referrer, user agent, virtual host, "
      "user,\ntime taken (ms). Then \"lines=N hits=N rejected=N\" on standard error.\n"
      "N of --apache-preset is 0 to 5. Every entry of a Zip archive is read, in directory "
      "order.\n"
      "--profile reads the logs as the profile's analysis does (options from QUORVEX_DATA) and\n"
      "prints the hits its ignore lists and hit filters accept (--accepted, the default) or\n"
      "reject (--rejected); standard error then ends with \" accepted=N\".\n",
      stdout);
}

void PutField(const char* text, std::string& out) {
  for (const char* p = text; *p; ++p) out += (*p == '\t' || *p == '\n' || *p == '\r') ? ' ' : *p;
}

// The Apache preset number: 0 to 5 written in digits; -1 for anything else.
int PresetNumber(const std::string& text) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '5') return -1;
  return text[0] - '0';
}

struct Totals {
  int64_t lines = 0;
  int64_t hits = 0;
  int64_t rejected = 0;
};

// The log source whose format a profile's logs are read with.
const qvx::CLogSource& MainSource(const qvx::CProfile& profile) {
  if (profile.mainLogSource.Source == qvx::CLogSource::kSeveral) {
    for (const qvx::CLogSource& source : profile.logSources) {
      if (source.SourceEnabled) return source;
    }
  }
  return profile.mainLogSource;
}

// What --profile adds: the program options, the profile, the classifier and the decision.
struct ProfileRun {
  qvx::CProgramOptions program;
  std::unique_ptr<qvx::CProfile> profile;
  std::unique_ptr<qvx::CHitClassifier> classifier;
  bool printAccepted = true;
  int64_t accepted = 0;

  explicit ProfileRun(const std::string& path) {
    program.LoadAll();
    qvx::COptions& options = program.options;
    const qvx::CountryCodeLookup codes = qvx::CountryCodesOf(options.domains);
    profile = std::make_unique<qvx::CProfile>(options, &program.tableDefinitions);
    profile->LoadFromFile(path, &codes);
    classifier = std::make_unique<qvx::CHitClassifier>(options.ImageExts, options.PageExts,
                                                       options.DownloadExts, &options.spiderTable);
    program.geoIPLocator.OpenDatabases(options);
    program.geoIPLocator.SetCustomEntries(options.customGeoIPEntries);
    profile->ResetFilterCaches();
  }

  // Classifies the hit and tells whether it is printed.
  bool Decide(qvx::HitRecord& hit) {
    profile->StripIndexFile(hit.uriStem);
    classifier->ClassifyHit(hit);
    const bool ok = profile->IsHitAccepted(hit);
    if (ok) ++accepted;
    return ok == printAccepted;
  }
};

// How the logs are read: the machine's time zone (as TZ sets it) with requested files keeping
// their whole query, or the profile's settings, format and time range.
struct ReadSettings {
  qvx::LogReaderSettings reader;
  qvx::LogFormat format;
  bool resolveHostNames = false;
  qvx::LogReaderRange range;
  ProfileRun* run = nullptr;  // with --profile
};

// Prints the hits of one file or one Zip entry. False when it cannot be read to its end.
bool DumpLog(const ReadSettings& settings, const std::string& file, const std::string& entry,
             Totals& totals) {
  qvx::CLogReader reader(settings.reader, settings.format, settings.resolveHostNames,
                         settings.range.allTime, settings.range.start, settings.range.end);
  auto rec = std::make_unique<qvx::HitRecord>();
  std::string out;
  int64_t lines = 0;
  bool ok = true;
  try {
    reader.OpenLogFile(file, entry);
    bool end = false;
    int32_t percent = 0;
    while (!end) {
      if (!reader.ReadNextHit(percent, lines, *rec, end)) continue;
      ++totals.hits;
      if (settings.run != nullptr && !settings.run->Decide(*rec)) continue;
      const qvx::HitRecord& r = *rec;
      out.clear();
      out += std::to_string(r.time);
      for (const char* text : {r.clientHost, r.method, r.uriStem, r.query}) {
        out += '\t';
        PutField(text, out);
      }
      out += '\t' + std::to_string(r.status) + '\t' + std::to_string(r.bytes);
      for (const char* text : {r.referrer, r.userAgent, r.virtualHost, r.user}) {
        out += '\t';
        PutField(text, out);
      }
      out += '\t' + std::to_string(r.timeTaken) + '\n';
      std::fwrite(out.data(), 1, out.size(), stdout);
    }
    reader.CloseLogFile();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hitdump: %s\n", e.what());
    ok = false;
  }
  totals.lines += lines;
  totals.rejected += reader.RejectedLineCount();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  qvx::LogFormat format;
  std::vector<std::string> files;
  std::string profilePath;
  bool formatGiven = false;
  int decision = 0;  // 1 --accepted, 2 --rejected
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg.rfind("--format", 0) == 0 || arg.rfind("--apache-", 0) == 0) formatGiven = true;
    if (arg == "--profile" && hasValue) {
      profilePath = argv[++i];
    } else if (arg == "--accepted" || arg == "--rejected") {
      if (decision != 0) {
        Usage();
        return 2;
      }
      decision = arg == "--accepted" ? 1 : 2;
    } else if (arg == "--format" && hasValue) {
      const std::string kind = argv[++i];
      if (kind == "auto") {
        format.Format = qvx::LogFormat::kAuto;
      } else if (kind == "apache") {
        format.Format = qvx::LogFormat::kApache;
        if (format.FormatSubType == 0) format.FormatSubType = qvx::LogFormat::kPresetCombined;
      } else if (kind == "iis") {
        format.Format = qvx::LogFormat::kIIS;
      } else if (kind == "s3") {
        format.Format = qvx::LogFormat::kAmazonS3;
      } else if (kind == "elb") {
        format.Format = qvx::LogFormat::kAmazonELB;
      } else {
        Usage();
        return 2;
      }
    } else if (arg == "--apache-preset" && hasValue) {
      format.Format = qvx::LogFormat::kApache;
      format.FormatSubType = PresetNumber(argv[++i]);
      if (format.FormatSubType < 0) {
        Usage();
        return 2;
      }
    } else if (arg == "--apache-format" && hasValue) {
      format.Format = qvx::LogFormat::kApache;
      format.FormatSubType = qvx::LogFormat::kPresetCustom;
      format.CustomFormat = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      Help();
      return qvx::tools::OutputWritten("hitdump") ? 0 : 1;
    } else if (!arg.empty() && arg[0] == '-') {
      Usage();
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty() || (profilePath.empty() && decision != 0) ||
      (!profilePath.empty() && formatGiven)) {
    Usage();
    return 2;
  }

  ReadSettings settings;
  settings.reader.options.TruncateFileAfterQuestion = false;
  settings.format = format;
  std::unique_ptr<ProfileRun> run;
  if (!profilePath.empty()) {
    if (!qvx::FileExists(profilePath)) {
      std::fprintf(stderr, "hitdump: Cannot open file %s\n", profilePath.c_str());
      return 1;
    }
    run = std::make_unique<ProfileRun>(profilePath);
    run->printAccepted = decision != 2;
    const qvx::CProfile& profile = *run->profile;
    settings.reader =
        qvx::GetLogReaderSettings(profile, run->program.options, &run->program.dnsCache);
    settings.format = MainSource(profile).LogFormat;
    settings.resolveHostNames = profile.DNSLookup;
    settings.range = qvx::GetLogReaderRange(profile);
    settings.run = run.get();
  }

  Totals totals;
  int status = 0;
  for (const std::string& file : files) {
    // A Zip archive is read entry by entry in directory order, as the analysis reads it; one
    // that cannot be listed goes to the reader whole, which reports why it cannot be opened.
    std::vector<std::string> entries;
    if (qvx::IsZipFile(file)) {
      const int32_t count = qvx::GetZipLogFileCount(file);
      if (count == 0) continue;
      if (count > 0 && !qvx::ListZipLogFiles(file, entries)) entries.clear();
    }
    if (entries.empty()) entries.emplace_back();
    for (const std::string& entry : entries) {
      if (!DumpLog(settings, file, entry, totals)) status = 1;
    }
  }
  if (!qvx::tools::OutputWritten("hitdump")) status = 1;
  std::fprintf(stderr, "lines=%lld hits=%lld rejected=%lld", static_cast<long long>(totals.lines),
               static_cast<long long>(totals.hits), static_cast<long long>(totals.rejected));
  if (run) std::fprintf(stderr, " accepted=%lld", static_cast<long long>(run->accepted));
  std::fputc('\n', stderr);
  return status;
}
