// CIniFile: reader and writer of the INI text of every settings file, profile and table
// definition file, handled whole. One object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qvx {

// Name of the built-in resource (a file in data/builtin/) that holds the built-in report table
// definitions read by CIniFile::LoadBuiltinTables.
inline constexpr char kBuiltinTablesResource[] = "BuiltinTables.ini";

// Sections and the name/value pairs inside them, kept in the order first met and looked up by
// exact, case-sensitive comparison. Typed getters return the caller's default on a miss.
//
// Stored form (WriteFile; every line ends with CR LF, GetText uses LF):
//   ;header comment
//   [General]
//   Port=8080
//   Title=a=b
// Reading skips lines without '=' (so comments vanish), trims white space around names and
// values, and lets a repeated name keep its first position with the last value.
class CIniFile {
 public:
  // Permissions of a file that WriteFile creates. An existing file always keeps its own.
  enum class NewFileMode {
    Default,    // readable by all, as the process's umask allows
    OwnerOnly,  // 0600, for files that hold (scrambled) passwords
  };

  CIniFile();
  explicit CIniFile(std::string path);
  virtual ~CIniFile();
  CIniFile(const CIniFile&) = default;
  CIniFile& operator=(const CIniFile&) = default;
  CIniFile(CIniFile&&) = default;
  CIniFile& operator=(CIniFile&&) = default;

  // Merges the file at the path into the content (it is not cleared first). Returns false, with
  // the content and the last error unchanged, when the file cannot be opened or read.
  bool ReadFile();
  // Merges INI text held in memory. Lines end at CR, LF or NUL (a NUL also ends the text); only
  // blanks are trimmed from line ends, and lines of fewer than two characters are skipped.
  // A null pointer parses nothing. Always returns true.
  bool ParseText(const char* text);
  bool ParseText(std::string_view text);
  // Merges the built-in table definitions (resource kBuiltinTablesResource). False when the
  // program holds no such resource.
  bool LoadBuiltinTables();

  // Replaces the file at the path with the whole content: written to a temporary file in the
  // same folder, flushed to disk and renamed over the old file, so a failed or interrupted write
  // never leaves a partial file. Returns false and sets the last error (naming the path and the
  // reason) when the file cannot be written; the old file is then left as it was.
  bool WriteFile(NewFileMode mode = NewFileMode::Default);
  // The whole content as INI text with LF line ends: sections without names and the header
  // comments are left out. The content is unchanged.
  std::string GetText() const;

  // Removes all sections. The path, the last error and the header comments stay.
  void Reset();

  int32_t GetSectionCount() const;
  // Name of the section at the index; empty for an index at or beyond the count.
  // Throws std::invalid_argument for a negative index.
  std::string GetSectionName(int32_t index) const;
  // Index of the section with exactly this name, or -1.
  int32_t FindSection(std::string_view section) const;
  // Index of the name within the section at sectionIndex, or -1 (also for an invalid index).
  int32_t FindValue(int32_t sectionIndex, std::string_view name) const;

  // The stored value (possibly empty). On a miss returns defaultValue and sets the last error to
  // "Unable to locate specified key." (no section) or "Unable to locate specified value." (no
  // name); a hit leaves the last error as it was.
  std::string GetValue(std::string_view section, std::string_view name,
                       std::string_view defaultValue) const;
  // The value read as a decimal integer (leading white space, optional sign, digits up to the
  // first other character; no number gives 0; out of range gives the type's limit). Returns
  // defaultValue when the value is missing or empty.
  int32_t GetValueI(std::string_view section, std::string_view name, int32_t defaultValue) const;
  int64_t GetValueI64(std::string_view section, std::string_view name, int64_t defaultValue) const;

  // Stores the value in place, or appends a missing section or name when create is set.
  // Returns false, with nothing changed, when the section or name is missing and create is not
  // set.
  bool SetValue(std::string_view section, std::string_view name, std::string_view value,
                bool create = true);
  // SetValue with the shortest signed decimal text of the number.
  bool SetValueI(std::string_view section, std::string_view name, int32_t value,
                 bool create = true);
  bool SetValueI64(std::string_view section, std::string_view name, int64_t value,
                   bool create = true);
  // Removes the name and its value; false when the section or name is missing. The section
  // stays even when it becomes empty (it is then not written).
  bool DeleteValue(std::string_view section, std::string_view name);

  const std::string& GetPath() const { return m_path; }
  // Text of the last failed lookup or write; empty until one fails. Never cleared by success.
  const std::string& GetLastError() const { return m_lastError; }

  // Lines written, each after a ';', at the head of the file by WriteFile. Callers append to
  // it directly; it is never read back from a file.
  std::vector<std::string> headerComments;

 private:
  // Hash of names that also takes string_view keys, so lookups need no temporary string.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Position of each name, so settings files with tens of thousands of keys read in linear time.
  using NameIndex = std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>>;

  // The content of one section: names[i] is the name of values[i].
  struct key {
    std::vector<std::string> values;
    std::vector<std::string> names;
    NameIndex index;
  };

  void AppendContent(std::string& out, std::string_view lineEnd) const;

  std::string m_path;
  std::vector<key> m_sections;
  std::vector<std::string> m_sectionNames;  // m_sectionNames[i] names m_sections[i]
  NameIndex m_sectionIndex;                  // section name -> its position
  mutable std::string m_lastError;
};

// One value read straight from the file at path: the first occurrence of the name inside a
// section of exactly that name (pairs before the first header are never found). Empty when the
// file cannot be read or the value is not there.
std::string ReadIniFileValue(const std::string& path, std::string_view section,
                             std::string_view name);

}  // namespace qvx
