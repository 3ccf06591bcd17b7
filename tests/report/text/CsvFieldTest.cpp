/*
 * Checks QuoteCsvField against a table of cell texts and the exact field expected for each,
 * covering both the quoting and the replacement of HTML remnants.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/text/CsvField.h"

namespace qvx {
namespace {

TEST(CsvField, QuotesOnlyWhatCsvReadersWouldMisread) {
  struct Case {
    std::string text, field;
  };
  // Replacement comes before the quoting decision: "a<br>" becomes "a | ", whose trailing space
  // then forces quotes.
  const std::vector<Case> cases = {
      {"Top pages", "Top pages"},
      {"", ""},
      {"1,234", "\"1,234\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {" leading", "\" leading\""},
      {"trailing\t", "\"trailing\t\""},
      {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},  // a bare CR splits the row for CSV readers
      {"1&nbsp;234", "1 234"},
      {"&nbsp;x", "\" x\""},
      {"line 1<br>line 2", "line 1 | line 2"},
      {"kept<br >literal", "kept<br >literal"},
      {"a<br>", "\"a | \""},
      {"&amp; <b>", "&amp; <b>"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteCsvField(c.text), c.field) << c.text;
}

}  // namespace
}  // namespace qvx
