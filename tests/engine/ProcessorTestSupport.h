// Test processors and a progress recorder for the processor tests. Test thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/processors/DataProcLink.h"
#include "engine/processors/DataProcessor.h"
#include "foundation/run/ProgressSink.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"
#include "report/api/ReportBuilder.h"

namespace qvx::test {

// Keeps every progress text it is shown.
class CProgressLog : public IProgressSink {
 public:
  std::vector<std::string> texts;
  std::vector<std::string> errors;
  void OnStage(const std::string&) override {}
  void OnProgress(const std::string& text, int, bool) override { texts.push_back(text); }
  // Keeps the first text alone; the other two arguments are dropped.
  void OnError(const std::string& message, const std::string&, const std::string&) override {
    errors.push_back(message);
  }
};

// A processor that writes what happens to it into a shared log ("name:Operation"); its
// behaviour is set through the public fields.
class CLoggingProcessor : public CDataProcessor {
 public:
  // The log is held by reference and shared between processors, so their lines interleave in call
  // order.
  CLoggingProcessor(std::string name, std::vector<std::string>& log,
                    CAnalyzerMemoryManager* pool = nullptr)
      : CDataProcessor(pool, false, false), m_name(std::move(name)), m_log(log) {}
  // Writes to the log while being destroyed, so the log must outlive the processor.
  ~CLoggingProcessor() override { m_log.push_back(m_name + ":deleted"); }

  // Takes effect when Configure runs; setting it later changes nothing until Configure runs again.
  bool exchanges = false;
  std::string publishes;  // a named value it publishes
  std::string reads;      // a named value it reads while writing
  std::string value;      // the value it publishes
  bool failBuild = false;
  int32_t writeWeight = 1;
  std::function<void()> onWrite;  // runs in WriteReport
  std::function<void()> onHit;    // runs in ProcessHit

  void Configure() override { m_exchangesNamedValues = exchanges; }
  void PublishNamedValues() override {
    // With an empty name or without a link nothing is registered, and a reader of that value then
    // logs it as missing.
    if (!publishes.empty() && m_link != nullptr) m_link->Register(publishes, this);
  }
  std::string GetNamedValue(const std::string&) override { return value; }
  bool LoadData(CAnalysisDatabase& db, int32_t start, int32_t end, bool& damaged,
                std::string& message) override {
    // Logged before the base class does its work, so the line is there even when loading fails.
    m_log.push_back(m_name + ":LoadData");
    return CDataProcessor::LoadData(db, start, end, damaged, message);
  }
  bool BuildReport(CAnalysisDatabase& db, int32_t start, int32_t end, CReportBuilder& builder,
                   bool& damaged, std::string& message) override {
    m_log.push_back(m_name + ":BuildReport");
    // Fails after logging but before the base class runs, so the builder and the damaged flag stay
    // as the caller passed them.
    if (failBuild) {
      message = m_name + " failed";
      return false;
    }
    return CDataProcessor::BuildReport(db, start, end, builder, damaged, message);
  }
  void WriteReport(CReportBuilder&) override {
    std::string line = m_name + ":WriteReport";
    int64_t v = 0;
    if (!reads.empty()) {
      // A missing link and a failed lookup are logged alike. For a processor "B" that reads "x",
      // the line is "B:WriteReport x=5" when the value is 5, and "B:WriteReport x missing"
      // otherwise.
      line += m_link != nullptr && m_link->GetValue(reads, v)
                  ? " " + reads + "=" + std::to_string(v)
                  : " " + reads + " missing";
    }
    m_log.push_back(line);
    // Runs after the line is logged, so whatever the callback logs or changes comes after this
    // processor's own entry.
    if (onWrite) onWrite();
  }
  int32_t GetWriteWeight() override { return writeWeight; }
  void ProcessHit(const PackedHit& hit) override {
    m_log.push_back(m_name + ":hit " + std::to_string(hit.Status()) +
                    (hit.IsSpider() ? " spider" : ""));
    if (onHit) onHit();
  }
  void ProcessStoredHit(const StoredVisitRecord&, const StoredHitRecord& hit) override {
    m_log.push_back(m_name + ":stored hit " + std::to_string(hit.status) +
                    (hit.spiderHit != 0 ? " spider" : ""));
  }
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override {
    // One line for the whole visit with its number of hits, such as "A:stored visit 3 spider"; the
    // hits themselves are not listed here.
    m_log.push_back(m_name + ":stored visit " + std::to_string(hits.size()) +
                    (visit.spiderVisit != 0 ? " spider" : ""));
  }
  void ProcessVisit(const VisitRecord& visit) override {
    m_log.push_back(m_name + ":visit" + std::string(visit.spiderVisit ? " spider" : ""));
  }

 private:
  std::string m_name;
  std::vector<std::string>& m_log;
};

}  // namespace qvx::test
