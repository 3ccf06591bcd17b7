// Test helper: switches the process to a German locale (built into a given folder when the
// machine has none) for the helper's life, and back to "C" after. Single-threaded use.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

namespace qvx::test {

class GermanLocale {
 public:
  // folder: where the locale is built when the machine has none; it must outlive this object.
  explicit GermanLocale(const std::string& folder) {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
      m_active = true;
      return;
    }
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      setenv("LOCPATH", folder.c_str(), 1);
      m_setLocPath = true;
      m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
  }
  ~GermanLocale() {
    std::setlocale(LC_ALL, "C");
    if (m_setLocPath) unsetenv("LOCPATH");
  }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;

  // False when no German locale could be had (the process stays in its locale).
  bool Active() const { return m_active; }

 private:
  bool m_active = false;
  bool m_setLocPath = false;
};

}  // namespace qvx::test
