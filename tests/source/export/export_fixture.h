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
  std::string Python(const std::string& program) {
    const std::string script = dir_ + "/read.py";
    std::ofstream(script) << program;
    std::string out;
    if (std::FILE* p = popen(("/usr/bin/python3 " + script + " 2>&1").c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }

  std::string dir_;
};

}  // namespace talvern::testing
