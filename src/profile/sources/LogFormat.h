// LogFormat: how the lines of one log source are laid out (kind, Apache preset, custom format
// string). A plain value; copies are independent; no locking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/LogFieldCode.h"

namespace qvx {

class CIniFile;

struct LogFormat {
  // Values of Format.
  static constexpr int32_t kAuto = 0;
  static constexpr int32_t kApache = 1;
  static constexpr int32_t kIIS = 2;
  static constexpr int32_t kAmazonS3 = 3;
  static constexpr int32_t kAmazonELB = 4;
  // Values of FormatSubType (Apache presets).
  static constexpr int32_t kPresetAuto = 0;
  static constexpr int32_t kPresetCombined = 1;
  static constexpr int32_t kPresetCommon = 2;
  static constexpr int32_t kPresetDomainCombined = 3;
  static constexpr int32_t kPresetGoDaddy = 4;
  static constexpr int32_t kPresetCustom = 5;

  int32_t Format = kAuto;
  int32_t FormatSubType = kPresetAuto;
  std::string CustomFormat;             // used by the custom preset only
  bool FileNameIncludesDomain = false;  // used by the custom preset only
  int32_t FieldSeparator = 0;           // custom preset only: 1 tab, anything else blank

  // The Apache format string of an Apache source with its domain flag and separator. Preset 0
  // gives an empty text with the domain flag set (the reader's built-in column list); any other
  // kind, or an unknown preset, gives an empty text, false and 0.
  struct ApacheFormat {
    std::string format;
    bool fileNameIncludesDomain = false;
    int32_t fieldSeparator = 0;
  };
  ApacheFormat GetApacheFormatString() const;

  // Key that identifies the format in the time-range cache: "" for Auto, "2"/"3"/"4" for IIS,
  // S3, ELB; "1;<preset>" for Apache, the custom preset adding ";<domain flag>", ";<separator>"
  // (only when not 0) and ";<format>" with each ';' of the format replaced by character 1.
  std::string GetKey() const;

  // One made-up line written in this format, for the format page's preview; empty unless the
  // kind is Apache.
  std::string GetSampleLine() const;

  // Reads and writes the keys "LogFormat-Format", "LogFormat-FormatSubType",
  // "LogFormat-CustomFormat", "LogFormat-FileNameIncludesDomain" and "LogFormat-FieldSeparator",
  // each followed by keySuffix, in the section. Only the keys that the kind and preset use are
  // written and read; a key that is not read leaves its field as it was. A missing preset key of
  // an Apache source reads as Combined.
  void Read(const CIniFile& ini, std::string_view section, std::string_view keySuffix);
  void Write(CIniFile& ini, std::string_view section, std::string_view keySuffix) const;
};

// The preview value of one column code: a sample address, "\"/features.htm\"", "200", ...; "-"
// for codes without a sample. With fileNameIncludesDomain the requested files carry the sample
// host in front.
std::string GetSampleLogFieldValue(LogFieldCode code, bool fileNameIncludesDomain);

}  // namespace qvx
