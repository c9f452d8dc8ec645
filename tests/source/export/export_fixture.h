// Export tests over both kinds of server: the query fixture with a private folder for the
// files written, readers for them, and the export object of a query.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/dbf/workareas.h"
#include "source/export/ttalvernexport.h"
#include "tests/source/query/query_fixture.h"
#include "tests/support/python_reader.h"

namespace talvern::testing {

class ExportTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    char tmpl[] = "/tmp/talvern_export_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    rt::DBCLOSEALL();
    std::filesystem::remove_all(dir_);
    QueryTest::TearDown();
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // An export object of the query, made as the query's Export message makes it.
  rt::Ref<TTalvernExport> MakeExport(int type, const rt::Ref<TTalvernQry>& q,
                                     const std::string& file, const rt::Value& columns = {},
                                     const rt::Value& pictures = {}) {
    return TTalvernExport::Create()->New(type, rt::Value(q), file, columns, pictures);
  }

  // Runs a program on the system python (which has dbfread) and returns what it printed.
  std::string Python(const std::string& program) { return RunPython(program, dir_); }

  std::string dir_;
};

}  // namespace talvern::testing
