// The Geolocation page, its record page and its databases page.
#include <gtest/gtest.h>

#include <algorithm>

#include "PageFixture.h"
#include "foundation/options/OptionFunctions.h"
#include "settingsui/model/GeolocationPages.h"

namespace qvx {
namespace {

using Record = CGeoIPEntryPage;
using Geo = CGeolocationOptionsPage;

// Checks the geolocation record page, the list page that holds the records and the databases page
// opened from it. A record is filled in through its controls or its entry and is accepted or
// refused by Save. The list page takes its settings with CopyIn before Load and gives them back
// with CopyOut after Save. Its record and databases pages run inside a click, where the host's
// onSubPage callback plays the user, so that callback is set before the click.
class GeolocationPagesTest : public test::PageFixture {};

TEST_F(GeolocationPagesTest, RecordListsHoldCountriesAndStates) {
  Record page(m_host, m_program->options.domains);
  page.Load();
  // Countries by name, aliases left out, codes in capitals; "com" is no country.
  EXPECT_EQ(page.Find(Record::kIdCountry)->entries,
            (std::vector<std::string>{"", "Germany", "United Kingdom", "United States"}));
  // Runs parallel to the names above: index 1 is Germany and "DE". The empty first entry stands
  // for no country.
  EXPECT_EQ(page.CountryCodes(), (std::vector<std::string>{"", "DE", "UK", "US"}));
  const std::vector<std::string>& states = page.StateCodes();
  EXPECT_EQ(states.size(), 52u) << "the empty entry and 51 states";
  for (const char* skipped : {"PR", "GU", "AA", "VI"}) {
    EXPECT_EQ(std::count(states.begin(), states.end(), skipped), 0) << skipped;
  }
  // Index 0 is the empty entry, so the names start at 1 and the sort check below skips the first
  // one.
  const auto& names = page.Find(Record::kIdState)->entries;
  EXPECT_EQ(names[1], "Alabama");
  EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end()));
  EXPECT_FALSE(page.Find(Record::kIdState)->enabled) << "no country chosen";
}

TEST_F(GeolocationPagesTest, RecordWithoutDomainsFileHasOnlyTheEmptyCountry) {
  std::filesystem::remove(DataRoot() + "Config/Domains.cfg");
  // The options are read again after the file is gone; without this the page would still be given
  // the old domain table.
  Reload();
  Record page(m_host, m_program->options.domains);
  page.Load();
  EXPECT_EQ(page.Find(Record::kIdCountry)->entries, std::vector<std::string>{""});
  page.TypeText(Record::kIdStartIP, "10.0.0.1");
  page.TypeText(Record::kIdEndIP, "10.0.0.1");
  // Equal start and end make a valid range of one address, and a record needs no country.
  EXPECT_FALSE(page.Save(false));
}

TEST_F(GeolocationPagesTest, RecordChecksInOrder) {
  struct Case {
    const char* start;
    const char* end;
    const char* country;
    const char* city;
    const char* message;  // nullptr: accepted
    int focus;
  };
  const Case cases[] = {
      {"", "10.0.0.1", "", "", "Please enter start IP", Record::kIdStartIP},
      {"10.0.0.256", "10.0.0.1", "", "", "Please enter start IP", Record::kIdStartIP},
      {"10.0.0.1", "", "", "", "Please enter end IP", Record::kIdEndIP},
      {"10.0.0.2", "10.0.0.1", "", "", "End IP cannot be less than start IP", Record::kIdEndIP},
      {"10.0.0.1", "10.0.0.1", "", "Paris", "City cannot be specified if country is not set",
       Record::kIdCity},
      {"10.0.0.1", "10.0.0.1", "", "   ", nullptr, 0},
      {"9.255.255.255", "10.0.0.0", "United States", "Austin", nullptr, 0},
  };
  for (const Case& c : cases) {
    Record page(m_host, m_program->options.domains);
    page.Load();
    page.TypeText(Record::kIdStartIP, c.start);
    page.TypeText(Record::kIdEndIP, c.end);
    const auto& countries = page.Find(Record::kIdCountry)->entries;
    // The list is chosen from by index, so the name is looked up first. An empty country finds the
    // empty entry at index 0.
    page.ChooseEntry(Record::kIdCountry,
                     static_cast<int>(std::find(countries.begin(), countries.end(), c.country) -
                                      countries.begin()));
    page.TypeText(Record::kIdCity, c.city);
    const auto refusal = page.Save(false);
    if (c.message == nullptr) {
      EXPECT_FALSE(refusal) << c.start << " " << c.end;
    } else {
      // Asserted, because the message and focus are read from the refusal next.
      ASSERT_TRUE(refusal) << c.start << " " << c.end;
      EXPECT_EQ(refusal->message, c.message);
      EXPECT_EQ(refusal->focusId, c.focus);
    }
  }
}

TEST_F(GeolocationPagesTest, StateListFollowsTheCountry) {
  Record page(m_host, m_program->options.domains);
  page.entry.StartIP = 1;
  page.entry.EndIP = 2;
  // Stored in small letters, yet it finds the entry whose code is "US". Saving writes capitals, as
  // "DE" shows below.
  page.entry.Country = "us";
  page.entry.State = "TX";
  page.Load();
  // Reads the chosen country's name by using the selection as index into the entries.
  EXPECT_EQ(page.Find(Record::kIdCountry)
                ->entries[static_cast<std::size_t>(page.Find(Record::kIdCountry)->selection)],
            "United States");
  EXPECT_TRUE(page.Find(Record::kIdState)->enabled);
  // The address is held as one number, with the last part in the lowest byte, so 1 shows as
  // 0.0.0.1.
  EXPECT_EQ(page.Find(Record::kIdStartIP)->text, "0.0.0.1");
  page.ChooseEntry(Record::kIdCountry, 1);  // Germany
  EXPECT_FALSE(page.Find(Record::kIdState)->enabled);
  ASSERT_FALSE(page.Save(false));
  EXPECT_EQ(page.entry.Country, "DE");
  EXPECT_EQ(page.entry.State, "TX") << "the state selected stays stored";
  // No country stores no state.
  page.ChooseEntry(Record::kIdCountry, 0);
  ASSERT_FALSE(page.Save(false));
  EXPECT_EQ(page.entry.Country, "");
  EXPECT_EQ(page.entry.State, "");
}

TEST_F(GeolocationPagesTest, AddEditMoveDeleteAndCopyOut) {
  Geo page(m_host, m_program->options.domains);
  // Settings first, then Load, which fills the list and sets the buttons from them. No records are
  // stored yet, so Edit, Delete and More start disabled.
  page.CopyIn(*m_program);
  page.Load();
  EXPECT_FALSE(page.Find(Geo::kIdEdit)->enabled);
  EXPECT_FALSE(page.Find(Geo::kIdDelete)->enabled);
  EXPECT_FALSE(page.Find(Geo::kIdMore)->enabled);
  EXPECT_TRUE(page.Find(Geo::kIdAdd)->enabled);

  // Builds an answer that fills in one record and confirms it. Country is an index into the sorted
  // list: 1 is Germany, 3 the United States. The texts are captured as pointers, which is fine for
  // the literals passed here because they live as long as the program.
  auto typeRecord = [](const char* start, const char* end, int country, const char* city) {
    return [=](CPageModel& record, const std::string& caption) {
      EXPECT_EQ(caption, "Geolocation Record");
      record.TypeText(Record::kIdStartIP, start);
      record.TypeText(Record::kIdEndIP, end);
      record.ChooseEntry(Record::kIdCountry, country);
      record.TypeText(Record::kIdCity, city);
      return true;
    };
  };
  m_host.onSubPage = typeRecord("10.0.0.0", "10.0.0.255", 3, "  Austin ");
  page.Click(Geo::kIdAdd);
  m_host.onSubPage = typeRecord("192.168.0.0", "192.168.0.255", 1, "Berlin");
  page.Click(Geo::kIdAdd);
  // A refused record adds nothing.
  m_host.onSubPage = typeRecord("", "", 0, "");
  page.Click(Geo::kIdAdd);
  const ControlState& list = *page.Find(Geo::kIdList);
  ASSERT_EQ(list.lines.size(), 2u);
  // Records are not sorted: a new one goes to the end, and the user changes the order by moving.
  EXPECT_EQ(list.selection, 1) << "the added record is selected, at the end";
  EXPECT_EQ(list.lines[1].check, 1);
  EXPECT_TRUE(page.Find(Geo::kIdEdit)->enabled);
  EXPECT_EQ(list.lines[0].text,
            FormatCustomGeoIPEntry(page.Entries()[0], m_program->options.domains));
  // Unticks the Berlin record, so that its check can be followed through the move and the edit.
  page.ToggleLine(Geo::kIdList, 1);

  // Moving the last line down changes nothing; up moves it with its check.
  page.Click(kCmdMoveDown);
  EXPECT_EQ(page.Entries()[1].City, "Berlin");
  // Berlin and Austin change places, and the check and the selection go with Berlin.
  page.Click(kCmdMoveUp);
  EXPECT_EQ(page.Entries()[0].City, "Berlin");
  EXPECT_EQ(list.lines[0].check, 0);
  EXPECT_EQ(list.selection, 0);

  // Edit by double click keeps the check and the place.
  m_host.onSubPage = [](CPageModel& record, const std::string&) {
    EXPECT_EQ(record.Find(Record::kIdCity)->text, "Berlin");
    record.TypeText(Record::kIdCity, "Hamburg ");
    return true;
  };
  page.DoubleClickLine(Geo::kIdList, 0);
  EXPECT_EQ(page.Entries()[0].City, "Hamburg");
  EXPECT_EQ(list.lines[0].check, 0);

  ASSERT_FALSE(page.Save(false));
  // CopyOut follows an accepted Save, and the stored array then has the order and the checks of
  // the list.
  page.CopyOut(*m_program);
  const auto& stored = m_program->options.customGeoIPEntries;
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_FALSE(stored[0].Enabled);
  EXPECT_EQ(stored[0].Country, "DE");
  EXPECT_TRUE(stored[1].Enabled);
  EXPECT_EQ(stored[1].City, "Austin");
  EXPECT_EQ(stored[1].StartIP, 0x0A000000u);
  EXPECT_EQ(stored[1].EndIP, 0x0A0000FFu);

  // Delete asks (Yes by default) and selects the first remaining record; No keeps it.
  m_host.answers = {false};
  page.Click(Geo::kIdDelete);
  EXPECT_EQ(list.lines.size(), 2u);
  // The queued No was used up by the first click, so this one is answered with the default and
  // deletes the record.
  page.Click(Geo::kIdDelete);
  EXPECT_EQ(m_host.events.back(), "question|Geolocation|Delete the geolocation record?|yes");
  EXPECT_EQ(list.lines.size(), 1u);
  EXPECT_EQ(list.selection, 0);
  page.Click(Geo::kIdDelete);
  // With the list empty there is no line to select, which is shown as -1.
  EXPECT_EQ(list.selection, -1);
  EXPECT_FALSE(page.Find(Geo::kIdMore)->enabled);
}

TEST_F(GeolocationPagesTest, ConfirmedDatabasesReplaceDefaultByTheResolvedPath) {
  // One letter is enough as content, since the test looks at the path and not at the data.
  m_temp.WriteFile("data/Config/GeoIPOrg.dat", "x");
  Geo page(m_host, m_program->options.domains);
  page.CopyIn(*m_program);
  ASSERT_EQ(page.GeoIPOrgDatabasePath, "%Default%");
  page.Load();
  // Cancel changes nothing.
  page.Click(Geo::kIdDatabases);
  EXPECT_EQ(page.GeoIPOrgDatabasePath, "%Default%");
  // The path that the file choice started by the Browse button will give back.
  m_host.choices = {"/opt/geo/City.mmdb"};
  m_host.onSubPage = [](CPageModel& dbs, const std::string& caption) {
    EXPECT_EQ(caption, "Geolocation Databases");
    dbs.Click(CGeolocationDatabasesPage::kIdCityBrowse);
    return true;
  };
  page.Click(Geo::kIdDatabases);
  EXPECT_EQ(page.GeoIPCityDatabasePath, "/opt/geo/City.mmdb");
  // The user changed the city path alone, but confirming the page also replaced "%Default%" here
  // by the path it stands for.
  EXPECT_EQ(page.GeoIPOrgDatabasePath, DataRoot() + "Config/GeoIPOrg.dat");
  page.CopyOut(*m_program);
  EXPECT_EQ(m_program->options.GeoIPOrgDatabasePath, DataRoot() + "Config/GeoIPOrg.dat");
}

}  // namespace
}  // namespace qvx
