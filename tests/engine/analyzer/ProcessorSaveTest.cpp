#include "engine/analyzer/ProcessorSave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../common/TempDir.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DataProcessor.h"
#include "engine/processors/ProcessorSet.h"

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
      // One in seven writes more than a recording keeps unpacked.
      const int records = m_number % 7 == 6 ? 60000 : 2000 * (m_number % 4 + 1);
      for (int i = 0; i < records; ++i) {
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
  // `threads` threads, every third and fourth one the children of a set of two; the file's
  // bytes, or "<failed>" with the numbers saved before.
  std::string Save(const std::string& name, int32_t threads, int count, int faulty = -1,
                   SampleProcessor::Fault fault = SampleProcessor::Fault::kNone) {
    std::vector<std::unique_ptr<CDataProcessor>> processors;
    std::vector<CDataProcessor*> numbered;
    for (int i = 0; i < count; ++i) {
      auto processor = std::make_unique<SampleProcessor>(
          i, i == faulty ? fault : SampleProcessor::Fault::kNone);
      numbered.push_back(processor.get());
      if (i % 4 == 3 && dynamic_cast<CProcessorSet*>(processors.back().get()) != nullptr) {
        static_cast<CProcessorSet&>(*processors.back()).AddChild(std::move(processor));
      } else if (i % 4 == 2) {
        auto set = std::make_unique<CProcessorSet>(nullptr, false, false);
        set->AddChild(std::move(processor));
        processors.push_back(std::move(set));
      } else {
        processors.push_back(std::move(processor));
      }
    }
    const std::string path = m_temp.Str() + name;
    std::filesystem::remove(path);  // a file replaced in place keeps its old pages' order
    CAnalysisDatabase db;
    EXPECT_TRUE(db.Open(path, CAnalysisDatabase::kModeCreate, nullptr)) << db.GetLastError();
    // The numbers of the processors saved, a set's as the numbers of its children.
    std::string order;
    const bool ok = SaveProcessors(processors, db, threads, [&](CDataProcessor& p) {
      auto* set = dynamic_cast<CProcessorSet*>(&p);
      for (int i = 0; i < count; ++i) {
        const bool child =
            set != nullptr && std::any_of(set->Children().begin(), set->Children().end(),
                                          [&](const auto& c) { return c.get() == numbered[i]; });
        if (numbered[i] == &p || child) order += std::to_string(i) + " ";
      }
    });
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
// before it were written, none after it (a set counts as saved once all its children are).
TEST_F(ProcessorSaveTest, AFailingProcessorFailsTheSave) {
  for (const auto fault : {SampleProcessor::Fault::kRefuses, SampleProcessor::Fault::kThrows}) {
    for (const int32_t threads : {1, 4}) {
      EXPECT_EQ(Save("failed.db", threads, 12, 5, fault), "<failed> 0 1 2 3 4 ") << threads;
      EXPECT_EQ(Save("failed.db", threads, 12, 3, fault), "<failed> 0 1 ") << threads;
      EXPECT_EQ(Save("failed.db", threads, 12, 0, fault), "<failed> ") << threads;
    }
  }
}

}  // namespace
}  // namespace qvx
