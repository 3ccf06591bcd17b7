/*
 * Checks how a log format turns into a cache key, an Apache format string, a sample line and INI
 * entries. Most cases start from a helper that builds an Apache format with a given preset number.
 * The INI round trip compares keys instead of fields, so it relies on the key covering the custom
 * settings.
 */
#include <gtest/gtest.h>

#include "foundation/files/IniFile.h"
#include "profile/sources/LogFormat.h"

namespace qvx {
namespace {

LogFormat Apache(int32_t preset) {
  LogFormat f;
  f.Format = LogFormat::kApache;
  f.FormatSubType = preset;
  return f;
}

TEST(LogFormat, KeysIdentifyFormatsForTheTimeRangeCache) {
  LogFormat custom = Apache(LogFormat::kPresetCustom);
  custom.CustomFormat = "%h;%t";
  custom.FieldSeparator = 1;
  LogFormat iis;
  iis.Format = LogFormat::kIIS;
  LogFormat common = Apache(LogFormat::kPresetCommon);
  common.CustomFormat = "ignored";  // not part of a non-custom key
  EXPECT_EQ(LogFormat().GetKey(), "");
  EXPECT_EQ(iis.GetKey(), "2");
  EXPECT_EQ(common.GetKey(), "1;2");
  // The parts are format, preset, domain flag, separator and custom text. A semicolon inside the
  // text becomes \x01 so it can't pass for a part boundary; a zero separator is left out, as the
  // next key shows.
  EXPECT_EQ(custom.GetKey(), std::string("1;5;0;1;%h\x01%t"));
  custom.FieldSeparator = 0;
  custom.FileNameIncludesDomain = true;
  EXPECT_EQ(custom.GetKey(), std::string("1;5;1;%h\x01%t"));
}

TEST(LogFormat, ApacheFormatStringsByPreset) {
  EXPECT_TRUE(Apache(0).GetApacheFormatString().fileNameIncludesDomain);
  EXPECT_TRUE(Apache(0).GetApacheFormatString().format.empty());
  EXPECT_EQ(Apache(2).GetApacheFormatString().format, "%h %l %u %t \\\"%r\\\" %>s %b");
  LogFormat::ApacheFormat goDaddy = Apache(4).GetApacheFormatString();
  EXPECT_EQ(goDaddy.format, Apache(1).GetApacheFormatString().format);
  EXPECT_TRUE(goDaddy.fileNameIncludesDomain);
  // An unknown preset yields an empty format string, not a default one.
  EXPECT_TRUE(Apache(9).GetApacheFormatString().format.empty());
}

TEST(LogFormat, SampleLinesFollowTheFormat) {
  LogFormat iis;
  iis.Format = LogFormat::kIIS;
  EXPECT_EQ(iis.GetSampleLine(), "");
  EXPECT_EQ(LogFormat().GetSampleLine(), "");
  const std::string combined = Apache(1).GetSampleLine();
  EXPECT_EQ(Apache(0).GetSampleLine(), combined);
  EXPECT_NE(combined.find("\"GET /features.htm?from=help HTTP/1.1\""), std::string::npos);
  EXPECT_NE(combined.find("[27/Mar/2013:10:18:25 -0400] "), std::string::npos);
  EXPECT_NE(Apache(4).GetSampleLine().find("\"GET www.example.com/features.htm?from=help"),
            std::string::npos);
  LogFormat custom = Apache(5);
  custom.CustomFormat = "%h %{Foo}i %>s";
  custom.FieldSeparator = 1;  // samples are always joined by blanks
  // A header the sample has no value for prints as a dash.
  EXPECT_EQ(custom.GetSampleLine(), "192.0.2.15 - 200");
}

TEST(LogFormat, IniKeysRoundTripAndMissingPresetReadsAsCombined) {
  CIniFile ini;
  LogFormat custom = Apache(5);
  custom.CustomFormat = "%h %t";
  custom.FileNameIncludesDomain = true;
  custom.FieldSeparator = 1;
  custom.Write(ini, "LogSources", "0");
  LogFormat back;
  back.Read(ini, "LogSources", "0");
  EXPECT_EQ(back.GetKey(), custom.GetKey());

  CIniFile only;
  // The last argument of Read is appended to the key name, hence the trailing 1. With no preset
  // stored, the result must be combined, not preset 0.
  only.SetValueI("S", "LogFormat-Format1", 1);
  LogFormat missing;
  missing.Read(only, "S", "1");
  EXPECT_EQ(missing.FormatSubType, LogFormat::kPresetCombined);

  CIniFile written;
  Apache(2).Write(written, "S", "");
  // The custom text is written only for the custom preset.
  EXPECT_EQ(written.GetValue("S", "LogFormat-CustomFormat", "absent"), "absent");
}

}  // namespace
}  // namespace qvx
