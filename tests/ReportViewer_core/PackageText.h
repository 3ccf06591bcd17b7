// Test helper: the tagged text of small packaged reports and the packages themselves, written
// with Python's zipfile as another program would write them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "../common/Shell.h"
#include "../common/TempDir.h"

namespace qvx::viewer::test {

// A header naming the site www.example.org, its index page and the page extensions.
inline constexpr char kSiteHeader[] =
    "[ReportDomainName]www.example.org\n[ReportIndexFileName]index.htm\n"
    "[ReportPageExts]htm html php\n[ReportTitle]Example\n";

// The whole text: FormatVersion, the header block, the body and ReportEnd.
inline std::string PackageText(std::string_view header, std::string_view body) {
  return "[FormatVersion]1.0\n[ReportBegin]\n" + std::string(header) + "[/ReportBegin]\n" +
         std::string(body) + "[ReportEnd]\n";
}

inline std::string Category(std::string_view title, std::string_view sections) {
  return "[CategoryBegin]\n[CategoryTitle]" + std::string(title) + "\n[/CategoryBegin]\n" +
         std::string(sections) + "[CategoryEnd]\n";
}

inline std::string Visual(std::string_view sections) { return Category("VisualReport", sections); }

inline std::string Section(std::string_view key, std::string_view tables) {
  return "[SectionBegin]\n[SectionTitle]" + std::string(key) + "\n[/SectionBegin]\n" +
         std::string(tables) + "[SectionEnd]\n";
}

inline std::string Table(std::string_view title, std::string_view rows, int columns = 2) {
  return "[TableBegin]\n[TableTitle]" + std::string(title) + "\n[TableColumnCount]" +
         std::to_string(columns) + "\n[/TableBegin]\n[TableTitleRow]Name\tCount\n" +
         std::string(rows) + "[TableEnd]\n";
}

inline std::string Row(std::string_view text, std::string_view count) {
  return "[TableRow1]" + std::string(text) + "\t" + std::string(count) + "\n";
}

// Writes a ZIP package at path holding text as the entry named entry (deflated).
inline void WritePackage(const qvx::test::TempDir& temp, const std::string& path,
                         const std::string& text, const std::string& entry = "Report.dat") {
  temp.WriteFile("entry.dat", text);
  temp.WriteFile("make_package.py",
                 "import sys, zipfile\n"
                 "data = open(sys.argv[2], 'rb').read()\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                 "    z.writestr(sys.argv[3], data)\n");
  using qvx::test::ShellQuote;
  ASSERT_EQ(qvx::test::RunShell("python3 " + ShellQuote(temp.Str() + "make_package.py") + " " +
                                ShellQuote(path) + " " + ShellQuote(temp.Str() + "entry.dat") +
                                " " + ShellQuote(entry))
                .first,
            0);
}

}  // namespace qvx::viewer::test
