// Query tests over both kinds of server: the server tests' fixture (a connected server on a
// database of its own, errors logged through bOnError) with a known table and query helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/rt.h"
#include "source/query/ttalvernqry.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {

class QueryTest : public ServerTest {
 protected:
  // A query on the test server.
  rt::Ref<TTalvernQry> Open(const rt::Value& statement) {
    return TTalvernQry::Create()->New(statement, rt::Value(srv_));
  }

  // people: n rows, id 1..n, with every kind of column the read side converts.
  void MakePeople(int rows) {
    ASSERT_TRUE(srv_->SqlQuery(
        "CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(10), born DATE NULL, "
        "flag TINYINT(1) NULL, amount DECIMAL(12,2) NOT NULL DEFAULT 0, note TEXT NULL)"));
    static const char* const kRows[] = {
        "(1, 'Ann', '2010-09-22', 1, 12.50, 'first')",
        "(2, 'Bob', NULL, 0, -3.00, NULL)",
        "(3, 'Cid', '1999-12-31', 2, 0.05, 'third')",
        "(4, 'Dee', '2000-01-01', NULL, 100.00, '')",
        "(5, 'Eve', '2001-02-03', 1, 7.25, 'fifth')",
    };
    for (int i = 0; i < rows; ++i)
      ASSERT_TRUE(srv_->SqlQuery(std::string("INSERT INTO people VALUES ") + kRows[i]));
  }

  // The numbers of the internal errors logged since the last call, then a fresh log.
  std::vector<std::int64_t> TakeErrors() {
    std::vector<std::int64_t> numbers;
    for (const auto& e : log_.entries) numbers.push_back(e.number);
    log_.entries.clear();
    return numbers;
  }
};

}  // namespace talvern::testing
