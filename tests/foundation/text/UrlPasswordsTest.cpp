// Passwords of URLs hidden in texts shown to users and written to logs.
#include <gtest/gtest.h>

#include "foundation/text/UrlPasswords.h"

namespace qvx {
namespace {

TEST(UrlPasswords, EveryUrlPasswordIsHidden) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"http://user:password@host/access.log", "http://user:***@host/access.log"},
      {"Cannot open file \"ftp://bob:s3cret@ftp.example:21/logs/a.log\"",
       "Cannot open file \"ftp://bob:***@ftp.example:21/logs/a.log\""},
      // Two URLs of a log list, a password holding '@' and ':', an empty user name.
      {"http://a:x@h1/1.log;https://b:p@ss:w@h2?x=1", "http://a:***@h1/1.log;https://b:***@h2?x=1"},
      {"http://:pw@h/", "http://:***@h/"},
      {"started with -lhttp://u:p@h/a.log -s", "started with -lhttp://u:***@h/a.log -s"},
      // Nothing to hide: no password, no user, '@' only in the path, not a URL, hidden before.
      {"http://user@host/a.log", "http://user@host/a.log"},
      {"http://host/a@b:c.log", "http://host/a@b:c.log"},
      {"mail me: a:b@c", "mail me: a:b@c"},
      {"http://u:***@h/", "http://u:***@h/"},
      {"", ""},
      {"://", "://"},
      {"x://a:b@", "x://a:***@"},
  };
  for (const auto& c : cases) EXPECT_EQ(HideUrlPasswords(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace qvx
