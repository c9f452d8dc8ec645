// Tests of the office layer: a private folder for the files, the readers, and a check that a
// call raises the automation error.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "runtime/core/error.h"
#include "runtime/core/object.h"
#include "runtime/office/automation.h"
#include "tests/support/libreoffice.h"
#include "tests/support/python_reader.h"

namespace rt::office::testing {

// Sets an environment variable for a scope and puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/talvern_office_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    SetInterfaceLanguage(1033);
  }
  void TearDown() override {
    // Instances a case left running end here, so the next case starts with none.
    for (const char* id : {"Excel.Application", "Word.Application"})
      while (RunningInstances(id) > 0) Send(GETACTIVEOBJECT(id), "Quit");
    SetInterfaceLanguage(std::nullopt);
    TEST_SetCreateFault(nullptr);
    std::filesystem::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Python(const std::string& program) {
    return talvern::testing::RunPython(program, dir_);
  }
  std::string LibreOffice(const std::string& file, const std::string& format) {
    return talvern::testing::LibreOfficeConvert(file, format, dir_);
  }

  // Runs `call`, which must raise the automation error; returns OLE2TXTERROR's text.
  static std::string AutomationFailure(const std::function<void()>& call) {
    try {
      call();
    } catch (const Failure& f) {
      EXPECT_EQ(f.SubSystem(), "WINOLE");
      EXPECT_EQ(OLE2TXTERROR().AsString(), f.Description());
      return f.Description();
    }
    ADD_FAILURE() << "no automation error";
    return {};
  }

  std::string dir_;
};

}  // namespace rt::office::testing
