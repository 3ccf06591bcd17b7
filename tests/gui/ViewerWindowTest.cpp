// The report viewer's window in-process: titles and the "Open" box, the HTML report and its
// Click_Overlay link, the click marks on a live site served on 127.0.0.1 (read back from the
// page), Link Marks, the page information bar, pop-ups handed to a recording xdg-open, the
// keyboard, and the settings file. Screenshots land in the build folder.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "../common/TestServer.h"
#include "GuiTestSupport.h"
#include "ReportViewer/core/PageInfo.h"
#include "ReportViewer/core/ViewerRules.h"
#include "ReportViewer/gui/MainFrame.h"
#include "ReportViewer/gui/PageInfoBar.h"
#include "ReportViewer/gui/SiteOverlayHTMLView.h"

namespace qvx::viewer {
namespace {

namespace fs = std::filesystem;
using qvx::test::RunShell;
using qvx::test::ShellQuote;
using qvx::test::TempDir;

using qvx::test::PumpUntil;

void Pump(int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
}

// WebKit paints a changed page a moment later (longer at double scale).
void Screenshot(const std::string& name) { qvx::test::Screenshot(name, 1500); }

// The package of a site on host: the start page "/" with 200 views, 150 visitors, 50 direct
// visits and 30 from another site, 20 from /b.htm, 25 going on to /products/ and 10 leaving, 6
// from a search engine; and /products/ with 40 views.
std::string SitePackageText(const std::string& host, const std::string& startPage) {
  const auto table = [](const std::string& title, const std::string& rows) {
    return "[TableBegin]\n[TableTitle]" + title +
           "\n[TableColumnCount]2\n[/TableBegin]\n[TableTitleRow]Name\tCount\n" + rows +
           "[TableEnd]\n";
  };
  const auto row = [](const std::string& text, const std::string& count) {
    return "[TableRow1]" + text + "\t" + count + "\n";
  };
  const auto section = [](const std::string& key, const std::string& tables) {
    return "[SectionBegin]\n[SectionTitle]" + key + "\n[/SectionBegin]\n" + tables +
           "[SectionEnd]\n";
  };
  return "[FormatVersion]1.0\n[ReportBegin]\n[ReportDomainName]" + host +
         "\n[ReportIndexFileName]index.html\n[ReportPageExts]htm html\n[ReportTitle]Site "
         "report\n[ReportHTMLIndexPageName]" +
         startPage + "\n[/ReportBegin]\n[CategoryBegin]\n[CategoryTitle]VisualReport\n" +
         "[/CategoryBegin]\n" +
         section("/", table("Summary", row("Hits", "200") + row("Visitors", "150")) +
                          table("Referrers", row("", "50") + row("http://a.example/", "30")) +
                          table("PrevPages", row("/b.htm", "20")) +
                          table("NextPages", row("/products/", "25") + row("", "10")) +
                          table("SearchEngines", "[TableSolidRow]Google\n" + row("shoes", "6"))) +
         section("/products/",
                 table("Summary", row("Hits", "40") + row("Visitors", "30")) +
                     table("SearchEngines", "[TableSolidRow]Google\n" + row("boots", "4") +
                                                "[TableSolidRow]Bing\n" + row("shoes", "9"))) +
         "[CategoryEnd]\n[ReportEnd]\n";
}

void WriteZip(const TempDir& temp, const std::string& path, const std::string& text) {
  temp.WriteFile("entry.dat", text);
  ASSERT_EQ(RunShell("python3 -c " +
                     ShellQuote("import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                                "z.write(sys.argv[2], 'Report.dat')\nz.close()\n") +
                     " " + ShellQuote(path) + " " + ShellQuote(temp.Str() + "entry.dat"))
                .first,
            0);
}

class ViewerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env.Set("HOME", m_temp.Str() + "home");
    m_env.Set("XDG_CONFIG_HOME", m_temp.Str() + "config");
    m_env.Set("QUORVEX_DATA", m_temp.Str() + "data/");
    const fs::path opener = m_temp.WriteFile(
        "bin/xdg-open", "#!/bin/sh\necho \"$1\" >> " + ShellQuote(Opened()) + "\n");
    fs::permissions(opener, fs::perms::owner_all);
    m_env.Set("PATH", m_temp.Str() + "bin:" + std::string(std::getenv("PATH")));
  }
  void TearDown() override {
    if (m_frame != nullptr) {
      m_frame->Close(true);
      wxTheApp->Yield(true);
      m_frame = nullptr;
    }
  }
  std::string Opened() const { return m_temp.Str() + "opened.txt"; }
  std::string OpenedText() const { return fs::exists(Opened()) ? TempDir::ReadFile(Opened()) : ""; }
  CMainFrame& NewFrame() {
    m_frame = new CMainFrame();
    m_frame->SetMessageBoxForTests([this](const wxString& message, const wxString& caption, long) {
      m_boxes.push_back(caption.utf8_string() + "|" + message.utf8_string());
      return wxOK;
    });
    return *m_frame;
  }
  // The live site with its fixture pages, and a package for it whose HTML report (a frame set
  // with a Click_Overlay link in its "Main" frame) lies beside it; startPage names the report's
  // start page (a missing one opens the package on the site).
  std::string StartSite(const std::string& startPage = "index.htm") {
    m_temp.WriteFile("site/index.html", R"(<!DOCTYPE html><html><body style="font: 16px sans-serif">
<h1>Shop</h1>
<p><a id="products" href="/products/">Products</a></p>
<p><a id="ext" href="http://other.example/">Another site</a></p>
<p><a id="img" href="/logo.gif">Logo</a></p>
<div style="display:none"><p><a id="hidden" href="/about.html">About</a></p></div>
<div style="width:6em"><a id="wrapped" href="/contact.html">Contact everyone</a></div>
<p><a id="popup" href="/products/" target="_blank">In a new window</a></p>
<p><a id="filepopup" href="file:///etc/hostname" target="_blank">A local file</a></p>
</body></html>)");
    m_temp.WriteFile("site/products/index.html",
                     "<html><body><a href=\"/\">Home</a> <a href=\"/x.html\">X</a></body></html>");
    m_server = std::make_unique<test::TestServer>(
        test::TestServer::HttpServerArgs(m_temp.Str() + "site"), m_temp.Str() + "server.log",
        test::kHttpServerPortPattern);
    m_temp.WriteFile("report/index.htm",
                     "<html><frameset cols=\"30%,*\"><frame name=\"Contents\" src=\"contents.htm\">"
                     "<frame name=\"Main\" src=\"main.htm\"></frameset></html>");
    m_temp.WriteFile("report/contents.htm", "<html><body><h3>Contents</h3></body></html>");
    m_temp.WriteFile(
        "report/main.htm",
        "<html><body><h2>Site report</h2><a id=\"overlay\" href=\"Click_Overlay.htm\">Click "
        "overlay</a><script>window.addEventListener('message', function () {"
        " document.getElementById('overlay').click(); });</script></body></html>");
    const std::string package = m_temp.Str() + "report/site.qvxr";
    WriteZip(m_temp, package, SitePackageText(m_server->HostPort(), startPage));
    return package;
  }
  std::string Site() const { return "http://" + m_server->HostPort() + "/"; }
  std::string Script(const std::string& script) const {
    std::string result;
    EXPECT_TRUE(m_frame->View()->RunPageScript(script, &result)) << script;
    return result;
  }
  // Waits until the view shows url, has loaded it and carries (or lacks) the marks' container.
  bool WaitForPage(const std::string& url, bool marks) {
    return PumpUntil([&] {
      CSiteOverlayHTMLView* view = m_frame->View();
      if (view == nullptr || view->CurrentUrl() != url || view->Browser()->IsBusy()) return false;
      std::string found;
      view->RunPageScript("document.getElementById('QVXOverlayDiv') ? 'yes' : 'no'", &found);
      return found == (marks ? "yes" : "no");
    });
  }
  // Whether the menu and toolbar offer command id now.
  bool Enabled(int id) {
    wxUpdateUIEvent event(id);
    m_frame->ProcessWindowEvent(event);
    return event.GetEnabled();
  }
  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    m_frame->ProcessWindowEvent(event);
  }

  TempDir m_temp;
  test::EnvGuards m_env;
  std::unique_ptr<test::TestServer> m_server;
  CMainFrame* m_frame = nullptr;
  std::vector<std::string> m_boxes;
};

TEST_F(ViewerWindowTest, TitlesAndTheOpenBox) {
  const std::string demo = m_temp.Str() + "demo/demo.qvxr";
  fs::create_directories(m_temp.Path() / "demo");
  ASSERT_EQ(
      RunShell(ShellQuote(test::ToolPath("reportdemo")) + " --format qvxr " + ShellQuote(demo))
          .first,
      0);
  m_temp.WriteFile("demo/index.htm", "<html><body><h1>Report for Demo shop</h1></body></html>");

  // A switch is no package; a missing package gives the box over an empty window.
  NewFrame().Start({"--version"});
  EXPECT_TRUE(m_boxes.empty());
  m_frame->Close(true);
  const std::string missing = m_temp.Str() + "missing.qvxr";
  CMainFrame& frame = NewFrame();
  frame.Start({missing});
  EXPECT_EQ(m_boxes,
            std::vector<std::string>{"Open|Cannot open report " + missing + "\n\nFile not found"});
  EXPECT_EQ(frame.GetTitle(), "Quorvex Report Viewer");
  EXPECT_EQ(frame.Report(), nullptr);
  Screenshot("viewer-empty.png");

  frame.OpenReportWithMessage(demo);
  EXPECT_EQ(frame.GetTitle(), "Report for Demo shop - Quorvex Report Viewer");
  ASSERT_NE(frame.View(), nullptr);
  EXPECT_EQ(frame.View()->StartPage(), m_temp.Str() + "demo/index.htm");
  EXPECT_TRUE(PumpUntil(
      [&] { return frame.View()->CurrentUrl() == "file://" + m_temp.Str() + "demo/index.htm"; }));
  EXPECT_EQ(frame.AddressBox()->GetCount(), 3u);  // blank, report, site
  EXPECT_EQ(frame.AddressBox()->GetValue(), "file://" + m_temp.Str() + "demo/index.htm");

  // A broken package keeps the open report.
  m_boxes.clear();
  m_temp.WriteFile("text.qvxr", "just text\n");
  frame.OpenReportWithMessage(m_temp.Str() + "text.qvxr");
  EXPECT_EQ(m_boxes, std::vector<std::string>{"Open|Cannot open report " + m_temp.Str() +
                                              "text.qvxr\n\nIncorrect format of the file"});
  EXPECT_EQ(frame.GetTitle(), "Report for Demo shop - Quorvex Report Viewer");
  EXPECT_NE(frame.Report(), nullptr);

  // Ctrl+F shows the find bar; Esc hides it.
  frame.Raise();
  Command(ID_VIEWER_FIND);
  EXPECT_TRUE(frame.View()->IsFindBarShown());
  Pump(200);
  wxUIActionSimulator().Char(WXK_ESCAPE);
  EXPECT_TRUE(PumpUntil([&] { return !frame.View()->IsFindBarShown(); }, 10));

  // Close arriving while the view waits for a script's result closes once the script returned.
  wxTimer close;
  close.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { Command(ID_VIEWER_CLOSE); });
  close.StartOnce(100);
  std::string result;
  EXPECT_TRUE(frame.View()->RunPageScript(
      "(function () { var t = Date.now(); while (Date.now() - t < 800) {} return 'done'; })()",
      &result));
  EXPECT_EQ(result, "done");
  EXPECT_NE(frame.Report(), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return frame.Report() == nullptr; }, 10));
  frame.OpenReportWithMessage(demo);
  ASSERT_NE(frame.View(), nullptr);

  // Ctrl+W, typed while the page has the keyboard, closes the report.
  frame.View()->FocusBrowser();
  Pump(200);
  wxUIActionSimulator().Char('W', wxMOD_CONTROL);
  EXPECT_TRUE(PumpUntil([&] { return frame.Report() == nullptr; }, 10));
  EXPECT_EQ(frame.GetTitle(), "Quorvex Report Viewer");
  EXPECT_EQ(frame.AddressBox()->GetValue(), "");
}

TEST_F(ViewerWindowTest, ClickOverlayMarksAndTheInformationBar) {
  const std::string package = StartSite();
  CMainFrame& frame = NewFrame();
  frame.Start({package});
  ASSERT_NE(frame.View(), nullptr);
  const std::string report = "file://" + m_temp.Str() + "report/index.htm";
  ASSERT_TRUE(WaitForPage(report, false));
  EXPECT_FALSE(frame.IsInfoBarShown());
  Screenshot("viewer-report.png");

  // The report's Click_Overlay link, in its "Main" frame, switches to the site.
  Script("window.frames[1].postMessage('click', '*'); 'sent'");
  ASSERT_TRUE(WaitForPage(Site(), true)) << frame.View()->CurrentUrl();
  EXPECT_EQ(frame.AddressBox()->GetValue(), Site());

  // The marks, read back from the page in document order: the image and the hidden link have
  // none, a file: link is another site's.
  EXPECT_EQ(Script("Array.from(document.querySelectorAll('#QVXOverlayDiv .QVXOverlayItem'))"
                   ".map(function (m) { return m.textContent + '|' + m.title; }).join('\\n')"),
            "13%|/products/\n12.50% (25 clicks / 200 page views)\n"
            "Ext|External link\n"
            "0%|/contact.html\n0.00% (0 clicks / 200 page views)\n"
            "13%|/products/\n12.50% (25 clicks / 200 page views)\n"
            "Ext|External link");
  // The wrapped link's mark sits on its second line.
  EXPECT_EQ(Script("(function () { var r = document.getElementById('wrapped').getClientRects();"
                   " var m = document.querySelectorAll('.QVXOverlayItem')[2];"
                   " var top = m.getBoundingClientRect().top;"
                   " return r.length + ' ' + (top > r[0].bottom && top < r[1].bottom); })()"),
            "2 true");
  EXPECT_EQ(Script("getComputedStyle(document.querySelector('.QVXOverlayItem')).backgroundColor"),
            "rgb(255, 125, 125)");

  // The bar: Summary, the referrer kinds with their shares, Next Pages.
  ASSERT_TRUE(PumpUntil([&] { return frame.IsInfoBarShown(); }, 10));
  CPageInfoBar& bar = *frame.InfoBar();
  EXPECT_EQ(bar.TreeTexts(),
            (std::vector<std::pair<int, std::string>>{{0, "Summary"},
                                                      {0, "Referrers"},
                                                      {1, "Direct (25.00%)"},
                                                      {1, "Internal (10.00%)"},
                                                      {1, "External (15.00%)"},
                                                      {1, "Search Engines (3.00%)"},
                                                      {2, "Google (3.00%)"},
                                                      {0, "Next Pages"}}));
  EXPECT_EQ(bar.ColumnTitles(), (std::vector<std::string>{"Metric", "Value"}));
  EXPECT_EQ(bar.Rows(),
            (std::vector<std::vector<std::string>>{{"Page views", "200"}, {"Visitors", "150"}}));
  ASSERT_TRUE(bar.SelectKind(2));
  EXPECT_EQ(
      bar.Rows(),
      (std::vector<std::vector<std::string>>{
          {"Direct", "50"}, {"Internal", "20"}, {"External", "30"}, {"Search Engines", "6"}}));
  ASSERT_TRUE(bar.SelectKind(8));
  EXPECT_EQ(bar.ColumnTitles(), (std::vector<std::string>{"Views", "Page"}));
  EXPECT_EQ(bar.Rows(), (std::vector<std::vector<std::string>>{{"25", Site() + "products/"},
                                                               {"10", "None (exit page)"}}));
  Screenshot("viewer-overlay.png");
  // Another site's referrer opens in the desktop's browser.
  ASSERT_TRUE(bar.SelectKind(5));
  EXPECT_EQ(bar.Rows(), (std::vector<std::vector<std::string>>{{"30", "http://a.example/"}}));
  bar.ActivateRow(0);
  EXPECT_EQ(OpenedText(), "http://a.example/\n");
  ASSERT_TRUE(bar.SelectKind(8));

  // Link Marks off removes the container and is kept in the settings file; on brings them back.
  Command(ID_VIEWER_LINK_MARKS);
  EXPECT_EQ(Script("document.getElementById('QVXOverlayDiv') ? 'yes' : 'no'"), "no");
  const std::string config = m_temp.Str() + "config/quorvex/qvxrviewer.conf";
  EXPECT_NE(TempDir::ReadFile(config).find("ShowLinkMarks=0"), std::string::npos);
  Command(ID_VIEWER_LINK_MARKS);
  EXPECT_EQ(Script("document.querySelectorAll('.QVXOverlayItem').length"), "5");

  // A double click on a next page goes there; the bar follows with the page's figures.
  bar.ActivateRow(1);  // "None (exit page)": nothing
  bar.ActivateRow(0);
  ASSERT_TRUE(WaitForPage(Site() + "products/", true));
  EXPECT_TRUE(PumpUntil([&] {
    const auto tree = bar.TreeTexts();
    return tree.size() > 2 && tree[2].second == "Direct (0.00%)";
  }));
  EXPECT_EQ(bar.SelectedKind(), 8);  // the kind chosen stays chosen
  EXPECT_EQ(bar.Rows(), (std::vector<std::vector<std::string>>{}));
  ASSERT_TRUE(bar.SelectKind(1));
  EXPECT_EQ(bar.Rows(),
            (std::vector<std::vector<std::string>>{{"Page views", "40"}, {"Visitors", "30"}}));
  // Alt+Left goes back; Information Bar hides the bar and shows it again.
  frame.Raise();
  frame.View()->FocusBrowser();
  Pump(200);
  wxUIActionSimulator().Char(WXK_LEFT, wxMOD_ALT);
  ASSERT_TRUE(WaitForPage(Site(), true));
  Command(ID_VIEWER_INFO_BAR);
  EXPECT_FALSE(frame.IsInfoBarShown());
  EXPECT_FALSE(bar.ShowPreference());
  Command(ID_VIEWER_INFO_BAR);
  EXPECT_TRUE(frame.IsInfoBarShown());

  // A page that is not one of the site's hides the bar.
  frame.View()->Navigate(m_temp.Str() + "report/contents.htm");
  ASSERT_TRUE(WaitForPage("file://" + m_temp.Str() + "report/contents.htm", false));
  EXPECT_TRUE(PumpUntil([&] { return !frame.IsInfoBarShown(); }, 10));
  EXPECT_FALSE(Enabled(ID_VIEWER_LINK_MARKS));
  EXPECT_FALSE(Enabled(ID_VIEWER_REFRESH_MARKS));
  EXPECT_FALSE(Enabled(ID_VIEWER_INFO_BAR));
  EXPECT_TRUE(Enabled(ID_VIEWER_REPORT));

  frame.Close(true);
  m_frame = nullptr;
  wxTheApp->Yield(true);
  const std::string saved = TempDir::ReadFile(config);
  for (const char* key :
       {"[Settings]", "ShowLinkMarks=1", "[Settings/WindowPlacement]", "[Settings/OverlayChildWnd]",
        "Perspective=", "[Settings/PageInfoBar]",
        "ContentsTreeWidth=", "ListColumnWidth0_1=", "ListColumnWidth1_0=", "Show=1"}) {
    EXPECT_NE(saved.find(key), std::string::npos) << key << "\n" << saved;
  }
}

// The bar keeps what was chosen: an engine chosen on one page is chosen again, by its name, on
// the next page that has it; Search Engines starts collapsed; Referrers collapsed stays so.
TEST_F(ViewerWindowTest, InformationBarKeepsTheChoiceAcrossPages) {
  const std::string package = StartSite("missing.htm");
  CMainFrame& frame = NewFrame();
  frame.Start({package});
  ASSERT_NE(frame.View(), nullptr);
  ASSERT_TRUE(WaitForPage(Site(), true));
  // No HTML report beside the package: it opened on the site, and Report is unavailable.
  EXPECT_FALSE(Enabled(ID_VIEWER_REPORT));
  EXPECT_TRUE(Enabled(ID_VIEWER_REFRESH_MARKS));
  ASSERT_TRUE(PumpUntil([&] { return frame.IsInfoBarShown(); }, 10));
  CPageInfoBar& bar = *frame.InfoBar();
  EXPECT_TRUE(bar.IsKindExpanded(kInfoReferrers));
  EXPECT_FALSE(bar.IsKindExpanded(kInfoSearchEngines));
  ASSERT_TRUE(bar.SelectKind(kInfoEngine));
  EXPECT_EQ(bar.ColumnTitles(), (std::vector<std::string>{"Views", "Search Phrase"}));
  EXPECT_EQ(bar.Rows(), (std::vector<std::vector<std::string>>{{"6", "shoes"}}));

  frame.View()->Navigate(Site() + "products/");
  ASSERT_TRUE(WaitForPage(Site() + "products/", true));
  ASSERT_TRUE(PumpUntil([&] {
    const auto tree = bar.TreeTexts();
    return tree.size() == 9 && tree[6].second == "Bing (22.50%)";
  }));
  EXPECT_EQ(bar.SelectedKind(), kInfoEngine);
  EXPECT_EQ(bar.Rows(), (std::vector<std::vector<std::string>>{{"4", "boots"}}));

  ASSERT_TRUE(bar.SelectKind(kInfoNextPages));
  bar.SetKindExpanded(kInfoReferrers, false);
  frame.View()->Navigate(Site());
  ASSERT_TRUE(WaitForPage(Site(), true));
  ASSERT_TRUE(PumpUntil([&] { return bar.TreeTexts().size() == 8; }));
  EXPECT_FALSE(bar.IsKindExpanded(kInfoReferrers));
  EXPECT_EQ(bar.SelectedKind(), kInfoNextPages);
  EXPECT_EQ(bar.Rows().size(), 2u);
}

TEST_F(ViewerWindowTest, PopUpsGoToTheDesktopBrowserOnlyForWebAddresses) {
  const std::string package = StartSite("missing.htm");
  CMainFrame& frame = NewFrame();
  frame.Start({package});
  ASSERT_NE(frame.View(), nullptr);
  ASSERT_TRUE(WaitForPage(Site(), true));
  frame.Raise();
  Pump(300);
  // Real clicks: a page's script cannot open windows by itself.
  const auto click = [&](const std::string& id) {
    const std::string box =
        Script("(function () { var r = document.getElementById('" + id +
               "').getBoundingClientRect(); return Math.round(r.left + 4) + ' ' +"
               " Math.round((r.top + r.bottom) / 2); })()");
    const std::size_t blank = box.find(' ');
    ASSERT_NE(blank, std::string::npos) << box;
    const wxPoint at = frame.View()->Browser()->ClientToScreen(
        wxPoint(std::stoi(box.substr(0, blank)), std::stoi(box.substr(blank + 1))));
    wxUIActionSimulator input;
    input.MouseMove(at);
    Pump(100);
    input.MouseClick();
  };
  click("filepopup");
  Pump(1500);
  click("popup");
  EXPECT_TRUE(PumpUntil([&] { return !OpenedText().empty(); }, 10));
  Pump(500);
  EXPECT_EQ(OpenedText(), Site() + "products/\n");
  // The viewer stays on its page; the status bar shows the link under the pointer.
  EXPECT_EQ(frame.View()->CurrentUrl(), Site());
  EXPECT_TRUE(
      PumpUntil([&] { return frame.GetStatusBar()->GetStatusText() == Site() + "products/"; }, 10))
      << frame.GetStatusBar()->GetStatusText();

  // The bar's referrers go to the browser too; the desktop never gets another scheme.
  EXPECT_FALSE(frame.OpenInDesktopBrowser("file:///etc/passwd"));
  EXPECT_FALSE(frame.OpenInDesktopBrowser("smb://host/share"));
  EXPECT_EQ(OpenedText(), Site() + "products/\n");

  // F1's page is a help page of the program folder.
  Command(ID_VIEWER_HELP);
  EXPECT_NE(OpenedText().find("/Help/click_overlay.htm\n"), std::string::npos) << OpenedText();
}

}  // namespace
}  // namespace qvx::viewer
