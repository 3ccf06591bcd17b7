#include "engine/analyzer/ProcessorSave.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../common/TempDir.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DataProcessor.h"

namespace qvx {
namespace {

constexpr int32_t kDay = 1704456000;  // 2024-01-05 12:00 UTC

// Saves a few days of records in a folder of its own, sized and worded by its number, or fails
// (returns false or throws) when told to.
class SampleProcessor : public CDataProcessor {
 public:
  enum class Fault { kNone, kRefuses, kThrows };
  SampleProcessor(int number, Fault fault)
      : CDataProcessor(nullptr, false, false), m_number(number), m_fault(fault) {}

  bool SaveData(CAnalysisDatabase& db) override {
    if (m_fault == Fault::kThrows) throw std::runtime_error("no memory");
    const std::string folder = "P" + std::to_string(m_number % 5);
    for (int day = 0; day < 3; ++day) {
      const int32_t time = kDay + 86400 * (day * 11 + m_number % 3);
      if (!db.OpenDayWriteStream({folder, "days"}, time)) return false;
      for (int i = 0; i < 2000 * (m_number % 4 + 1); ++i) {
        const std::string key = "/item/" + std::to_string(i * (m_number + 3) % 977);
        const int64_t values[2] = {i, m_number};
        if (!WriteRecord(db, 3, key.c_str(), values, 2, CAnalysisDatabase::DayOf(time))) {
          return false;
        }
      }
      if (!db.CloseStreams()) return false;
    }
    if (m_fault == Fault::kRefuses) return false;
    return db.OpenNewWriteStream({folder}, false) && WriteRecord(db, 1, "end", nullptr, 0, 0) &&
           db.CloseStreams();
  }

 private:
  int m_number;
  Fault m_fault;
};

class ProcessorSaveTest : public test::TempDirTest {
 protected:
  // Saves processors 0..count-1 (the one numbered `faulty` with the fault) into a new file on
  // `threads` threads; the file's bytes, or "<failed>" with the numbers saved before.
  std::string Save(const std::string& name, int32_t threads, int count, int faulty = -1,
                   SampleProcessor::Fault fault = SampleProcessor::Fault::kNone) {
    std::vector<std::unique_ptr<CDataProcessor>> processors;
    for (int i = 0; i < count; ++i) {
      processors.push_back(std::make_unique<SampleProcessor>(
          i, i == faulty ? fault : SampleProcessor::Fault::kNone));
    }
    const std::string path = m_temp.Str() + name;
    std::filesystem::remove(path);  // a file replaced in place keeps its old pages' order
    CAnalysisDatabase db;
    EXPECT_TRUE(db.Open(path, CAnalysisDatabase::kModeCreate, nullptr)) << db.GetLastError();
    std::vector<CDataProcessor*> saved;
    const bool ok = SaveProcessors(processors, db, threads,
                                   [&saved](CDataProcessor& p) { saved.push_back(&p); });
    std::string order;
    for (CDataProcessor* p : saved) {
      for (int i = 0; i < count; ++i) {
        if (processors[i].get() == p) order += std::to_string(i) + " ";
      }
    }
    if (!ok) {
      db.Discard();
      return "<failed> " + order;
    }
    EXPECT_TRUE(db.Close()) << db.GetLastError();
    std::string expected;
    for (int i = 0; i < count; ++i) expected += std::to_string(i) + " ";
    EXPECT_EQ(order, expected);
    return test::TempDir::ReadFile(path);
  }
};

// Processors saved on several threads give the file they give one after another.
TEST_F(ProcessorSaveTest, SavesOnSeveralThreadsWriteTheFileOfASerialSave) {
  for (const int count : {1, 3, 23}) {
    const std::string serial = Save("serial.db", 1, count);
    ASSERT_FALSE(serial.empty());
    for (const int32_t threads : {2, 8}) {
      EXPECT_TRUE(Save("threads.db", threads, count) == serial) << count << " " << threads;
    }
  }
}

// A processor whose save fails or throws fails the whole save wherever it stands; the ones
// before it were written, none after it.
TEST_F(ProcessorSaveTest, AFailingProcessorFailsTheSave) {
  for (const auto fault : {SampleProcessor::Fault::kRefuses, SampleProcessor::Fault::kThrows}) {
    for (const int32_t threads : {1, 4}) {
      EXPECT_EQ(Save("failed.db", threads, 12, 5, fault), "<failed> 0 1 2 3 4 ") << threads;
      EXPECT_EQ(Save("failed.db", threads, 12, 0, fault), "<failed> ") << threads;
    }
  }
}

}  // namespace
}  // namespace qvx
