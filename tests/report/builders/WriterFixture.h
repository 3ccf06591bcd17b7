// Test fixture for the report writers: program options and a profile in a temporary data root,
// and helpers that read tag lines back. Single-threaded use.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "../../common/ZoneGuard.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "report/text/TaggedText.h"
#include "report/api/ReportBuilder.h"

namespace qvx::test {

class WriterFixture : public OptionsFixture {
 protected:
  // Generation times print in local time: the tests run in UTC.
  void SetUp() override {
    OptionsFixture::SetUp();
    m_zone = std::make_unique<ZoneGuard>("UTC");
    m_options = std::make_unique<COptions>(Prog());
    m_options->SystemDateFormat = false;
    m_options->DateFormat = "mm/dd/yyyy";
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    m_profile->Name = "Shop";
    m_profile->Domain = "www.shop.example";
    m_profile->IndexFile = "index.htm";
  }
  void TearDown() override {
    m_zone.reset();
    OptionsFixture::TearDown();
  }
  void SetUpWriter(CReportBuilder& w) const {
    w.SetOptions(m_options.get());
    w.SetProfile(m_profile.get());
    w.PeriodStart = 0;
    w.PeriodEnd = 86399;
    w.GenerationTime = 86400;
  }

  std::unique_ptr<COptions> m_options;
  std::unique_ptr<CProfile> m_profile;

 private:
  std::unique_ptr<ZoneGuard> m_zone;
};

// A table of rows two-column data rows: enough bytes to pass a small file-size limit.
inline void WriteManyRows(CReportBuilder& w, int rows) {
  w.BeginTable("C", "S", "T", "G", kItemTable, 2, {});
  for (int i = 0; i < rows; ++i) {
    const std::vector<std::string> cells = {"/page/" + std::to_string(i), "12"};
    w.AddRow(kRowAlternating, cells, {}, false);
  }
  w.EndTable();
}

// The lines of a tagged text, split as every reader splits them.
inline std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  std::string_view line;
  while (NextTaggedLine(text, pos, line)) lines.emplace_back(line);
  return lines;
}

// Only the tags of the lines (non-tag lines as "?").
inline std::vector<std::string> Tags(const std::vector<std::string>& lines) {
  std::vector<std::string> tags;
  for (const std::string& l : lines) {
    std::string_view tag, value;
    tags.emplace_back(ParseTagLine(l, tag, value) ? std::string(tag) : "?");
  }
  return tags;
}

}  // namespace qvx::test
