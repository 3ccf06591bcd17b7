// hitdump: reads log files with the log reader and prints one tab-separated line per hit:
// time, client host, method, requested file, query, status, bytes, referrer, user agent,
// virtual host, user, time taken (ms). Then "lines=N hits=N rejected=N" on standard error.
// Times are seconds in the wall-clock time of the TZ environment (the machine's zone).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "loginput/LogReader.h"
#include "profile/LogFormat.h"
#include "records/HitRecord.h"

namespace {

void Usage() {
  std::fputs(
      "usage: hitdump [--format auto|apache|iis|s3|elb] [--apache-preset N | --apache-format "
      "\"FORMAT\"] FILE...\n",
      stderr);
}

void PutField(const char* text, std::string& out) {
  for (const char* p = text; *p; ++p) out += (*p == '\t' || *p == '\n' || *p == '\r') ? ' ' : *p;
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
      format.FormatSubType = std::atoi(argv[++i]);
    } else if (arg == "--apache-format" && hasValue) {
      format.Format = qvx::LogFormat::kApache;
      format.FormatSubType = qvx::LogFormat::kPresetCustom;
      format.CustomFormat = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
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

  // The machine's time zone (as TZ sets it); requested files keep their whole query.
  qvx::LogReaderSettings settings;
  settings.options.TruncateFileAfterQuestion = false;
  int64_t lines = 0, hits = 0, rejected = 0;
  int status = 0;
  auto rec = std::make_unique<qvx::HitRecord>();
  std::string out;
  for (const std::string& file : files) {
    qvx::CLogReader reader(settings, format, false, true, 0, 0);
    int64_t fileLines = 0;
    try {
      reader.OpenLogFile(file);
      bool end = false;
      int32_t percent = 0;
      while (!end) {
        if (!reader.ReadNextHit(percent, fileLines, *rec, end)) continue;
        ++hits;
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
      status = 1;
    }
    lines += fileLines;
    rejected += reader.RejectedLineCount();
  }
  std::fflush(stdout);
  std::fprintf(stderr, "lines=%lld hits=%lld rejected=%lld\n", static_cast<long long>(lines),
               static_cast<long long>(hits), static_cast<long long>(rejected));
  return status;
}
