// The C++ layer: connect, insert with bound parameters, walk the rows with typed reads and
// NULL, change two rows in one transaction, catch an error; then the same server object through
// the xBase-style API. The server as for the other examples: TALVERN_HOST, TALVERN_PORT,
// TALVERN_USER, TALVERN_PASSWORD.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include <talvern/talvern.h>

namespace {

std::string Setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

int main() {
  using namespace std::chrono;
  try {
    talvern::Connection db = talvern::Connection::Remote({
        .host = Setting("TALVERN_HOST", "127.0.0.1"),
        .port = std::atoi(Setting("TALVERN_PORT", "3306").c_str()),
        .user = Setting("TALVERN_USER", "root"),
        .password = Setting("TALVERN_PASSWORD", ""),
    });
    db.execute("CREATE DATABASE IF NOT EXISTS talvern_examples");
    db.execute("USE talvern_examples");
    db.execute("DROP TABLE IF EXISTS staff");
    db.execute("CREATE TABLE staff (id INT PRIMARY KEY, name VARCHAR(40), hired DATE NULL, "
               "salary DECIMAL(10,2))");

    // Values are bound, never written into the statement: a quote is only a quote.
    db.execute("INSERT INTO staff VALUES (?, ?, ?, ?)", 1, "Ann O'Neil", 2019y / March / 4, "5200.50");
    db.execute("INSERT INTO staff VALUES (?, ?, ?, ?)", 2, "Bob", std::nullopt, "4100.00");

    for (const talvern::Row& row : db.query("SELECT * FROM staff WHERE salary > ? ORDER BY id", 1000)) {
      const auto hired = row.get<std::optional<year_month_day>>("hired");
      std::cout << row.get<int>("id") << ' ' << row.get<std::string>("name") << " hired "
                << (hired ? std::to_string(static_cast<int>(hired->year())) : "when?") << " earns "
                << row.get<std::string>("salary") << '\n';
    }

    {
      auto tx = db.transaction();
      db.execute("UPDATE staff SET salary = salary + ? WHERE id = ?", "100.00", 1);
      db.execute("UPDATE staff SET salary = salary - ? WHERE id = ?", "100.00", 2);
      tx.commit();  // an exception before this line would have rolled both back
    }

    try {
      db.execute("INSERT INTO staff VALUES (?, ?, NULL, 0)", 1, "Twin");
    } catch (const talvern::Error& e) {
      std::cout << "caught " << e.subsystem() << '/' << e.code() << '\n';
    }

    // The xBase-style API on the same server object; talvern::Query ends its query by scope.
    talvern::Query staff(db, "SELECT * FROM staff ORDER BY id");
    staff->GoTo(2);
    std::cout << "row 2 earns " << rt::ALLTRIM(rt::STR(staff->FieldGet("salary"))).AsString()
              << " after the transaction\n";
    return 0;
  } catch (const talvern::Error& e) {
    std::cerr << "modern_api: " << e.subsystem() << '/' << e.code() << ": " << e.what() << '\n';
    return 1;
  }
}
