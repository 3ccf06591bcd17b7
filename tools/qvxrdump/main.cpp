// qvxrdump: a packaged report (.qvxr) as the report viewer reads it.
//   qvxrdump FILE.qvxr                          the header values and every page with its lists
//   qvxrdump --key FILE.qvxr URL...             URL<TAB>KEY (KEY empty: not a page of the site)
//   qvxrdump --label FILE.qvxr PAGEURL LINK...  LINK<TAB>LABEL<TAB>COLOUR<TAB>PADDING<TAB>TOOLTIP,
//                                               or LINK<TAB>- for a link without a mark
//   qvxrdump --info FILE.qvxr URL [KIND [ENGINE]]
//                                               the page information bar: tree<TAB>DEPTH<TAB>
//                                               KIND<TAB>TEXT, then column<TAB>TITLE and
//                                               row<TAB>CELL<TAB>CELL of the list of KIND (1)
// Texts are printed with TAB, CR, LF and '\' as \t, \r, \n and \\. A package that cannot be read
// exits 1 with error<TAB>REASON on standard error; wrong arguments exit 2 with the usage.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "../common/DumpField.h"
#include "ReportViewer/core/LinkLabel.h"
#include "ReportViewer/core/PageInfo.h"
#include "ReportViewer/core/ReportData.h"
#include "ReportViewer/core/ReportPackageReader.h"
#include "foundation/text/TextUtils.h"

namespace {

using qvx::Int64ToText;
using qvx::tools::DumpField;
using qvx::viewer::CPageNode;
using qvx::viewer::CReportData;
using qvx::viewer::CReportStrList;
using qvx::viewer::CReportStrNode;
using qvx::viewer::CSENode;

int Usage() {
  std::fputs(
      "usage: qvxrdump FILE.qvxr\n"
      "       qvxrdump --key FILE.qvxr URL...\n"
      "       qvxrdump --label FILE.qvxr PAGEURL LINKURL...\n"
      "       qvxrdump --info FILE.qvxr URL [KIND [ENGINE]]\n",
      stderr);
  return 2;
}

// Prints the fields joined by TAB, each escaped, and a line end.
void Line(std::initializer_list<std::string_view> fields) {
  std::string line;
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) line += '\t';
    line += DumpField(field);
    first = false;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

void DumpList(std::string_view kind, const CPageNode& page, const CReportStrList& list) {
  for (const CReportStrNode* node = list.Head(); node != nullptr; node = node->next) {
    Line({kind, page.text, node->text, Int64ToText(node->count)});
  }
}

void DumpReport(const CReportData& report) {
  Line({"title", report.title});
  Line({"domain", report.domain});
  Line({"site", report.siteUrl});
  Line({"index", report.indexFileName});
  Line({"start", report.htmlStartPageName});
  Line({"lowercase-urls", report.lowerCaseUrls ? "1" : "0"});
  Line({"lowercase-queries", report.lowerCaseQueries ? "1" : "0"});
  Line({"query-mode", Int64ToText(report.queryMode)});
  Line({"query-params", report.queryParameters});
  Line({"page-exts", report.pageExtensions});
  Line({"pages", Int64ToText(static_cast<int64_t>(report.GetPageCount()))});
  for (const CReportStrNode* node = report.pages.Head(); node != nullptr; node = node->next) {
    const auto& page = static_cast<const CPageNode&>(*node);
    Line({"page", page.text, Int64ToText(page.pageViews), Int64ToText(page.visitors),
          Int64ToText(page.referrerTotal), Int64ToText(page.prevTotal),
          Int64ToText(page.searchTotal)});
    DumpList("referrer", page, page.referrers);
    DumpList("prev", page, page.prevPages);
    DumpList("next", page, page.nextPages);
    for (const CReportStrNode* e = page.searchEngines.Head(); e != nullptr; e = e->next) {
      const auto& engine = static_cast<const CSENode&>(*e);
      Line({"engine", page.text, engine.text, Int64ToText(engine.count)});
      for (const CReportStrNode* p = engine.phrases.Head(); p != nullptr; p = p->next) {
        Line({"phrase", page.text, engine.text, p->text, Int64ToText(p->count)});
      }
    }
  }
}

void DumpInfo(const CReportData& report, const std::string& url, int32_t kind,
              const std::string& engine) {
  const std::string key = report.NormalizePageUrl(url);
  for (const auto& item : qvx::viewer::PageInfoTree(report, key)) {
    Line({"tree", Int64ToText(item.depth), Int64ToText(item.kind), item.text});
  }
  const auto list = qvx::viewer::PageInfoList(report, key, kind, engine);
  for (const auto& column : list.columns) Line({"column", column.title});
  for (const auto& row : list.rows) {
    std::string line = "row";
    for (const std::string& cell : row) line += "\t" + DumpField(cell);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

// A kind argument: 1 to 8 (other numbers give an empty list); false when it is no number.
bool ParseKind(std::string_view text, int32_t& kind) {
  if (text.empty() || text.size() > 9) return false;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  kind = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  const bool plain = mode.empty() || mode[0] != '-';
  if (plain && argc != 2) return Usage();
  if (!plain) {
    const bool known = mode == "--key" || mode == "--label" || mode == "--info";
    const int least = mode == "--key" ? 3 : 4;
    if (!known || argc < least) return Usage();
    if (mode == "--info" && argc > 6) return Usage();
  }
  int32_t kind = 1;
  if (mode == "--info" && argc >= 5 && !ParseKind(argv[4], kind)) return Usage();

  const std::string path = plain ? argv[1] : argv[2];
  std::string error;
  qvx::viewer::CReportPackageReader reader;
  const std::unique_ptr<CReportData> report = reader.Open(path, error);
  if (!report) {
    const std::string line = "error\t" + DumpField(error) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  if (plain) {
    DumpReport(*report);
  } else if (mode == "--key") {
    for (int i = 3; i < argc; ++i) Line({argv[i], report->NormalizePageUrl(argv[i])});
  } else if (mode == "--label") {
    for (int i = 4; i < argc; ++i) {
      qvx::viewer::LinkMark mark;
      if (qvx::viewer::GetLinkLabel(report.get(), argv[3], argv[i], mark)) {
        Line({argv[i], mark.label, mark.colour, mark.padding, mark.tooltip});
      } else {
        Line({argv[i], "-"});
      }
    }
  } else {
    DumpInfo(*report, argv[3], kind, argc == 6 ? argv[5] : "");
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
