/*
 * Turns the options and profile that a session already holds into two outputs: visitor calls for
 * the report tables of a menu, and one script array text for a filter editor. Neither opens the
 * database. The listing answers 1 while options or profile are absent; the filter text needs the
 * options loaded before the call. Display texts go through the shared translation table, so the
 * language in force at the time of the call decides them.
 */
#include "WebReporting/SessionLists.h"

#include <cstring>

#include "WebReporting/ReportingSession.h"
#include "WebReporting/SessionDatabase.h"
#include "WebReporting/WebTranslation.h"
#include "foundation/rules/Domains.h"
#include "foundation/text/TextUtils.h"
#include "report/api/TableTitles.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace qvx {

namespace {

// The three flags start false and are filled by reference, so a table of which only the chart is
// in the report still counts as shown.
bool ShowsAnyItem(const CCustomReportTable& table, const CProfile& profile) {
  bool showTable = false;
  bool showChart = false;
  bool showDaily = false;
  table.GetReportItems(profile, showTable, showChart, showDaily, false);
  return showTable || showChart || showDaily;
}

// The text escaped for a single-quoted script string inside an HTML page.
std::string Escaped(std::string_view text) {
  // Works byte by byte. Multi-byte UTF-8 characters pass unchanged, because none of their bytes
  // equals one of the ASCII characters tested here.
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // Without the doubling, a text ending in a backslash would swallow the closing quote of the
      // script string.
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      // Keeps a "</script>" inside a name from ending the script element of the page; the script
      // still reads the character as '<'.
      case '<':
        out += "\\x3C";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The example word is translated and escaped, but the example text is inserted as it stands, so a
// new row's example must hold no apostrophe, backslash or '<'. A row with a null example word goes
// to AppendValues, where any kind other than 13, 25 and 17 is written as the US states; a new
// values field therefore needs its own branch there.
struct FilterField {
  int32_t kind;
  const char* name;
  const char* exampleWord;  // null: a values field
  const char* example;
};

// The fields in the order written; the example texts follow the example word.
constexpr FilterField kFields[] = {
    {1, "File", "Examples", ": /order.htm, /main/*.htm, /info/*"},
    {0, "Host", "Example", ": *.comcast.net"},
    {2, "Referrer", "Example", ": *google.com*"},
    {3, "Status code", "Example", ": 4*"},
    {13, "Method", nullptr, nullptr},
    {4, "Operating system", "Example", ": Windows *"},
    {5, "Browser", "Example", ": Internet Explorer"},
    {25, "Device type", nullptr, nullptr},
    {15, "Spider", "Example", ": Googlebot"},
    {22, "User agent", "Example", ": Mozilla*"},
    {17, "Country", nullptr, nullptr},
    {19, "State", nullptr, nullptr},
    {20, "City", "Example", ": New York"},
    {21, "Organization", "Example", ": Google"},
    {14, "Authenticated user", "Example", ": John Smith"},
    {12, "Virtual domain", "Example", ": www.example.com"},
    {28, "Server", "Example", ": server1"},
    {10, "Visitor entry page", "Examples", ": /info/*.htm, /main/info.htm"},
    {11, "Visitor exit page", "Examples", ": /info/*.htm, /main/info.htm"},
    {9, "Visitor referrer", "Example", ": *google.com*"},
    {23, "Visitor search engine", "Example", ": Google"},
    {24, "Visitor search phrase", "Example", ": new movies"},
};

// The literal closes the array and also the field object, so nothing but a separating comma may
// follow it.
constexpr char kMethods[] =
    "[ { value: 'GET', name: 'GET' }, { value: 'HEAD', name: 'HEAD' }, { value: 'POST', name: "
    "'POST' }, { value: 'PUT', name: 'PUT' }, { value: 'DELETE', name: 'DELETE' }, { value: "
    "'TRACE', name: 'TRACE' }, { value: 'OPTIONS', name: 'OPTIONS' }, { value: 'CONNECT', name: "
    "'CONNECT' }, { value: 'PATCH', name: 'PATCH' } ] }";

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Each branch begins with the quote that closes the name left open by BuildFilterDefinitions and
// ends with the brace that closes the object. A new branch must do both, or the whole array
// literal breaks.
void AppendValues(std::string& out, int32_t kind, const CDomains& domains) {
  if (kind == 13) {
    out += "', values: ";
    out += kMethods;
    return;
  }
  if (kind == 25) {
    out += "', values: [ { value: 'Desktop', name: '" + Escaped(TranslateWebReportText("Desktop")) +
           "' }, { value: 'Tablet', name: '" + Escaped(TranslateWebReportText("Tablet")) +
           "' }, { value: 'Mobile', name: '" + Escaped(TranslateWebReportText("Mobile")) +
           "' } ] }";
    return;
  }
  if (kind == 17) {
    out += "', values: [";
    // Values come out in the order of the domain table's list; nothing sorts them here.
    for (const CStrToStrNode* node = domains.GetDomainTable().Head(); node != nullptr;
         node = node->next) {
      const std::string code = node->KeyText();
      // The length is tested first, so an entry such as "com" drops out before IsCountryCode is
      // asked.
      if (code.size() != 2 || !domains.IsCountryCode(code) || node->ValueText()[0] == '\x01') {
        continue;
      }
      const std::string upper = UpperAscii(code);
      // Translations of countries are keyed by the upper-case code, not by the English name;
      // without an entry the domain table's own text is used.
      std::string name = LookupTranslationByKey("Domains", upper);
      if (name.empty()) name = node->ValueText();
      out += "{value:'" + upper + "',name:'" + Escaped(name) + "'},";
    }
    // This closing entry is written unconditionally, which is why the entries above may all end
    // with a comma and why the list is never empty.
    out += "{value:'%Empty%', name: '" + Escaped(TranslateWebReportText("Unknown")) + "'}]}";
    return;
  }
  // US states.
  out += "', values: [";
  for (const UsStateRow& row : GetUsStateTable()) {
    // The code is searched for anywhere in the list text, so two neighbouring codes there must not
    // form a third one across their border.
    if (std::strstr(kSkippedStateCodes, row.code) != nullptr) continue;
    out += std::string("{value:'") + row.code + "',name:'" + Escaped(row.name) + "'},";
  }
  // Replaces the comma after the last state with the closing bracket. At least one state must have
  // been written, as otherwise the last character is the opening bracket.
  out.back() = ']';
  out += "}";
}

}  // namespace

bool IsDashboardTable(const CCustomReportTable& table, const CProfile& profile) {
  if (table.iTableType != kTableOrdinary || table.GroupData != 0) return false;
  // A hidden table with Chart set, no activity data and ChartType 1 goes on to the last test; with
  // ChartType 0 it is refused here.
  if (table.HideTable &&
      !(table.Chart && (IsActivityDataType(table.MainData) || table.ChartType == 1))) {
    return false;
  }
  return ShowsAnyItem(table, profile);
}

int32_t ListSessionTables(CReportingSession& session, int32_t tableType,
                          const TableVisitor& visit) {
  // The lock object lives until the function returns, so the visitor runs within its lifetime and
  // should be quick.
  CReportLock reportLock(session.timeout);
  if (!reportLock.Held()) return session.lastError = 7;
  if (session.cancelled) return session.lastError = 9;
  const CSessionData& data = *session.data;
  if (!data.options || !data.profile) return session.lastError = 1;
  session.lastError = 0;
  const CProfile& profile = *data.profile;
  const TableDefinitionList& tables = data.options->tableDefinitions.tables;

  // Both flags are worked out for ordinary tables only. For another type they stay false, so its
  // tables in these two categories are left out.
  bool trackedFiles = false;
  bool goals = false;
  if (tableType == kTableOrdinary) {
    for (const CTrackedFile& file : profile.trackedFiles) trackedFiles |= file.Enabled;
    if (profile.PaidSearchAndGoals) {
      for (const CConversionGoal& goal : profile.conversionGoals) goals |= goal.Enabled;
    }
    const CReportDest* server = profile.GetServerDest();
    const DashboardItemList& dashboard = server != nullptr && server->CustomDashboardSettings
                                             ? server->dashboard
                                             : data.options->dashboardItems;
    bool shown = false;
    if (dashboard.enabled) {
      // Listed ids that match no definition, or one that is not shown, count for nothing. The flag
      // only ever turns true, so several matches still give one dashboard entry.
      for (const std::string& item : dashboard.items) {
        for (const CCustomReportTable& table : tables) {
          if (table.Id == item && IsDashboardTable(table, profile)) shown = true;
        }
      }
    }
    if (shown) {
      const std::string title = TranslateWebReportText("Dashboard");
      visit(kDashboardTableId, title, title);
    }
  }
  for (const CCustomReportTable& table : tables) {
    if (table.iTableType != tableType || !ShowsAnyItem(table, profile)) continue;
    std::string category = table.GetCategory();
    // The comparison needs the untranslated category, so it must stay ahead of the translation
    // below.
    if ((category == "Tracked Files" && !trackedFiles) || (category == "Goals" && !goals)) {
      continue;
    }
    std::string title = FormatTitle(table, nullptr, "", false, false, false);
    if (table.Translate) {
      category = TranslateWebReportText(category);
      title = TranslateWebReportText(title);
    }
    visit(table.Id, category, title);
  }
  // The table type is not looked at here, so these two entries follow the list of whatever type
  // was asked for.
  const CReportDest* server = profile.GetServerDest();
  if (server != nullptr && server->SaveRawData) {
    const std::string group = TranslateWebReportText("Log Details");
    visit(kLastHitsTableId, group, TranslateWebReportText("Hits"));
    visit(kLastVisitorsTableId, group, TranslateWebReportText("Visitors"));
  }
  return 0;
}

std::string BuildFilterDefinitions(const CReportingSession& session) {
  const CDomains& domains = session.data->options->options.domains;
  std::string out = "[";
  const size_t count = sizeof(kFields) / sizeof(kFields[0]);
  for (size_t i = 0; i < count; ++i) {
    const FilterField& field = kFields[i];
    out += "{ id: " + std::to_string(field.kind) + ", name: '" +
           Escaped(TranslateDynamicReportText(field.name));
    if (field.exampleWord != nullptr) {
      out += "', example: '" + Escaped(TranslateDynamicReportText(field.exampleWord)) +
             field.example + "' }";
    } else {
      AppendValues(out, field.kind, domains);
    }
    if (i + 1 < count) out += ",";
  }
  out += "]";
  return out;
}

}  // namespace qvx
