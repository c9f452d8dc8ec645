// The table bench_walk reads and bench_export writes out: id INT primary key, name VARCHAR(40)
// (unique, in an order other than id's), town VARCHAR(30) with a non-ASCII town, born DATE
// with every tenth NULL, amount DECIMAL(12,2), qty INT, flag TINYINT(1), note TEXT with every
// third NULL.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "source/talvern.h"

namespace bench {

inline void Must(talvern::TTalvernSrv& srv, const std::string& sql) {
  if (!srv.SqlQuery(sql)) std::exit(1);  // the default error block has reported it
}

inline std::string TableOf(std::uint64_t rows) { return "t_" + std::to_string(rows); }

// MyISAM unless told: a Galera node replicates InnoDB tables only.
inline void MakeTable(talvern::TTalvernSrv& srv, std::uint64_t rows,
                      const std::string& engine = "MyISAM") {
  const std::string t = TableOf(rows), n = std::to_string(rows);
  Must(srv, "DROP TABLE IF EXISTS " + t);
  Must(srv, "CREATE TABLE " + t +
                " (id INT PRIMARY KEY, name VARCHAR(40), town VARCHAR(30), born DATE NULL, "
                "amount DECIMAL(12,2), qty INT, flag TINYINT(1), note TEXT NULL) "
                "ENGINE=" + engine + " CHARACTER SET utf8mb4");
  // 7919 is prime, so (seq * 7919) mod n runs through 0..n-1 once: names are unique.
  Must(srv, "INSERT INTO " + t + " SELECT seq, CONCAT('Name', LPAD((seq * 7919) % " + n +
                ", 7, '0')), ELT(1 + seq % 5, 'Oslo', 'Bergen', 'Trondheim', 'Stavanger', "
                "'Troms\xC3\xB8'), IF(seq % 10 = 0, NULL, DATE('1950-01-01') + INTERVAL seq % "
                "20000 DAY), (seq % 100000) / 100 + 0.25, seq % 1000, seq % 2, IF(seq % 3 = 0, "
                "NULL, CONCAT('a note on row ', seq, ', somewhat longer')) FROM seq_1_to_" +
                n);
}

}  // namespace bench
