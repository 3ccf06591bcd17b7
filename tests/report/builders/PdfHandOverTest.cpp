// The PDF writer's hand-over to the chart library: the shipped template from the data root, the
// progress callback through the current writer, a cancel that leaves no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WriterFixture.h"
#include "foundation/run/TextException.h"
#include "report/builders/PDFReportBuilder.h"

namespace qvx {
namespace {

// A writer whose run records the progress and cancels from the given call on (never at -1).
class CCancellingWriter : public CPDFReportBuilder {
 public:
  void ReportProgress(const std::string& text, int32_t percent, bool) override {
    texts.push_back(text + "|" + std::to_string(percent));
  }
  bool IsCancelled() override {
    return cancelAt >= 0 && static_cast<int>(texts.size()) >= cancelAt;
  }
  std::vector<std::string> texts;
  int cancelAt = -1;
};

class PdfHandOver : public test::WriterFixture {
 protected:
  void SetUp() override {
    WriterFixture::SetUp();
    std::filesystem::create_directories(DataRoot() + "Template");
    std::filesystem::copy_file(std::string(QVX_SOURCE_DATA_DIR) + "/Template/Report.frt",
                               DataRoot() + "Template/Report.frt");
  }
  // Writes a report of three categories through w; the error text, or empty.
  std::string Run(CCancellingWriter& w, const std::string& path) {
    SetUpWriter(w);
    try {
      w.BeginReport(path);
      for (const char* category : {"A", "B", "C"}) {
        w.BeginTable(category, "S", "T", category, kItemTable, 2, {});
        for (int i = 0; i < 30; ++i) {
          const std::vector<std::string> cells = {"/page/" + std::to_string(i),
                                                  w.FormatInteger(1234)};
          w.AddRow(kRowAlternating, cells, {}, false);
        }
        w.EndTable();
      }
      w.FinishReport();
    } catch (const CTextException& e) {
      return e.Text();
    }
    return {};
  }
};

TEST_F(PdfHandOver, ProgressGoesToTheCurrentWriterAndACancelLeavesNoFile) {
  EXPECT_EQ(PdfProgressCallback("x", 1, 0), 0) << "no current writer";
  const std::string path = m_temp.Str() + "out/Report.pdf";
  {
    CCancellingWriter w;
    EXPECT_EQ(CPDFReportBuilder::Current(), &w);
    EXPECT_EQ(Run(w, path), "");
    ASSERT_TRUE(std::filesystem::exists(path));
    ASSERT_GE(w.texts.size(), 4u);
    EXPECT_EQ(w.texts.front(), "Processing PDF report: 0%|0");
    EXPECT_EQ(w.texts.back(), "Saving PDF report: 100%|100");
  }
  EXPECT_EQ(CPDFReportBuilder::Current(), nullptr);
  std::filesystem::remove(path);
  for (int cancelAt : {1, 3}) {
    CCancellingWriter w;
    w.cancelAt = cancelAt;
    EXPECT_EQ(Run(w, path), "") << "a cancel is no failure";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_temp.Str() + "out"),
                            std::filesystem::directory_iterator()),
              0)
        << cancelAt;
  }
}

}  // namespace
}  // namespace qvx
