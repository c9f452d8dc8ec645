// The office export tests: the export fixture with a known interface language and locale, no
// instance left running between cases, and readers for the files.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/office/automation.h"
#include "tests/source/export/export_fixture.h"
#include "tests/support/libreoffice.h"

namespace talvern::testing {

class OfficeExportTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    if (const char* v = std::getenv("LC_ALL")) saved_lc_all_ = v;
    ::setenv("LC_ALL", "en_US.UTF-8", 1);  // the separators "." and ","
    rt::office::SetInterfaceLanguage(1033);
    QuitAll();
  }
  void TearDown() override {
    QuitAll();
    rt::office::SetInterfaceLanguage(std::nullopt);
    rt::office::TEST_SetCreateFault(nullptr);
    if (saved_lc_all_)
      ::setenv("LC_ALL", saved_lc_all_->c_str(), 1);
    else
      ::unsetenv("LC_ALL");
    ExportTest::TearDown();
  }
  static void QuitAll() {
    for (const char* id : {"Excel.Application", "Word.Application"})
      while (rt::office::RunningInstances(id) > 0) rt::Send(rt::GETACTIVEOBJECT(id), "Quit");
  }
  std::string LibreOffice(const std::string& file, const std::string& format) {
    return LibreOfficeConvert(file, format, dir_);
  }
  // The error numbers reported, each with its extra text: "9029 <OLE2TXTERROR's text>".
  std::vector<std::string> TakeErrorTexts() {
    std::vector<std::string> texts;
    for (const auto& e : log_.entries)
      texts.push_back(std::to_string(e.number) + " " + e.extra.AsString());
    log_.entries.clear();
    return texts;
  }

  std::optional<std::string> saved_lc_all_;
};

}  // namespace talvern::testing
