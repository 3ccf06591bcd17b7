// The demo report rendered as PDF through the chart library, checked with the PDF tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "../../common/Shell.h"
#include "../../common/TempDir.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;

class ReportDemoPdf : public test::TempDirTest {
 protected:
  int Demo(const std::string& args) {
    return RunShell(ShellQuote(test::ToolPath("reportdemo")) + " --format pdf " + args + " 2>&1")
        .first;
  }
  std::string Out(const std::string& name) const { return m_temp.Str() + name; }
  static std::string Tool(const std::string& command) { return RunShell(command + " 2>&1").second; }
};

TEST_F(ReportDemoPdf, PaperTitleFontsOutlineAndPageMode) {
  struct Case {
    std::string args;
    std::string paper;
    bool pageMode;
  };
  for (const Case& c :
       {Case{"", "(A4)", true}, Case{"--page-size letter --show-contents 0", "(letter)", false}}) {
    const std::string pdf = ShellQuote(Out("demo.pdf"));
    ASSERT_EQ(Demo(c.args + " " + pdf), 0) << c.args;
    const std::string info = Tool("pdfinfo " + pdf);
    EXPECT_NE(info.find("Page size:"), std::string::npos) << info;
    EXPECT_NE(info.find(c.paper), std::string::npos) << c.args << "\n" << info;
    EXPECT_NE(info.find("Title:           Report for Demo shop\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         Quorvex\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Producer:        Quorvex"), std::string::npos) << info;
    const std::string catalog = Tool("qpdf --json --json-key=qpdf " + pdf);
    EXPECT_EQ(catalog.find("\"/PageMode\": \"/UseOutlines\"") != std::string::npos, c.pageMode)
        << c.args;
    if (!c.pageMode) continue;  // the rest is the same for every paper
    EXPECT_EQ(RunShell("qpdf --check " + pdf + " >/dev/null 2>&1").first, 0) << c.args;
    // Every font embedded: the "emb" column of each font line says yes.
    const auto fonts =
        RunShell("pdffonts " + pdf + " | tail -n +3 | awk '{print $(NF-4)}' | sort -u");
    EXPECT_EQ(fonts.second, "yes\n") << Tool("pdffonts " + pdf);
    const auto outline = RunShell(
        "qpdf --json --json-key=outlines " + pdf +
        " | python3 -c \"import json,sys; print('|'.join(o['title']+':'+','.join(k['title'] for k "
        "in o['kids']) for o in json.load(sys.stdin)['outlines']))\"");
    EXPECT_EQ(outline.second,
              "Visitors:Monthly visitors|General:Summary,Activity|Pages:Top pages,Visitor "
              "paths|Referrers:Referring sites\n");
  }
}

// True when a line of pdftotext -layout text holds these cells and only blanks between them.
bool HasRowLine(const std::string& text, const std::string& first, const std::string& last) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find_first_not_of(' ');
    const auto end = line.find_last_not_of(' ');
    if (start == std::string::npos) continue;
    line = line.substr(start, end + 1 - start);
    if (line.size() > first.size() + last.size() && line.starts_with(first) &&
        line.ends_with(last) &&
        line.find_first_not_of(' ', first.size()) == line.size() - last.size()) {
      return true;
    }
  }
  return false;
}

TEST_F(ReportDemoPdf, TextFindsCellsGroupedNumbersAndBracketsAsWritten) {
  // The demo's own language groups by a blank: its referrer titled "[ReportTitle]" prints as
  // written, its count as one word on the same line.
  ASSERT_EQ(Demo(ShellQuote(Out("demo.pdf"))), 0);
  const std::string demo = Tool("pdftotext -layout " + ShellQuote(Out("demo.pdf")) + " -");
  EXPECT_TRUE(HasRowLine(demo, "[ReportTitle]", "1 234")) << demo;
  EXPECT_TRUE(HasRowLine(demo, "Hits", "1 234 567")) << demo;

  // The language file makes the thousand separator a blank and gives the title row's first cell
  // the text of a template place.
  const auto lng = m_temp.WriteFile(
      "Deutsch.lng", "[Report]\nThousandSeparator=\" \"\n\"Item\"=\"[ReportTitle]\"\n");
  ASSERT_EQ(Demo("--language " + ShellQuote(lng.string()) + " " + ShellQuote(Out("de.pdf"))), 0);
  const std::string text = Tool("pdftotext -layout " + ShellQuote(Out("de.pdf")) + " -");
  for (const char* expected : {"Visitors per month", "Jan 2025", "1 234 567", "[ReportTitle]",
                               "Figures of the whole period", "Report for Demo shop"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

TEST_F(ReportDemoPdf, HostileDemoRendersAndFailuresLeaveNoFile) {
  const std::string pdf = ShellQuote(Out("hostile.pdf"));
  ASSERT_EQ(Demo("--hostile " + pdf), 0);
  EXPECT_EQ(RunShell("qpdf --check " + pdf + " >/dev/null 2>&1").first, 0);
  EXPECT_NE(Tool("pdftotext " + pdf + " -").find("[ReportEnd]"), std::string::npos);

  // A folder that cannot be made, a wrong option.
  m_temp.WriteFile("file", "x");
  EXPECT_EQ(Demo(ShellQuote(Out("file/sub/r.pdf"))), 1);
  EXPECT_EQ(Demo("--page-size legal " + ShellQuote(Out("r.pdf"))), 2);
  EXPECT_FALSE(std::filesystem::exists(Out("r.pdf")));
}

}  // namespace
}  // namespace qvx
