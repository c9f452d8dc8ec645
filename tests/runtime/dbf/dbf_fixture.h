// The DBF tests' world: a fresh folder per test, tables made and opened in it, the error a call
// raises, and dbfread as the outside reader.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/dbf/workareas.h"
#include "runtime/rtl/rtl.h"
#include "tests/support/python_reader.h"

namespace rt {

inline Value Row(const char* name, const char* type, int length, int decimals) {
  return Value(std::vector<Value>{Value(name), Value(type), Value(length), Value(decimals)});
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string Python(const std::string& program, const std::string& dir) {
  return talvern::testing::RunPython(program, dir);
}

// Every record as "name=repr(value)" fields separated by "|", one line per record.
inline std::string DbfRead(const std::string& path, const std::string& dir) {
  return Python(
      "import dbfread\n"
      "t = dbfread.DBF('" +
          path +
          "', encoding='utf-8', char_decode_errors='strict')\n"
          "for r in t:\n"
          "    print('|'.join('%s=%r' % (k, v) for k, v in r.items()))\n",
      dir);
}

class DbfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRuntimeFunctions();
    char tmpl[] = "/tmp/talvern_dbf_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    DBCLOSEALL();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Creates and opens a table in the selected area.
  void CreateAndUse(const std::string& name, std::vector<Value> rows) {
    ASSERT_TRUE(DBCREATE(Value(Path(name)), Value(std::move(rows)), Value("DBFNTX")).AsBool());
    DBUSEAREA(Value(false), Value(), Value(Path(name)), Value("T"), Value(false), Value(false));
  }

  std::string dir_;
};

// Catches the runtime error a call raises under the default error block.
template <class F>
Ref<Error> Raised(F call) {
  try {
    call();
  } catch (const Failure& f) {
    return f.error();
  }
  return Ref<Error>();
}

inline std::string Code(const Ref<Error>& e) {
  if (!e) return "none";
  return e->subSystem.AsString() + "/" + std::to_string(e->subCode.AsInt()) + " " +
         std::to_string(e->genCode.AsInt()) + " " + e->description.AsString();
}

}  // namespace rt
