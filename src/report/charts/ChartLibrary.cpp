/*
 * Finds the chart library on disk, binds its functions once for the whole process and starts the
 * PDF rendering through it. LoadChartLibrary takes the first candidate path that is a file and
 * publishes the entries only when every function was found. ChartLibrary hands out those entries
 * without loading anything, so a successful LoadChartLibrary has to come before their use.
 */
#include "report/charts/ChartLibrary.h"

#include <sys/stat.h>

#include <atomic>

#include "foundation/run/TextException.h"
#include "platform/DataFolders.h"
#include "platform/SharedLibrary.h"

namespace qvx {
namespace {

struct Binding {
  platform::CSharedLibrary library;
  ChartLibraryEntries entries;
  // Set once the entries are bound; read without a lock by the chart pass's workers.
  std::atomic<bool> bound{false};
};

Binding& TheBinding() {
  static Binding binding;
  return binding;
}

// stat follows symbolic links, so a link to the library counts as a file, while a folder of that
// name does not.
bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

[[noreturn]] void ThrowCannotLoad() {
  throw CTextException(TextErrorKind::CannotOpen,
                       std::string("Cannot load ") + kChartLibraryFileName);
}

template <typename Fn>
bool Bind(const platform::CSharedLibrary& library, const char* name, Fn& entry) {
  entry = reinterpret_cast<Fn>(library.Symbol(name));
  return entry != nullptr;
}

}  // namespace

std::vector<std::string> ChartLibraryCandidates() {
  std::vector<std::string> candidates;
  // Inside a shared library (the web-reporting library a web server loads) the running program
  // is the server: look beside the library instead, then in the installed library folder.
  const std::string library =
      platform::GetSharedLibraryPathOf(reinterpret_cast<const void*>(&ChartLibraryCandidates));
  if (!library.empty()) {
    const std::string beside = library.substr(0, library.rfind('/') + 1) + kChartLibraryFileName;
    candidates.push_back(beside);
    const std::string installed =
        std::string(QVX_INSTALL_PREFIX) + "/lib/quorvex/" + kChartLibraryFileName;
    // A library that already sits in the installed folder would otherwise be listed twice.
    if (installed != beside) candidates.push_back(installed);
    return candidates;
  }
  const std::string program = platform::GetExecutablePath();
  const std::size_t slash = program.rfind('/');
  if (program.empty() || program[0] != '/' || slash == std::string::npos) return candidates;
  const std::string folder = program.substr(0, slash + 1);
  candidates.push_back(folder + kChartLibraryFileName);
  if (folder.size() >= 5 && folder.compare(folder.size() - 5, 5, "/bin/") == 0) {
    // Cutting 4 characters removes "bin/" and keeps the slash before it: "/opt/app/bin/" becomes
    // "/opt/app/lib/quorvex/" plus the file name.
    candidates.push_back(folder.substr(0, folder.size() - 4) + "lib/quorvex/" +
                         kChartLibraryFileName);
  }
  return candidates;
}

void LoadChartLibrary() {
  Binding& binding = TheBinding();
  // The acquire pairs with the release store at the end, so a thread that sees the flag set also
  // sees the complete entries.
  if (binding.bound.load(std::memory_order_acquire)) return;
  std::string path;
  for (const std::string& candidate : ChartLibraryCandidates()) {
    if (IsFile(candidate)) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) ThrowCannotLoad();
  std::string error;
  if (!binding.library.Open(path, error)) ThrowCannotLoad();
  // The functions are bound into a local copy, so the shared entries stay untouched when one is
  // missing. The chain stops at the first name not found, and the library is closed again.
  ChartLibraryEntries e;
  const platform::CSharedLibrary& lib = binding.library;
  const bool all =
      Bind(lib, "CreateChart", e.CreateChart) && Bind(lib, "DestroyChart", e.DestroyChart) &&
      Bind(lib, "DrawChart", e.DrawChart) && Bind(lib, "SetChartOptions", e.SetChartOptions) &&
      Bind(lib, "SetChartRegionalSettings", e.SetChartRegionalSettings) &&
      Bind(lib, "AddChartSeries", e.AddChartSeries) &&
      Bind(lib, "AddChartPoint", e.AddChartPoint) &&
      Bind(lib, "CreatePDFReport", e.CreatePDFReport);
  if (!all) {
    binding.library.Close();
    ThrowCannotLoad();
  }
  binding.entries = e;
  binding.bound.store(true, std::memory_order_release);
}

const ChartLibraryEntries& ChartLibrary() { return TheBinding().entries; }

bool CreatePdfFromStream(const char* reportText, const std::string& pdfPath,
                         const std::string& templatePath, PlotvanePdfProgressFn callback) {
  // Throws when the library cannot be loaded; false means only that the rendering itself reported
  // 0.
  LoadChartLibrary();
  return ChartLibrary().CreatePDFReport(reportText != nullptr ? reportText : "", pdfPath.c_str(),
                                        templatePath.c_str(), callback) != 0;
}

}  // namespace qvx
