// The client library's process-wide state as the bridge keeps it: initialisation, the embedded
// server's start, and the error reported for handle 0.
#pragma once

#include <string>
#include <vector>

#include "runtime/core/value.h"
#include "source/bridge/internal/client.h"

namespace talvern::internal {

// Makes mysql_init safe to call. libmariadbd's mysql_init initialises the library on first use
// with mysql_server_init(0, ...), which starts an embedded server on the option files' data
// directory (the system's); the bridge initialises the client part alone instead.
[[nodiscard]] bool EnsureClientLibrary(ClientError* error);

// Why the last MYSQLCONNECT or MYSQLEMBEDDED gave no handle (number 0 when it gave one):
// what MYSQLGETERRNO and MYSQLERROR report for handle 0.
ClientError& NoHandleError() noexcept;

// An option or group vector of the embedded start: the array's elements copied, an element
// that is not a string giving a null entry, and a null entry after the last. An empty (or
// non-array) value gives no vector at all: count 0 and data() nullptr.
class ArgVector {
 public:
  explicit ArgVector(const rt::Value& array);
  // The entries before the first null one: a null entry ends the list, and the server's option
  // parser, given a count past it, reads beyond the vector.
  int count() const noexcept { return count_; }
  char** data() noexcept { return pointers_.empty() ? nullptr : pointers_.data(); }
  // Inserts a string at count(), before the first null entry, where the server still reads it.
  void Append(std::string text);
  // Entry i as given (nullptr for a non-string element).
  const char* at(int i) const noexcept { return pointers_[i]; }

 private:
  void Rebuild();
  std::vector<std::string> texts_;
  std::vector<bool> present_;
  std::vector<char*> pointers_;
  int count_ = 0;
};

struct Connection;
// Makes `db` the connection's database: mysql_select_db, or on an embedded connection (whose
// mysql_select_db keeps no error number on failure) a USE statement. 0 on success.
[[nodiscard]] int SelectDatabase(Connection& c, const char* db);

// MariaDB 10.11 makes InnoDB the default engine, so a start with InnoDB switched off fails
// unless another default engine is named; adds --default-storage-engine=MyISAM then.
void AddDefaultEngineForSkippedInnodb(ArgVector& options);

// MariaDB 10.11 takes --language only as the messages directory, under which it looks for the
// language of --lc-messages (English by default): "--language=./sysdir/spanish/" left the
// messages in English. The option names a language's own folder, or a language alone, so it
// becomes --lc-messages-dir=<the folder's parent> (for a folder) and --lc-messages=<a locale of
// that language>, in its place, so that later options still win as on a command line. Options
// after the first element that is not a text, and a language the server has no messages for,
// are left as given. Returns the options array (aOptions itself when nothing changed).
rt::Value TranslateLanguageOption(const rt::Value& aOptions);

}  // namespace talvern::internal
