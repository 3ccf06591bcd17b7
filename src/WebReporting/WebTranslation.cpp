/*
 * Keeps one translation table for the process and answers lookups from it. LoadTranslation
 * compares file stamps with those of the last load, fills a separate table without the lock and
 * then copies it in under the lock, so lookups never meet a half-filled table. Lookups load
 * nothing themselves; until a load succeeds, the two Translate functions return the text they were
 * given.
 */
#include "WebReporting/WebTranslation.h"

#include <mutex>

#include "WebReporting/WebDataFolder.h"
#include "foundation/files/FileUtils.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"

namespace qvx {

namespace {

// The lock guards all the other members, which together describe one load.
struct TranslationState {
  std::mutex lock;
  CTranslationTable table;
  std::string loadText;      // language, blank, the language file's stamp
  std::string optionsStamp;  // Main.cfg's stamp at the last load
  std::string language;
};

TranslationState& State() {
  static TranslationState state;
  return state;
}

bool IsForeignLanguage(const std::string& language) {
  return !language.empty() && language != "English";
}

}  // namespace

bool LoadTranslation() {
  TranslationState& state = State();
  const std::string languagesFolder = LocateDataFolder("Languages");
  std::string language;
  std::string optionsStamp;
  std::string loadText;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // The stamp is taken before the file is read, so a change made in between shows as a new stamp
    // at the next call. An empty stamp never counts as unchanged.
    optionsStamp = FileStampText(LocateDataFolder("Config") + "Main.cfg");
    if (optionsStamp.empty() || optionsStamp != state.optionsStamp) {
      COptions options{NoDataRootPreparation{}};
      ReloadWebOptions(options);
      language = !options.DynamicReportLanguage.empty() ? options.DynamicReportLanguage
                                                        : options.ReportLanguage;
    } else {
      language = state.language;
    }
    if (IsForeignLanguage(language)) {
      const std::string stamp = FileStampText(languagesFolder + TrimCopy(language) + ".lng");
      if (!stamp.empty()) {
        loadText = language + " " + stamp;
        // A failed load stores its text too, so the same file is not tried again until its stamp
        // or the language changes; the empty table then yields false.
        if (loadText == state.loadText) return !state.table.IsEmpty();
      }
    }
  }
  CTranslationTable fresh;
  bool loaded = false;
  if (IsForeignLanguage(language)) {
    loaded = LoadReportLanguage(fresh, languagesFolder, language) && !fresh.IsEmpty();
  }
  std::lock_guard<std::mutex> guard(state.lock);
  if (loaded) {
    CopyTranslationTable(state.table, fresh);
  } else {
    // Also reached for English, so that no texts of the previous language remain.
    CopyTranslationTable(state.table, CTranslationTable());
  }
  state.loadText = loadText;
  state.language = language;
  state.optionsStamp = optionsStamp;
  return loaded;
}

std::string LookupTranslationByKey(std::string_view section, std::string_view key) {
  TranslationState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return TranslateText(state.table, section, key);
}

std::string LookupTranslationByText(std::string_view section, std::string_view text) {
  TranslationState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return TranslateTextEx(state.table, section, text);
}

std::string TranslateWebReportText(std::string_view text) {
  std::string value = LookupTranslationByText("Report", text);
  return value.empty() ? std::string(text) : value;
}

std::string TranslateDynamicReportText(std::string_view text) {
  std::string value = LookupTranslationByText("Dynamic HTML Report", text);
  return value.empty() ? std::string(text) : value;
}

// The caller gets its own copy, which a later reload does not alter.
void CopyWebTranslation(CTranslationTable& destination) {
  TranslationState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  CopyTranslationTable(destination, state.table);
}

}  // namespace qvx
