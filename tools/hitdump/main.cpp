// hitdump: reads log files with the log reader and prints one tab-separated line per hit:
// time, client host, method, requested file, query, status, bytes, referrer, user agent,
// virtual host, user, time taken (ms). Then "lines=N hits=N rejected=N" on standard error.
// Every entry of a Zip archive is read, in directory order. Exit status 1 when a file cannot be
// read or the output cannot be written, 2 for a wrong command line.
// Times are seconds in the wall-clock time of the TZ environment (the machine's zone).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "../common/OutputCheck.h"
#include "foundation/PathUtils.h"
#include "loginput/LogReader.h"
#include "loginput/LogSource.h"
#include "profile/LogFormat.h"
#include "records/HitRecord.h"

namespace {

constexpr const char* kUsage =
    "usage: hitdump [--format auto|apache|iis|s3|elb] [--apache-preset N | --apache-format "
    "\"FORMAT\"] FILE...\n";

void Usage() { std::fputs(kUsage, stderr); }

void Help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "Prints one tab-separated line per hit, twelve columns: time (seconds since 1970), client "
      "host,\nmethod, requested file, query, status, bytes, referrer, user agent, virtual host, "
      "user,\ntime taken (ms). Then \"lines=N hits=N rejected=N\" on standard error.\n"
      "N of --apache-preset is 0 to 5. Every entry of a Zip archive is read, in directory "
      "order.\n",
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

// Prints the hits of one file or one Zip entry. False when it cannot be read to its end.
bool DumpLog(const qvx::LogFormat& format, const std::string& file, const std::string& entry,
             Totals& totals) {
  // The machine's time zone (as TZ sets it); requested files keep their whole query.
  qvx::LogReaderSettings settings;
  settings.options.TruncateFileAfterQuestion = false;
  qvx::CLogReader reader(settings, format, false, true, 0, 0);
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
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--format" && hasValue) {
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
  if (files.empty()) {
    Usage();
    return 2;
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
      if (!DumpLog(format, file, entry, totals)) status = 1;
    }
  }
  if (!qvx::tools::OutputWritten("hitdump")) status = 1;
  std::fprintf(stderr, "lines=%lld hits=%lld rejected=%lld\n", static_cast<long long>(totals.lines),
               static_cast<long long>(totals.hits), static_cast<long long>(totals.rejected));
  return status;
}
