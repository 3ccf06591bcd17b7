/*
 * Turns stored item keys and column values into the text a report shows. FormatItemText picks the
 * wording by data type, with helpers that resolve country, state, city and status names through
 * the processor's options and, when the table asks for translation, through the report builder.
 * The key layouts taken apart here (a status index byte, line feeds between request and referrer,
 * the end byte of a path) are the ones ItemKeyBuilder.cpp writes, so both sides have to change
 * together. MakeItemFilterText goes another way and turns a key into a filter expression. Nothing
 * is kept between calls.
 */
#include "tableengine/CustomTableText.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/options/Options.h"
#include "foundation/rules/CountryCodes.h"
#include "foundation/rules/StatusTexts.h"
#include "foundation/text/TextUtils.h"
#include "report/api/ReportBuilder.h"
#include "tableengine/CustomTableProcessor.h"
#include "tableengine/ItemKey.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

constexpr int64_t kDay = 86400;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view by) {
  return ReplaceAllText(text, what, by);
}

std::string Fill(std::string_view pattern, std::string_view value) {
  return ReplaceAll(std::string(pattern), "%s", value);
}

// The table pointer is used without a test, so the processor must already have a table.
// MarkTranslatable does its own null test and does not come through here.
const CCustomReportTable& TableOf(const CCustomTableProcessor& p) { return *p.GetTable(); }

// The country name of a code (any case), translated through the builder when the table asks.
std::string CountryName(const CCustomTableProcessor& p, CReportBuilder* builder,
                        std::string_view code) {
  // Without options there is no domain table to ask. Callers read an empty name as "no name
  // known": CityText then shows the raw key and the top-level domain case shows the bare suffix.
  if (p.GetOptions() == nullptr) return {};
  const std::string lower = Lower(code);
  if (builder != nullptr && TableOf(p).Translate) {
    // The lookup captures the builder pointer and is passed on by address, so it is valid only
    // until this function returns.
    const SectionLookup lookup = [builder](std::string_view section, std::string_view key) {
      return builder->TranslateInSection(std::string(section), std::string(key), "");
    };
    return GetCountryName(lower.c_str(), &lookup, p.GetOptions()->domains);
  }
  return GetCountryName(lower.c_str(), nullptr, p.GetOptions()->domains);
}

// Looks the code up in upper case, changing ASCII letters by hand ('c' is 99, minus 32 gives 67,
// 'C'). A code without a name, or a processor without options, gives an empty text.
std::string StateName(const CCustomTableProcessor& p, std::string_view code) {
  if (p.GetOptions() == nullptr) return {};
  std::string upper(code);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  const char* name = p.GetOptions()->domains.GetStateName(upper);
  return name != nullptr ? name : "";
}

std::string StatusText(const CCustomTableProcessor& p, CReportBuilder& builder, int32_t status) {
  // Without translation the builder is not asked at all; with it, the translator hands the
  // fallback text on, so a text for the status is at hand when a translation is not.
  if (!TableOf(p).Translate) return GetStatusCodeText(status, nullptr);
  const SectionTranslator translator = [&builder](std::string_view section, std::string_view key,
                                                  std::string_view fallback) {
    return builder.TranslateInSection(std::string(section), std::string(key),
                                      std::string(fallback));
  };
  return GetStatusCodeText(status, &translator);
}

int32_t ToInt(std::string_view text) {
  // The copy supplies the terminator strtol needs, which a view does not guarantee. Parsing stops
  // at the first byte that is not a digit, and a text without a leading number gives 0.
  return static_cast<int32_t>(std::strtol(std::string(text).c_str(), nullptr, 10));
}

// The City key "city[, region], country" as a display text.
std::string CityText(const CCustomTableProcessor& p, CReportBuilder* builder,
                     std::string_view key) {
  // Works from the right, since the country comes last and a city name may hold commas itself.
  // "Springfield, IL, us" splits into the country "us", then the region "IL", and both are
  // replaced by their names.
  const std::size_t comma = key.rfind(',');
  if (comma == std::string_view::npos) return std::string(key);
  const std::string country = CountryName(p, builder, TrimCopy(key.substr(comma + 1)));
  // A country that cannot be named leaves the whole key as it is, so the item still has a readable
  // text.
  if (country.empty()) return std::string(key);
  std::string_view before = key.substr(0, comma);
  std::string place(before);
  const std::size_t second = before.rfind(',');
  if (second != std::string_view::npos) {
    std::string region = TrimCopy(before.substr(second + 1));
    // Just one- and two-character regions are looked up as state codes. A longer region is taken
    // to be readable already, and a code without a name stays as the code.
    if (!region.empty() && region.size() <= 2) {
      const std::string name = StateName(p, region);
      if (!name.empty()) region = name;
    }
    // With an empty region, place keeps everything in front of the last comma.
    if (!region.empty()) place = std::string(before.substr(0, second)) + ", " + region;
  }
  return place + ", " + country;
}

// Status and Windows error code keys (see FormatItemText).
std::string CodeText(bool& plain, CReportBuilder& builder, CCustomTableProcessor& p,
                     uint64_t dataType, std::string_view key, bool link, bool mainSide,
                     int32_t requestMode, bool itemLinks) {
  const CCustomReportTable& table = TableOf(p);
  const bool status = dataType == kDataStatusCode;
  // Two key layouts meet here. The plain one is the decimal code; the other, for the main side of
  // a table with the request and referrer column, is what RequestKey writes: code, path, line
  // feed, referrer.
  if (!table.MainShowRequestReferrerColumn || !mainSide) {
    plain = !itemLinks;
    std::string text;
    if (status) {
      // Status 0 shows its text without a number in front.
      text = key == "0" ? std::string() : std::string(key) + " ";
      text += StatusText(p, builder, ToInt(key));
    } else {
      text = std::string(key) + " " + GetWindowsErrorText(ToInt(key));
    }
    if (itemLinks && link) return builder.FormatValueText(std::string(key), text);
    return text;
  }
  plain = false;
  // With the main column visible, mode 0 asks for the code part of the packed key. Otherwise the
  // code below gives the request and referrer part, so one key can fill two columns.
  if (!table.HideMainColumn && requestMode == 0) {
    std::string text;
    if (status) {
      // The status is packed into one byte as table index plus 1: byte 10 stands for index 9. An
      // empty key gives index -1 and so code 0, for which no number is printed.
      const int32_t index = key.empty() ? -1 : static_cast<unsigned char>(key[0]) - 1;
      const int32_t code = index >= 0 ? IndexToStatusCode(index) : 0;
      if (code != 0) text = std::to_string(code) + " ";
      text += StatusText(p, builder, code);
    } else {
      // A Windows code is decimal text up to the first line feed, so "5\n/a.html\n" gives "5".
      const std::string_view code = key.substr(0, key.find('\n'));
      text = std::string(code) + " " + GetWindowsErrorText(ToInt(code));
    }
    if (link) {
      // Escaping has to come before the blanks are replaced; the other way round the "&nbsp;" just
      // put in could be escaped itself.
      text = builder.EscapeText(text, false);
      if (status) text = ReplaceAll(text, " ", "&nbsp;");
    }
    return text;
  }
  std::string_view rest = key;
  // RequestKey leaves the code out when the main column is hidden, so there is nothing to cut then
  // and the key starts with the path.
  if (!table.HideMainColumn) {
    if (status) {
      // The status byte is cut by length, not by searching for a line feed, because index 9 is
      // stored as byte 10, which is the line feed itself.
      rest = rest.empty() ? rest : rest.substr(1);
    } else {
      const std::size_t lf = rest.find('\n');
      rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    }
  }
  // What is left is "path\nreferrer". Without a line feed the whole rest is the request and the
  // referrer is empty.
  const std::size_t lf = rest.find('\n');
  const std::string request(rest.substr(0, lf));
  const std::string referrer(lf == std::string_view::npos ? std::string_view()
                                                          : rest.substr(lf + 1));
  if (link) {
    return builder.EscapeText(request, false) + "<br>" + builder.FormatReferrer(referrer, 0, "", 0);
  }
  if (!referrer.empty()) return request + " / " + referrer;
  return request + " / " +
         (table.Translate ? builder.TranslateReportText("No Referrer") : "No Referrer");
}

}  // namespace

std::string MarkTranslatable(const CCustomTableProcessor& processor, std::string_view text) {
  if (processor.GetTable() != nullptr && processor.GetTable()->Translate) {
    return AppendTitleMark(text);
  }
  return std::string(text);
}

std::string FormatSearchEngineName(std::string_view key, CReportBuilder* builder) {
  if (key.empty()) return {};
  // The first byte is the landing-page byte that GetVisitReferrerKey writes as 32 plus 0, 1 or 2:
  // a blank, '!' or '"'. A blank gets no suffix.
  const char* pattern = key[0] == '!' ? "%s Organic" : key[0] == '"' ? "%s Paid" : nullptr;
  // The first byte is dropped whatever it is, so a key must carry its landing byte or the name
  // loses a letter.
  const std::string_view name = key.substr(1);
  if (pattern == nullptr) return std::string(name);
  if (builder == nullptr) return Fill(pattern, name);
  // Both forms travel in one string, the untranslated one first, with kTranslateMark between them.
  // The page view texts below use the same layout.
  return Fill(pattern, name) + kTranslateMark + Fill(builder->TranslateReportText(pattern), name);
}

std::string FormatItemText(bool& plain, CReportBuilder& builder, CCustomTableProcessor& p,
                           uint64_t dataType, std::string_view key, bool link, bool mainSide,
                           int32_t requestMode, bool placeholder) {
  const CCustomReportTable& table = TableOf(p);
  const bool itemLinks = p.HasItemLinks() && !builder.IsDashboard();
  const bool missing = key == kMissingKey;
  const std::string keyText(key);
  // Start value for the cases that go through linked(): without item links they return raw text
  // the caller must escape. Cases with their own output set the flag again.
  plain = !itemLinks;
  // The item link of the key around a text, when links are in use and wanted.
  auto linked = [&](const std::string& text) {
    // The link is made from the key and not from the display text, so the item can still be
    // identified after its name has been translated or shortened.
    return itemLinks && link ? builder.FormatValueText(keyText, text) : text;
  };
  auto missingText = [&](const char* text) {
    // A missing value gives an empty text when neither a link nor a placeholder is wanted.
    return link || placeholder ? MarkTranslatable(p, text) : std::string();
  };
  switch (dataType) {
    case kDataCountry:
      // A missing country reads "Unknown" whatever placeholder says; this case does not go through
      // missingText.
      return linked(missing ? MarkTranslatable(p, "Unknown") : CountryName(p, &builder, key));
    case kDataState:
      // A key longer than two characters is no state code and is shown as it stands.
      return linked(key.size() > 2 ? keyText : StateName(p, key));
    case kDataCity:
      return linked(CityText(p, &builder, key));
    case kDataOrganization: {
      // The builder puts ", " behind the name even without a country code, so cutting at the last
      // comma removes its part alone: "A, B, us" shows "A, B".
      const std::size_t comma = key.rfind(',');
      return linked(comma == std::string_view::npos ? std::string() : keyText.substr(0, comma));
    }
    case kDataFileName:
    case kDataVisitorEntryPage:
    case kDataVisitorExitPage:
    case kDataFileNameWithQuery:
    case kDataDirectory: {
      // Each side of the table has its own setting for bare file names; with it on, the key is
      // plain text like most other items and gets no file link.
      if (mainSide ? table.MainShowFileNamesOnly : table.GroupShowFileNamesOnly) {
        return linked(keyText);
      }
      plain = false;
      if (!link) return keyText;
      const bool option1 = dataType != kDataFileNameWithQuery && dataType != kDataDirectory;
      if (dataType == kDataFileName && p.Counter().IsTrackedFilesOnly()) {
        return builder.FormatLinkText(keyText);
      }
      return builder.FormatLink(keyText, option1, false, itemLinks ? 1 : 0);
    }
    case kDataBrowser:
    case kDataOperatingSystem:
    case kDataDeviceType:
      if (missing) return linked(missingText("Others"));
      // Device types are marked for translation, while browser and system names are shown as the
      // key holds them.
      return linked(dataType == kDataDeviceType ? MarkTranslatable(p, key) : keyText);
    case kDataUserAgent:
    case kDataQueryParameterValue: {
      // Texts are marked for translation just when rules are in use on this side; without rules
      // the key is a raw agent or parameter value.
      const bool rules = mainSide ? table.MainRules.UseRules : table.GroupRules.UseRules;
      return linked(rules ? MarkTranslatable(p, key) : keyText);
    }
    case kDataStatusCode:
    case kDataWindowsErrorCode:
      return CodeText(plain, builder, p, dataType, key, link, mainSide, requestMode, itemLinks);
    case kDataFileType:
      return linked(missing ? MarkTranslatable(p, "No Extension") : keyText);
    case kDataTopLevelDomain: {
      if (missing) return linked(MarkTranslatable(p, "Unknown"));
      const std::string name = CountryName(p, &builder, key);
      // A suffix xyz without a country name reads ".xyz"; a named one reads as the name followed
      // by the suffix in brackets, such as "(.de)".
      return linked(name.empty() ? "." + keyText : name + " (." + Lower(key) + ")");
    }
    case kDataVisitorReferringUrl:
    case kDataReferringUrl:
    case kDataVisitorReferringSite:
    case kDataReferringSite: {
      if (missing) return linked(missingText("No Referrer"));
      plain = false;
      // Site keys hold the host alone, so a scheme is put in front to form an address; URL keys
      // are passed on as they are.
      const bool site = dataType == kDataVisitorReferringSite || dataType == kDataReferringSite;
      if (!link) return site ? "http://" + keyText : keyText;
      if (site) return builder.FormatReferrer("http://" + keyText, itemLinks ? 1 : 0, keyText, 0);
      return builder.FormatReferrer(keyText, itemLinks ? 1 : 0, "", 0);
    }
    case kDataVisitorSearchEngine:
      // The builder is handed over only for translated tables, because a non-null builder makes
      // the name carry its translated form as well.
      return linked(FormatSearchEngineName(key, table.Translate ? &builder : nullptr));
    case kDataVisitorSearchPhrase:
      return linked(missing ? missingText("Phrase Not Provided") : keyText);
    case kDataPageViewsPerVisitor: {
      // The patterns for 0 and 1 hold no "%s", so Fill leaves them unchanged; key "5" gives "5
      // page views".
      const char* pattern = key == "0"   ? "0 page views"
                            : key == "1" ? "1 page view"
                                         : "%s page views";
      std::string text = Fill(pattern, key);
      if (table.Translate) {
        text += kTranslateMark;
        text += Fill(builder.TranslateReportText(pattern), key);
      }
      return linked(text);
    }
    case kDataVisitorPath: {
      plain = false;
      if (link) return builder.FormatPath(keyText);
      std::string text = keyText;
      if (!text.empty()) {
        // A path key has one end byte after its last page: a line feed, or byte 1 when the page
        // limit was reached. "/a\n/b\n" reads "/a -> /b", and with byte 1 at the end " -> ..."
        // follows.
        const char last = text.back();
        text.pop_back();
        if (last == '\x01') text += "\n...";
      }
      return ReplaceAll(text, "\n", " -> ");
    }
    case kDataActivityByDate: {
      plain = true;
      // The key here is the decimal day number since 1970, not the sortable byte form: 19000 gives
      // 1641600000 seconds.
      const int64_t t = std::strtoll(keyText.c_str(), nullptr, 10) * kDay;
      std::string text = builder.FormatDateTime(t, false);
      return link ? builder.FormatDateAlt(t, "%a") + " " + text : text;
    }
    case kDataActivityByHour: {
      plain = true;
      if (!link) return keyText;
      const int32_t hour = ToInt(key);
      char buffer[32];
      // Hour 7 reads "07:00 - 07:59". The buffer also holds the widest int32 printed twice: 31
      // characters and the terminator.
      std::snprintf(buffer, sizeof buffer, "%.2d:00 - %.2d:59", hour, hour);
      return buffer;
    }
    case kDataActivityByDayOfWeek: {
      plain = true;
      // Key 0 is the first day of the week. Day 3 after 1970-01-01 was a Sunday, so key 0 maps to
      // day 3, or to day 4, a Monday, when weeks start on Monday.
      const int64_t w = p.Counter().Keys().IsWeekStartingMonday() ? 1 : 0;
      return builder.FormatDateAlt((std::strtoll(keyText.c_str(), nullptr, 10) + w + 3) * kDay,
                                   "%A");
    }
    case kDataActivityByMonth:
    case kDataActivityByWeek:
    case kDataActivityByYear: {
      plain = true;
      const int32_t kind = dataType == kDataActivityByMonth  ? kPeriodMonth
                           : dataType == kDataActivityByWeek ? kPeriodWeek
                                                             : kPeriodYear;
      // The index goes back through the same key builder that made it, so a week starts on the day
      // it was counted with.
      const int64_t start = p.Counter().Keys().GetPeriodStart(ToInt(key), kind);
      if (kind == kPeriodMonth) return builder.FormatDateAlt(start, "%b %Y");
      if (kind == kPeriodYear) return builder.FormatDateAlt(start, "%Y");
      // 518400 seconds are six days, so the range names the first and the last day of the week and
      // not the start of the next one.
      return builder.FormatDateTime(start, false) + " - " +
             builder.FormatDateTime(start + 518400, false);
    }
    case kDataGoal:
      plain = false;
      return link ? builder.FormatText(keyText) : keyText;
    case kDataServer:
      return linked(missing ? MarkTranslatable(p, "Unnamed Servers") : keyText);
    default:
      return linked(keyText);
  }
}

std::string FormatCellValue(const CCustomTableProcessor& processor, CReportBuilder& builder,
                            int64_t value, int32_t slot) {
  switch (slot) {
    case kSlotCountry: {
      // Value 1 is GetCountryValue's mark for "no two-letter code". Otherwise the low byte is the
      // first letter and the next byte the second: 25956 is 100 + 101 * 256, "de".
      if (value == 1) return MarkTranslatable(processor, "Unknown");
      const char code[2] = {ToLowerAscii(static_cast<char>(value & 0xFF)),
                            ToLowerAscii(static_cast<char>((value >> 8) & 0xFF))};
      // Zero bytes shorten the code, so value 0 gives an empty text and not two NUL characters.
      const std::string_view text(code, code[1] == '\0' ? (code[0] == '\0' ? 0 : 1) : 2);
      return ReplaceAll(CountryName(processor, &builder, text), " ", "&nbsp;");
    }
    case kSlotTotalTimeTaken:
      // This total is kept a thousand times finer than the durations below; the division drops the
      // rest, so 4500 counts as 4.
      return FormatDuration(value / 1000);
    case kSlotTotalViewTime:
    case kSlotAverageViewTime:
    case kSlotTotalStayLength:
    case kSlotAverageVisitLength:
      return FormatDuration(value);
    case kSlotPercentOfVisitors:
    case kSlotBounceRate:
    case kSlotConversionRate:
      // Percentages are stored in hundredths: 1234 reads as 12.34 percent.
      return builder.FormatNumber(static_cast<double>(value) / 100.0, 2) + "%";
    case kSlotAverageRanking:
      // Rankings are stored in tenths, so 35 reads as 3.5; 0 means there is no ranking.
      return value == 0 ? "-" : builder.FormatNumber(static_cast<double>(value) / 10.0, 1);
    case kSlotBandwidth:
      // The integer division drops the rest, so a value below 1024 shows as 0.
      return builder.FormatInteger(value / 1024);
    default:
      return builder.FormatInteger(value);
  }
}

int32_t GetChartLabelTruncation(const CCustomTableProcessor& processor) {
  switch (TableOf(processor).MainData) {
    case kDataBrowser:
    case kDataOperatingSystem:
    case kDataSpider:
    case kDataFileType:
    case kDataVisitorReferringUrl:
    case kDataVisitorReferringSite:
    case kDataVisitorSearchEngine:
    case kDataVisitorSearchPhrase:
    case kDataVisitorPath:
    case kDataVisitorSearchKeyword:
    case kDataReferringUrl:
    case kDataReferringSite:
    case kDataDeviceType:
      return 2;
    default:
      return 0;
  }
}

std::string GetMainFieldTitle(const CCustomTableProcessor& processor) {
  const CCustomReportTable& table = TableOf(processor);
  return table.CustomMainFieldName ? table.MainFieldName : GetDataTypeName(table.MainData);
}

std::string GetItemTitle(CCustomTableProcessor& processor, CReportBuilder& builder) {
  const CCustomReportTable& table = TableOf(processor);
  // In these two cases the item is a key of the table's former main data type and has to be read
  // as that type. Otherwise it is returned as it is.
  if ((table.iTableType == kTableOrdinary && processor.IsItemActivity()) ||
      processor.IsCompanion()) {
    bool plain = false;
    // No link is asked for, as the result is still to be encoded, and placeholder is on so that a
    // missing value gets a title.
    return builder.TranslateAndEncode(FormatItemText(plain, builder, processor,
                                                     processor.GetSavedMainData(),
                                                     processor.GetItem(), false, true, 0, true));
  }
  return processor.GetItem();
}

std::string MakeItemFilterText(const CCustomTableProcessor& processor, uint64_t dataType,
                               std::string_view key) {
  const bool missing = key == kMissingKey;
  std::string value(key);
  // -1 means that no filter can be made. The numbers set below are fixed codes of the filter
  // format and are not derived from dataType.
  int32_t field = -1;
  auto site = [&]() {
    std::string v = "http*://" + value;
    if (v.empty() || v.back() != '/') v += '/';
    return v + "*";
  };
  switch (dataType) {
    case kDataHost:
      field = 0;
      break;
    case kDataFileName:
      field = 1;
      break;
    case kDataReferringUrl:
      field = missing ? -1 : 2;
      break;
    case kDataReferringSite:
      field = missing ? -1 : 2;
      value = site();
      break;
    case kDataStatusCode:
      // With the request and referrer column the key is the packed form and not a code, so it
      // cannot be a filter value.
      field = TableOf(processor).MainShowRequestReferrerColumn ? -1 : 3;
      break;
    case kDataOperatingSystem:
      field = 4;
      break;
    case kDataBrowser:
      field = 5;
      break;
    case kDataVisitorReferringUrl:
      field = missing ? -1 : 9;
      break;
    case kDataVisitorReferringSite:
      field = missing ? -1 : 9;
      value = site();
      break;
    case kDataVisitorEntryPage:
      field = 10;
      break;
    case kDataVisitorExitPage:
      field = 11;
      break;
    case kDataVirtualDomain:
      field = 12;
      break;
    case kDataUserName:
      field = 14;
      break;
    case kDataSpider:
      field = 15;
      break;
    case kDataCountry:
      field = 17;
      break;
    case kDataState:
      field = 19;
      break;
    case kDataCity: {
      field = 20;
      // Cuts ", country" at the last comma and then a two-character region: "Springfield, IL, us"
      // becomes "Springfield, IL" and then "Springfield". A region of another length stays.
      const std::size_t comma = value.rfind(',');
      if (comma != std::string::npos) value.resize(comma);
      // "city, RE": the region part is cut too.
      if (value.size() >= 4 && value[value.size() - 4] == ',' && value[value.size() - 3] == ' ') {
        value.resize(value.size() - 4);
      }
      break;
    }
    case kDataOrganization: {
      field = 21;
      const std::size_t comma = value.rfind(',');
      if (comma != std::string::npos) value.resize(comma);
      break;
    }
    case kDataUserAgent:
      field = 22;
      break;
    case kDataVisitorSearchEngine:
      field = 23;
      break;
    case kDataVisitorSearchPhrase:
      field = 24;
      break;
    case kDataDeviceType:
      field = 25;
      break;
    case kDataServer:
      field = 28;
      break;
    default:
      break;
  }
  if (field < 0) return {};
  // Done after the switch so that it replaces whatever a case has made of the missing key.
  if (missing) value = "%Empty%";
  return std::to_string(field) + ";" + value;
}

}  // namespace qvx
