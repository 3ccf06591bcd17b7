// Test fixture for the option pages: a data root of its own with a small Domains.cfg, the
// program options loaded from it, and a fake page host. Single-threaded use.
#pragma once

#include <memory>
#include <string>
#include <system_error>

#include "../common/OptionsFixture.h"
#include "FakePageHost.h"
#include "app/core/program/ProgramOptions.h"
#include "platform/WholeFile.h"

namespace qvx::test {

class PageFixture : public OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_temp.WriteFile("data/Config/Domains.cfg",
                     "uk=United Kingdom\ngb=United Kingdom\nus=United States\nde=Germany\n"
                     "com=Commercial\n");
    Reload();
  }
  // Builds and loads the program options again from the data root.
  void Reload() {
    m_program.reset();
    m_program = std::make_unique<CProgramOptions>(Prog());
    m_program->LoadAll();
  }
  std::string MainCfg() const {
    std::string text;
    std::error_code ec;
    platform::ReadWholeFile(DataRoot() + "Config/Main.cfg", text, ec);
    return text;
  }

  std::unique_ptr<CProgramOptions> m_program;
  FakePageHost m_host;
};

}  // namespace qvx::test
