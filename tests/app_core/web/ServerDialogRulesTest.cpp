// The web server dialogs' rules: the server line and address in both kinds, the address list,
// the settings, user and password checks in their order, the users list after a deletion and
// the profile users page's entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/web/PublishedProfiles.h"
#include "app/core/web/ServerDialogRules.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

using Field = ServerPageField;

TEST(ServerDialogRules, ServerLineAndAddressInBothKinds) {
  struct Case {
    bool external;
    std::string url;
    std::string address;
    bool localhost;
    int32_t port;
    std::string line;
    std::string base;
  };
  for (const Case& c : std::vector<Case>{
           {false, "", "127.0.0.1", true, 9991, "Server: built-in web server",
            "http://localhost:9991/"},
           {false, "", "127.0.0.1", false, 80, "Server: built-in web server",
            "http://127.0.0.1:80/"},
           {false, "", "10.1.2.3", true, 9991, "Server: built-in web server",
            "http://10.1.2.3:9991/"},
           {true, "proxy.example/reports", "127.0.0.1", true, 9991, "Server: external web server",
            "http://proxy.example/reports/"},
           {true, "HTTPS://proxy.example/", "", false, 0, "Server: external web server",
            "HTTPS://proxy.example/"},
           {true, "http://a/b//", "", false, 0, "Server: external web server", "http://a/b//"},
       }) {
    SCOPED_TRACE(c.url + c.address);
    WebServerSettings settings;
    settings.IISMode = c.external;
    settings.IISURL = c.url;
    settings.IPAddress = c.address;
    settings.ShowLocalhost = c.localhost;
    settings.Port = c.port;
    EXPECT_EQ(ServerKindText(settings), c.line);
    EXPECT_EQ(ServerBaseUrl(settings), c.base);
  }
  // The wizard's line adds the state in brackets for the built-in server only. The external server
  // gets the plain line whatever state is passed.
  WebServerSettings settings;
  EXPECT_EQ(WizardServerKindText(settings, ServerState::Running),
            "Server: built-in web server (running)");
  EXPECT_EQ(WizardServerKindText(settings, ServerState::NotInstalled),
            "Server: built-in web server (not installed)");
  settings.IISMode = true;
  EXPECT_EQ(WizardServerKindText(settings, ServerState::Stopped), "Server: external web server");
}

TEST(ServerDialogRules, AddressListIsSortedOnceWithTheLocalAddress) {
  const auto list = ServerAddressList({"192.168.1.5", "127.0.0.1", "10.0.0.2", "192.168.1.5"});
  EXPECT_EQ(list, (std::vector<std::string>{"10.0.0.2", "127.0.0.1", "192.168.1.5"}));
  // The local address is offered even when the machine reports none, so the list has an entry to
  // select.
  EXPECT_EQ(ServerAddressList({}), (std::vector<std::string>{"127.0.0.1"}));
  // A stored address that is no longer the machine's selects the first entry.
  EXPECT_EQ(FindServerAddress(list, "192.168.1.5"), 2U);
  // The whole address must match, so the beginning of one is not enough. The fallback 0 is also
  // the index of a real match on the first entry, so callers cannot tell the two apart.
  EXPECT_EQ(FindServerAddress(list, "192.168.1"), 0U);
  EXPECT_EQ(FindServerAddress(list, "172.16.0.9"), 0U);
}

TEST(ServerDialogRules, SettingsPageChecks) {
  struct Case {
    std::string port;
    bool external;
    std::string url;
    // No value means the page is accepted; otherwise it holds the message and the field it
    // concerns.
    ServerPageCheck expected;
  };
  const ServerPageProblem noUrl{"Please enter URL of reports on the external web server",
                                Field::Url};
  const ServerPageProblem scheme{
      "You can use http:// and https:// protocols only in the report URL", Field::Url};
  const ServerPageProblem range{"Enter an integer between 1 and 65535.", Field::Port};
  for (const Case& c : std::vector<Case>{
           {"9991", false, "", std::nullopt},
           {"1", false, "", std::nullopt},
           {"65535", false, "", std::nullopt},
           {"0", false, "", range},
           {"70000", false, "", range},
           // A hand-edited port stops the page with the external server chosen too.
           {"70000", true, "http://x/", range},
           {"99999999999999999999", false, "", range},
           {"", false, "", ServerPageProblem{"Enter an integer.", Field::Port}},
           {"80", true, "", noUrl},
           {"80", true, "   ", noUrl},
           {"80", true, "http://", noUrl},
           {"80", true, " HTTPS:// ", noUrl},
           {"80", true, "ftp://x", scheme},
           {"80", true, "://x", scheme},
           {"80", true, "proxy.example/reports", std::nullopt},
           {"80", true, "Https://proxy.example", std::nullopt},
           // The URL is not looked at for the built-in server.
           {"80", false, "ftp://x", std::nullopt},
       }) {
    SCOPED_TRACE(c.port + " " + c.url);
    EXPECT_EQ(CheckServerSettingsPage(c.port, c.external, c.url), c.expected);
  }
}

TEST(ServerDialogRules, UserChecksRunInOrder) {
  // One user of each kind, so that the rows below can try names that are already taken.
  WebServerSettings settings;
  settings.Users.push_back({"alice", "", "", CServerUser::kLoginForm, false});
  settings.Users.push_back({"OFFICE\\*", "", "", CServerUser::kWindows, true});
  const auto login = CServerUser::kLoginForm;
  const auto signIn = CServerUser::kWindows;
  struct Case {
    std::string name;
    int32_t kind;
    std::string password;
    std::string confirmation;
    std::string message;  // empty: accepted
    Field field;
  };
  const std::string badName =
      "Invalid user name.\n\nUser name may contain Latin letters, digits, . (dot), - (minus "
      "sign)\nand _ (underscore) characters.";
  const std::string badPassword =
      "Invalid password value.\n\nPassword may contain Latin letters, digits, . (dot), - (minus "
      "sign)\n and _ (underscore) characters.";
  // Only the first problem found is reported, so the rows pin the order: missing name, characters
  // of the name, taken name, then the password and its confirmation. "ALICE" with no password is
  // reported as taken, and "office\*" as badly formed although it is taken too. " bob " gets as
  // far as the password, so outer blanks are dropped before the characters are checked.
  for (const Case& c : std::vector<Case>{
           {"  ", login, "", "", "Please enter user name", Field::UserName},
           {"", signIn, "", "", "Please enter user name", Field::UserName},
           // The sign-in of the web server needs a name only, even one taken or with blanks.
           {"OFFICE\\*", signIn, "", "", "", Field::None},
           {"bob smith", login, "pw", "pw", badName, Field::UserName},
           {"bob@example", login, "pw", "pw", badName, Field::UserName},
           {"b\xC3\xB6rn", login, "pw", "pw", badName, Field::UserName},
           {"ALICE", login, "", "",
            "User with this name already exist.\n\nNote: user names are "
            "case insensitive.",
            Field::UserName},
           {"office\\*", login, "pw", "pw", badName, Field::UserName},
           {" bob ", login, "", "", "Please enter password", Field::Password},
           {"bob", login, "pass word", "pass word", badPassword, Field::Password},
           {"bob", login, "pw", "", "Please enter password confirmation", Field::Confirmation},
           {"bob", login, "pw", "PW", "Password confirmation doesn't match password",
            Field::Confirmation},
           {"bob", login, "pw", "pw", "", Field::None},
       }) {
    SCOPED_TRACE(c.name);
    const ServerPageCheck check =
        CheckNewServerUser(settings, c.name, c.kind, c.password, c.confirmation);
    if (c.message.empty()) {
      EXPECT_FALSE(check.has_value());
    } else {
      EXPECT_EQ(check, (ServerPageProblem{c.message, c.field}));
    }
  }
  // The first-user page does not look for taken names.
  EXPECT_FALSE(CheckFirstServerUser("ALICE", "pw", "pw").has_value());
  // The characters of the name are still checked on this page.
  EXPECT_EQ(CheckFirstServerUser("a b", "pw", "pw"), (ServerPageProblem{badName, Field::UserName}));
}

TEST(ServerDialogRules, UsersListKeepsItsIndexesAfterDeletingTheFirstEntry) {
  WebServerSettings settings;
  // Added out of order, so that each entry's place in the sorted list can differ from its user's
  // index.
  for (const char* name : {"carol", "Bob", "alice", "dave"}) {
    settings.Users.push_back({name, "", "", CServerUser::kLoginForm, false});
  }
  auto entries = ServerUserEntries(settings);
  // The list is sorted without regard to case, so "Bob" stands between "alice" and "carol". It
  // must be right before going on, because entries[0] is used as an index below.
  ASSERT_EQ(entries,
            (std::vector<ServerUserEntry>{{"alice", 2}, {"Bob", 1}, {"carol", 0}, {"dave", 3}}));
  // The first entry of the sorted list is the third user.
  settings.Users.erase(settings.Users.begin() + entries[0].userIndex);
  // The user has to be erased first, because its index is read from the entry removed here.
  // Erasing user 2 moves dave from index 3 to 2, so besides dropping the entry this call must
  // lower the indexes above the deleted one. Left at 3, dave's entry would point past the three
  // remaining users.
  RemoveServerUserEntry(entries, 0);
  for (const ServerUserEntry& entry : entries) {
    EXPECT_EQ(settings.Users[static_cast<std::size_t>(entry.userIndex)].Name, entry.name);
  }
  // The adjusted list must equal one built afresh from the remaining users.
  EXPECT_EQ(entries, ServerUserEntries(settings));
}

// Adds nothing to the base fixture, which supplies the Prog() needed to make profiles at the end
// of the test.
class ProfileUsersPageRules : public test::OptionsFixture {};

TEST_F(ProfileUsersPageRules, EntriesAndTheListTheyGiveBack) {
  WebServerSettings settings;
  settings.Users.push_back({"zed", "", "", CServerUser::kLoginForm, false});
  settings.Users.push_back({"OFFICE\\*", "", "", CServerUser::kWindows, true});
  settings.Users.push_back({"Anna", "", "", CServerUser::kLoginForm, false});
  settings.Users.push_back({"boss", "", "", CServerUser::kLoginForm, true});
  settings.Users.push_back({"ann", "", "", CServerUser::kLoginForm, false});
  // Mixes extra blanks, another case and a name no user has. "nobody" gives no entry, and "ANNA"
  // ticks Anna but not ann.
  const std::string list = "  ANNA   zed nobody ";
  auto entries = ProfileUserEntries(settings, list);
  // Each entry ends with the index of its user in settings.Users. The two users with access to all
  // profiles are ticked without being listed, carry a note in their text and have false as their
  // third value.
  EXPECT_EQ(entries, (std::vector<ProfileUserEntry>{
                         {"ann", false, true, 4},
                         {"Anna", true, true, 2},
                         {"boss (can access all profiles)", true, false, 3},
                         {"OFFICE\\* (can access all profiles)", true, false, 1},
                         {"zed", true, true, 0},
                     }));
  // The page ticks exactly the users who may view the profile.
  const auto ticked = std::count_if(entries.begin(), entries.end(),
                                    [](const ProfileUserEntry& e) { return e.ticked; });
  // Both sides give 4: Anna and zed from the list, plus the two users who see every profile.
  EXPECT_EQ(ticked, CountProfileUsers(settings, list));
  // All-profiles users never enter the list; names are written as the users spell them.
  entries[0].ticked = true;
  entries[4].ticked = false;
  // The list is rebuilt from the ticks, so "nobody" is lost and "ANNA" becomes "Anna". The names
  // follow the order of the entries, not of settings.Users, where Anna comes before ann.
  EXPECT_EQ(ProfileUserList(settings, entries), "ann Anna");

  // Only profiles with a web-server destination count as marked for publishing.
  const CProgramOptions program(Prog());
  CProfile marked(program.options, nullptr);
  // This gives the profile its web-server destination; the plain profile below has none.
  marked.EnableServerPublishing();
  CProfile plain(program.options, nullptr);
  // The same profile passed twice is counted twice, which makes the total 3.
  EXPECT_EQ(PublishedProfilesText({&plain, &marked, &plain}),
            "Profiles marked for publishing: 1 of 3");
  // Users of both kinds are counted, with or without access to all profiles.
  EXPECT_EQ(ServerUsersText(settings), "Users: 5");
}

}  // namespace
}  // namespace qvx
