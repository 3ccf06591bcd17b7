/*
 * Checks that a data file embedded in the program is found by its exact, case-sensitive name, with
 * its CRLF line ends intact.
 */
#include <gtest/gtest.h>

#include "foundation/files/BuiltinResources.h"

namespace qvx {

TEST(BuiltinResources, EmbedsDataFilesByExactName) {
  auto text = GetBuiltinResource("EmbedCheck.ini");
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("[Check]\r\nValue=1\r\n"), std::string_view::npos);
  EXPECT_FALSE(GetBuiltinResource("embedcheck.ini").has_value());
  EXPECT_FALSE(GetBuiltinResource("Missing.ini").has_value());
}

}  // namespace qvx
