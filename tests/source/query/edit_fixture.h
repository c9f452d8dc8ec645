// Editing tests over both kinds of server: the query fixture plus a record of the statements
// that change data, as the server's bDebug block sees them.
#pragma once

#include <string>
#include <vector>

#include "tests/source/query/query_fixture.h"

namespace talvern::testing {

class EditTest : public QueryTest {
 protected:
  // From now on every statement but a SELECT (the reloads) lands in sent_.
  void RecordStatements() {
    sent_.clear();
    srv_->bDebug = rt::NewBlock([this](rt::Args args) -> rt::Value {
      std::string sql = rt::Arg(args, 0).AsString();
      if (sql.rfind("SELECT", 0) != 0) sent_.push_back(std::move(sql));
      return rt::Value();
    });
  }

  // A column's current value without the padding of character values.
  static std::string Text(const rt::Value& v) { return rt::TRIM(v).AsString(); }
  // A number's STR text without blanks.
  static std::string Num(const rt::Value& v) { return rt::ALLTRIM(rt::STR(v)).AsString(); }

  std::vector<std::string> sent_;
};

}  // namespace talvern::testing
