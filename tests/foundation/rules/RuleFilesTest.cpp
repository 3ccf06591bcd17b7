// The rule files shipped in data/Config/: every rule line parses, and representative user-agent
// texts get the names a reader of the reports expects; the device and spider files agree on
// which texts are robots.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../common/Shell.h"
#include "foundation/rules/AgentTable.h"

namespace qvx {
namespace {

const std::string kConfig = QVX_SOURCE_DATA_DIR "/Config/";

// One rule line of a rule file: the pattern with its markers (the text before the '=') and the
// name after it.
struct RuleLine {
  std::string head;
  std::string name;
};

std::vector<RuleLine> ReadRuleLines(const std::string& file) {
  std::vector<RuleLine> rules;
  std::ifstream in(kConfig + file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string head = line.substr(0, eq);
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.pop_back();
    std::string name = line.substr(eq + 1);
    name.erase(0, name.find_first_not_of(" \t"));
    rules.push_back({head, name});
  }
  return rules;
}

// Every double-quoted field of every line: the agents, referrers and requests of a log.
void AddQuotedFields(std::istream& in, std::set<std::string>& texts) {
  std::string line;
  while (std::getline(in, line)) {
    for (std::size_t open = line.find('"'); open != std::string::npos;) {
      const std::size_t close = line.find('"', open + 1);
      if (close == std::string::npos) break;
      texts.insert(line.substr(open + 1, close - open - 1));
      open = line.find('"', close + 1);
    }
  }
}

class RuleFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_os = new CAgentTable;
    s_device = new CAgentTable;
    s_browser = new CAgentTable;
    s_spider = new CAgentTable;
    ASSERT_TRUE(s_os->Load(kConfig + "OperatingSystems.cfg"));
    ASSERT_TRUE(s_device->Load(kConfig + "DeviceTypes.cfg"));
    ASSERT_TRUE(s_browser->Load(kConfig + "Browsers.cfg"));
    ASSERT_TRUE(s_spider->Load(kConfig + "Spiders.cfg"));
  }
  static void TearDownTestSuite() {
    delete s_os;
    delete s_device;
    delete s_browser;
    delete s_spider;
  }

  static std::string Name(CAgentTable& table, const std::string& text) {
    const char* r = table.Lookup(text);
    if (r == nullptr) return "";
    std::string name(r);
    FindVersionSeparator(name, true);
    return name;
  }

  static CAgentTable* s_os;
  static CAgentTable* s_device;
  static CAgentTable* s_browser;
  static CAgentTable* s_spider;
};

CAgentTable* RuleFiles::s_os = nullptr;
CAgentTable* RuleFiles::s_device = nullptr;
CAgentTable* RuleFiles::s_browser = nullptr;
CAgentTable* RuleFiles::s_spider = nullptr;

// A line without '=' is a comment; every other line must be a rule, so a typo in an expression
// is caught here instead of silently dropping the rule.
TEST_F(RuleFiles, EveryLineWithEqualsSignIsARule) {
  for (const char* file :
       {"OperatingSystems.cfg", "DeviceTypes.cfg", "Browsers.cfg", "Spiders.cfg"}) {
    std::ifstream in(kConfig + file);
    ASSERT_TRUE(in) << file;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
      ++lineNumber;
      if (line.find('=') == std::string::npos) continue;
      CAgentTable probe;
      EXPECT_TRUE(probe.ParseLine(line)) << file << ":" << lineNumber << ": " << line;
    }
  }
}

// docs/RuleNames.md lists every name the files produce (a version or other text taken from the
// user agent shown as <n>), so data that matches names by text can be checked against it.
TEST_F(RuleFiles, EveryNameIsListedInRuleNamesDoc) {
  std::ifstream doc(QVX_SOURCE_DATA_DIR "/../docs/RuleNames.md");
  ASSERT_TRUE(doc);
  std::set<std::string> listed;
  std::string line;
  while (std::getline(doc, line)) {
    if (line.rfind("- ", 0) == 0) listed.insert(line.substr(2));
  }
  for (CAgentTable* table : {s_os, s_device, s_browser, s_spider}) {
    for (std::size_t i = 0; i < table->GetRuleCount(); ++i) {
      std::string name = table->GetRule(i).ValueText();
      for (std::size_t p = name.find('\\'); p != std::string::npos; p = name.find('\\', p)) {
        name.replace(p, 2, "<n>");
      }
      if (name.empty() || name == "<n>") continue;
      EXPECT_TRUE(listed.count(name)) << name;
    }
  }
}

TEST_F(RuleFiles, NamesBrowsersSystemsAndDevices) {
  struct Case {
    const char* agent;
    const char* browser;
    const char* os;
    const char* device;
  };
  const Case cases[] = {
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/131.0.0.0 Safari/537.36",
       "Google Chrome 131", "Windows 10", "Desktop"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0",
       "Microsoft Edge 131", "Windows 10", "Desktop"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:133.0) Gecko/20100101 Firefox/133.0",
       "Firefox 133", "Windows 10", "Desktop"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/18.1 Safari/605.1.15",
       "Safari 18", "macOS 10.15", "Desktop"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 18_1_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
       "like Gecko) Version/18.1.1 Mobile/15E148 Safari/604.1",
       "Safari 18", "iOS 18", "Mobile"},
      {"Mozilla/5.0 (iPad; CPU OS 17_7 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/17.7 Mobile/15E148 Safari/604.1",
       "Safari 17", "iPadOS 17", "Tablet"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
       "Gecko) CriOS/131.0.6778.73 Mobile/15E148 Safari/604.1",
       "Google Chrome 131", "iOS 17", "Mobile"},
      {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/131.0.0.0 Mobile Safari/537.36",
       "Google Chrome 131", "Android 10", "Mobile"},
      {"Mozilla/5.0 (Linux; Android 13; SM-X710) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/131.0.0.0 Safari/537.36",
       "Google Chrome 131", "Android 13", "Tablet"},
      {"Mozilla/5.0 (Linux; Android 14; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) "
       "SamsungBrowser/26.0 Chrome/122.0.0.0 Mobile Safari/537.36",
       "Samsung Internet 26", "Android 14", "Mobile"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/130.0.0.0 Safari/537.36 OPR/115.0.0.0",
       "Opera 115", "Windows 10", "Desktop"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/130.0.0.0 YaBrowser/24.10.0.0 Safari/537.36",
       "Yandex Browser 24", "Windows 10", "Desktop"},
      {"Mozilla/5.0 (Linux; U; Android 12; en-US; V2111 Build/SP1A.210812.003) AppleWebKit/537.36 "
       "(KHTML, like Gecko) Version/4.0 Chrome/100.0.4896.58 UCBrowser/13.7.0.1322 Mobile "
       "Safari/537.36",
       "UC Browser 13", "Android 12", "Mobile"},
      {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/131.0.0.0 Safari/537.36",
       "Google Chrome 131", "ChromeOS", "Desktop"},
      {"Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0",
       "Firefox 133", "Linux", "Desktop"},
      {"Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko",
       "Internet Explorer 11", "Windows 7", "Desktop"},
      {"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0)", "Internet Explorer 8",
       "Windows XP", "Desktop"},
      {"Opera/9.80 (Windows NT 6.1; U; en) Presto/2.10.289 Version/12.02", "Opera 12", "Windows 7",
       "Desktop"},
      {"Mozilla/5.0 (Linux; Android 14; Pixel 8 Build/AP2A.240805.005; wv) AppleWebKit/537.36 "
       "(KHTML, like Gecko) Version/4.0 Chrome/131.0.6778.39 Mobile Safari/537.36 "
       "[FB_IAB/FB4A;FBAV/489.0.0.66.81;]",
       "Facebook App", "Android 14", "Mobile"},
      {"Mozilla/5.0 (SMART-TV; LINUX; Tizen 6.5) AppleWebKit/537.36 (KHTML, like Gecko) "
       "85.0.4183.93/6.5 TV Safari/537.36",
       "Samsung Internet", "Tizen", "TV"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; Xbox; Xbox One) AppleWebKit/537.36 (KHTML, like "
       "Gecko) Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0",
       "Microsoft Edge 131", "Xbox", "Console"},
      {"Mozilla/5.0 (Linux; Android 12; HarmonyOS; ELS-NX9; HMSCore 6.14.0.302) AppleWebKit/537.36 "
       "(KHTML, like Gecko) Chrome/114.0.5735.196 HuaweiBrowser/15.0.4.312 Mobile Safari/537.36",
       "Huawei Browser 15", "HarmonyOS", "Mobile"},
      {"Mozilla/5.0 (Linux; Android 10; Cubot X30) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0.0.0 Mobile Safari/537.36",
       "Google Chrome 120", "Android 10", "Mobile"},
      // In-app and embedded views: the app's token wins over the engine's.
      {"Mozilla/5.0 (Linux; Android 14; SM-A256B Build/UP1A.231005.007; wv) AppleWebKit/537.36 "
       "(KHTML, like Gecko) Version/4.0 Chrome/131.0.6778.39 Mobile Safari/537.36",
       "Android WebView 131", "Android 14", "Mobile"},
      {"Mozilla/5.0 (Linux; Android 14; Pixel 9 Pro Build/AD1A.240905.004; wv) AppleWebKit/537.36 "
       "(KHTML, like Gecko) Version/4.0 Chrome/129.0.6668.100 Mobile Safari/537.36 "
       "GoogleApp/15.40.29.29.arm64",
       "Google App 15", "Android 14", "Mobile"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_6_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
       "Gecko) Mobile/15E148",
       "Safari", "iOS 17", "Mobile"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)",
       "Safari", "macOS 10.15", "Desktop"},
      // Safari's own fetches (icons, shared links) carry no Mozilla token.
      {"MobileSafari/604.1 CFNetwork/1496.0.7 Darwin/23.5.0", "Safari", "iOS", "Mobile"},
      {"Mozilla/5.0 (Android 14; Mobile; rv:133.0) Gecko/133.0 Firefox/133.0", "Firefox 133",
       "Android 14", "Mobile"},
      {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/131.0.0.0 Mobile Safari/537.36 EdgA/131.0.0.0",
       "Microsoft Edge 131", "Android 10", "Mobile"},
      {"Opera/9.80 (Android; Opera Mini/36.2.2254/191.293; U; en) Presto/2.12.423 Version/12.16",
       "Opera Mini 36", "Android", "Mobile"},
      {"Mozilla/5.0 (Mobile; LYF/F300B/LYF-F300B-001-01-15-130718-i; Android; rv:48.0) Gecko/48.0 "
       "Firefox/48.0 KAIOS/2.5",
       "KaiOS Browser", "KaiOS", "Mobile"},
      // TVs and consoles whose texts also read like a phone or another browser.
      {"Mozilla/5.0 (Linux; Android 9; Mi TV Stick Build/PI; wv) AppleWebKit/537.36 (KHTML, like "
       "Gecko) Version/4.0 Chrome/120.0.6099.230 Mobile Safari/537.36",
       "Android WebView 120", "Android 9", "TV"},
      {"Mozilla/5.0 (Linux; Tizen 2.4; SmartHub; SMART-TV; SmartTV; U; Maple2012) AppleWebKit/538.1+ "
       "(KHTML, like Gecko) TV Safari/538.1+",
       "Samsung Internet", "Tizen", "TV"},
      {"Mozilla/5.0 (PlayStation; PlayStation 5/2.26) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/13.0 Safari/605.1.15",
       "PlayStation Browser", "PlayStation", "Console"},
      {"Mozilla/5.0 (PlayStation Vita 3.74) AppleWebKit/537.73 (KHTML, like Gecko) Silk/3.2",
       "PlayStation Browser", "PlayStation", "Console"},
      // Browsers that say "compatible;" are not taken for robots.
      {"Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.1; Trident/6.0)", "Internet Explorer 10",
       "Windows 7", "Desktop"},
      {"Mozilla/5.0 (compatible; Konqueror/4.14; Linux) KHTML/4.14.2 (like Gecko)", "Konqueror 4",
       "Linux", "Desktop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    EXPECT_EQ(Name(*s_browser, c.agent), c.browser);
    EXPECT_EQ(Name(*s_os, c.agent), c.os);
    EXPECT_EQ(Name(*s_device, c.agent), c.device);
    EXPECT_EQ(Name(*s_spider, c.agent), "");
  }
}

// Systems named by forms other than their usual token; compared without the version, so a
// family such as "Windows" is checked as reports that cut versions off show it.
TEST_F(RuleFiles, NamesSystemFamiliesOfOddForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_6_3; en-us; Silk/1.0.146.3-Gen4_12000410) "
       "AppleWebKit/533.16 (KHTML, like Gecko) Version/5.0 Safari/533.16 Silk-Accelerated=true",
       "Android"},
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows CE; IEMobile 7.11)", "Windows"},
      {"UCWEB/2.0 (iOS; U; iPh OS 4_3_2; zh-CN; iPh4) U2/1.0.0 UCBrowser/8.6.0.199 U2/1.0.0 Mobile",
       "iOS"},
      {"UCWEB/2.0 (Windows; U; wds 7.10; en-US; NOKIA; Lumia 800) U2/1.0.0 UCBrowser/3.2.0.340 "
       "U2/1.0.0 Mobile",
       "Windows Phone"},
      {"UCWEB/2.0 (Linux; U; Adr 2.3; zh-CN; MI-ONEPlus) U2/1.0.0 UCBrowser/8.6.0.199 U2/1.0.0 "
       "Mobile",
       "Android"},
  };
  for (const auto& [agent, family] : cases) {
    const char* r = s_os->Lookup(agent);
    std::string name = r ? r : "";
    FindVersionSeparator(name, false);
    EXPECT_EQ(name, family) << agent;
  }
}

TEST_F(RuleFiles, NamesSpidersAndTools) {
  struct Case {
    const char* agent;
    const char* spider;
  };
  const Case cases[] = {
      {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "Googlebot"},
      {"Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like "
       "Gecko) Chrome/131.0.6778.69 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
       "+http://www.google.com/bot.html)",
       "Googlebot"},
      {"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", "Bingbot"},
      // Feed readers, monitors, image proxies and Google's tools that name no robot word.
      {"kouio.com RSS reader - 6 subscribers", "Feed Reader"},
      {"Server Density Service Monitoring v2", "Monitoring Service"},
      {"RamblerMail/6.0 (incompatible; ImageProxy/6.0)", "Image Proxy"},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko; Google Search "
       "Console) Chrome/41.0.2272.118 Safari/537.36",
       "Google Service"},
      {"Google-AdWords-Express", "Google Service"},
      {"NetLyzer FastProbe", "FastProbe"},
      {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; "
       "+https://openai.com/gptbot)",
       "GPTBot"},
      {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; "
       "+claudebot@anthropic.com)",
       "ClaudeBot"},
      {"facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)", "Facebook"},
      {"TelegramBot (like TwitterBot)", "TelegramBot"},
      {"Feedly/1.0 (+http://www.feedly.com/fetcher.html; 5 subscribers; like FeedFetcher-Google)",
       "Feedly"},
      {"curl/8.5.0", "curl"},
      {"python-requests/2.32.3", "Python Requests"},
      {"Apache-HttpClient/4.5.14 (Java/17.0.9)", "Apache HttpClient"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "HeadlessChrome/131.0.0.0 Safari/537.36",
       "Headless Chrome"},
      // Robots the file does not list by name are caught by the rules at its end.
      {"Mozilla/5.0 (compatible; ExampleNewBot/1.0; +https://example.org/bot)", "ExampleNewBot"},
      {"Mozilla/5.0 (compatible; Fetchy/2.0; +https://example.org/about)", "Fetchy"},
      {"Mozilla/5.0", "Unidentified Robot"},
      {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; OAI-SearchBot/1.0; "
       "+https://openai.com/searchbot",
       "OAI-SearchBot"},
      {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; PerplexityBot/1.0; "
       "+https://perplexity.ai/perplexitybot)",
       "PerplexityBot"},
      {"Mozilla/5.0 (compatible; Bytespider; https://zhanzhang.toutiao.com/) AppleWebKit/537.36 "
       "(KHTML, like Gecko) Chrome/70.0.0.0 Safari/537.36",
       "Bytespider"},
      {"meta-externalagent/1.1 (+https://developers.facebook.com/docs/sharing/webmasters/crawler)",
       "Meta-ExternalAgent"},
      {"CCBot/2.0 (https://commoncrawl.org/faq/)", "CCBot"},
      {"Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", "YandexBot"},
      {"Go-http-client/2.0", "Go HTTP client"},
      {"okhttp/4.12.0", "OkHttp"},
      {"node-fetch/1.0 (+https://github.com/bitinn/node-fetch)", "node-fetch"},
      {"curl", "curl"},
      {"WhatsApp", "WhatsApp"},
      // A trailing "(compatible; Name)" comment or a text of one bare product token names a tool.
      {"Mozilla/5.0 (compatible; TrendsmapResolver/0.1)", "TrendsmapResolver"},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
       "Safari/537.36 (compatible; Perplexity)",
       "Perplexity"},
      {"NING/1.0", "NING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    EXPECT_EQ(Name(*s_spider, c.agent), c.spider);
    EXPECT_EQ(Name(*s_device, c.agent), "Bot");
  }
}

// A text named Bot by the device rules must be a spider too, or a "Bot" row shows among the
// device types of people's visits. Each Bot rule of DeviceTypes.cfg is therefore a rule of
// Spiders.cfg with the same pattern and a robot's name, and each Spiders.cfg rule that names
// nothing (a person's text holding a robot word) is a DeviceTypes.cfg rule ahead of the robots:
// then whatever the text, the spider scan meets a named rule no later than the device scan meets
// its Bot rule.
TEST_F(RuleFiles, DeviceRobotRulesAreSpiderRules) {
  const std::vector<RuleLine> device = ReadRuleLines("DeviceTypes.cfg");
  const std::vector<RuleLine> spider = ReadRuleLines("Spiders.cfg");
  ASSERT_FALSE(device.empty());
  ASSERT_FALSE(spider.empty());
  std::map<std::string, std::string> spiderName;  // pattern -> name of its first rule
  for (const RuleLine& r : spider) spiderName.emplace(r.head, r.name);

  std::size_t firstBot = device.size();
  for (std::size_t i = 0; i < device.size(); ++i) {
    if (device[i].name != "Bot") continue;
    firstBot = std::min(firstBot, i);
    const auto found = spiderName.find(device[i].head);
    EXPECT_TRUE(found != spiderName.end() && !found->second.empty())
        << "DeviceTypes.cfg names Bot by a pattern that names no robot in Spiders.cfg: "
        << device[i].head;
  }
  ASSERT_LT(firstBot, device.size());
  for (const RuleLine& r : spider) {
    if (!r.name.empty()) continue;
    const bool ahead = std::any_of(device.begin(), device.begin() + firstBot,
                                   [&](const RuleLine& d) { return d.head == r.head; });
    EXPECT_TRUE(ahead) << "Spiders.cfg leaves unnamed what DeviceTypes.cfg may call Bot: "
                       << r.head;
  }
}

// The project's own agents: the browsers and robots the two log generators write, each checked
// against the generator's own word on it, and every quoted text of the test and sample logs,
// none of which may be a Bot without being a spider.
TEST_F(RuleFiles, ProjectAgentCorpusAgreesOnRobots) {
  const std::string script =
      "import collections, sys\n"
      "sys.path[:0] = sys.argv[1:3]\n"
      "import gen_access_log as g, make_sample_log as s\n"
      "fill = collections.defaultdict(lambda: '1')\n"
      "out = [('browser', a) for _, a in g.BROWSERS]\n"
      "out += [('spider', a) for _, a, *_ in g.SPIDERS]\n"
      "out += [('spider', g.MONITOR_AGENT), ('spider', g.FEED_AGENT)]\n"
      "out += [('browser', t.format_map(fill)) for _, t, *_ in s.BROWSERS]\n"
      "out += [('spider', a) for _, a, *_ in s.SPIDERS]\n"
      "out += [('spider', s.UPTIME_AGENT), ('browser', s.SCANNER_AGENT)]\n"
      "for kind, agent in out: print(kind + '\\t' + agent)\n";
  const std::string tools = QVX_SOURCE_DATA_DIR "/../tools/";
  const auto [status, listed] = test::RunShell("python3 -c " + test::ShellQuote(script) + " " +
                                               test::ShellQuote(tools + "loggen") + " " +
                                               test::ShellQuote(tools + "samplelog"));
  ASSERT_EQ(status, 0) << listed;
  std::istringstream lines(listed);
  std::string line;
  int browsers = 0;
  int robots = 0;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string agent = line.substr(tab + 1);
    SCOPED_TRACE(agent);
    if (line.compare(0, tab, "spider") == 0) {
      ++robots;
      EXPECT_NE(Name(*s_spider, agent), "");
      EXPECT_EQ(Name(*s_device, agent), "Bot");
    } else {
      ++browsers;
      EXPECT_EQ(Name(*s_spider, agent), "");
      EXPECT_NE(Name(*s_device, agent), "Bot");
    }
  }
  EXPECT_GT(browsers, 40);
  EXPECT_GT(robots, 25);

  std::set<std::string> texts;
  const std::string logs = QVX_TEST_DATA_DIR "/";
  for (const char* folder : {"logs", "batch"}) {
    for (const auto& entry : std::filesystem::directory_iterator(logs + folder)) {
      if (entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path());
      AddQuotedFields(in, texts);
    }
  }
  const std::string packedLogs[] = {logs + "logs/generated-2000.log.gz",
                                    QVX_SOURCE_DATA_DIR "/Samples/SampleSite.log.gz"};
  for (const std::string& packed : packedLogs) {
    const auto [unpacked, text] = test::RunShell("gzip -dc " + test::ShellQuote(packed));
    ASSERT_EQ(unpacked, 0) << packed;
    std::istringstream in(text);
    AddQuotedFields(in, texts);
  }
  EXPECT_GT(texts.size(), 500u);
  for (const std::string& text : texts) {
    if (Name(*s_device, text) == "Bot") {
      EXPECT_NE(Name(*s_spider, text), "") << text;
    }
  }
}

// Texts where a loose robot word or a lone product token once split the two files, or took a
// person's browser for a robot: each is a spider named Bot, or neither.
TEST_F(RuleFiles, BrowsersAndToolsWithRobotLikeTexts) {
  struct Case {
    const char* agent;
    const char* browser;
    const char* spider;
    const char* device;
  };
  const Case cases[] = {
      // A phone's browser of one product token whose comment names the phone.
      {"OneBrowser/3.0 (Nokia5230/21.0.004)", "OneBrowser 3", "", "Mobile"},
      {"OneBrowser/4.2.0 (Nokia X2-01)", "OneBrowser 4", "", "Mobile"},
      {"Mozilla/5.0 (Linux; U; Android 2.3.5; en-us) AppleWebKit/533.1 (KHTML, like Gecko) "
       "Version/4.0 Mobile Safari/533.1 OneBrowser/3.5",
       "OneBrowser 3", "", "Mobile"},
      {"NetFront/3.5 (SonyEricsson)", "NetFront 3", "", "Mobile"},
      {"Roku4640X/DVP-7.70 (297.70E04154A)", "", "", "TV"},
      {"Mozilla/5.0 (Linux; Android 10; CUBOT_X30) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0.0.0 Mobile Safari/537.36",
       "Google Chrome 120", "", "Mobile"},
      // Robot words that used to make a Bot of the device rules alone.
      {"Mozilla/5.0 (Linux; Android 11) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
       "Mobile Safari/537.36 google-speakr",
       "Google Chrome 120", "Google Service", "Bot"},
      {"Mediapartners-Google", "", "Google AdSense", "Bot"},
      {"python-gitlab/3.15.0", "", "python-gitlab", "Bot"},
      {"Mozilla/5.0 (X11; Linux x86_64) python-xmlrpc", "", "Python", "Bot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    EXPECT_EQ(Name(*s_browser, c.agent), c.browser);
    EXPECT_EQ(Name(*s_spider, c.agent), c.spider);
    EXPECT_EQ(Name(*s_device, c.agent), c.device);
  }
}

}  // namespace
}  // namespace qvx
