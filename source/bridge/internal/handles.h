// The handle table: connections and stored results cross into the runtime as plain numbers that
// are keys of this table, so a stale, foreign or made-up number finds nothing instead of memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/value.h"
#include "source/bridge/internal/client.h"
#include "source/bridge/stored_result.h"

namespace talvern::internal {

// One connection object of the client library, connected or not.
struct Connection {
  Connection(st_mysql* m, bool in_process) noexcept : mysql(m), embedded(in_process) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { client::Close(mysql); }

  st_mysql* mysql;
  bool embedded;
  // A failure made up by the fault seam: reported until the next call reaches the library.
  ClientError injected;
  // The session's character set as the server last told it (empty: the one set before
  // connecting, which the client library names), and whether a statement sent since may have
  // changed it: the library only follows its own mysql_set_character_set, not a SET NAMES.
  std::string session_charset;
  bool charset_unsure = false;
};

class HandleTable {
 public:
  // Handles are never 0. A table full of live handles (about a million) gives 0 and drops the
  // object.
  std::int64_t Add(std::unique_ptr<Connection> c);
  std::int64_t Add(std::unique_ptr<StoredResult> r);
  Connection* FindConnection(std::int64_t handle) const noexcept;
  StoredResult* FindResult(std::int64_t handle) const noexcept;
  // Removes the entry and hands it over; nullptr when the handle finds nothing of that kind.
  std::unique_ptr<Connection> TakeConnection(std::int64_t handle) noexcept;
  std::unique_ptr<StoredResult> TakeResult(std::int64_t handle) noexcept;
  // Frees every stored result, then closes every connection; their handles go stale.
  void ReleaseAll() noexcept;

 private:
  // A handle is (generation << kSlotBits) | (slot + 1): a freed slot's next tenant gets a new
  // generation, so the old number stays stale.
  static constexpr int kSlotBits = 20;
  struct Slot {
    std::uint32_t generation = 1;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<StoredResult> result;
  };
  const Slot* Find(std::int64_t handle) const noexcept;
  std::int64_t Place(Slot** slot);
  void Release(std::int64_t handle) noexcept;

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

// The process's table. Never destroyed: connections left open at exit are closed by the end of
// the embedded server (ReleaseAll), not behind its back by a static destructor.
HandleTable& Handles() noexcept;

// The handle argument of a native function: a number, else 0 (the bridge's coercion rule);
// -1 (no handle) for a number with a fraction.
std::int64_t HandleArg(const rt::Value& v) noexcept;
Connection* ConnectionOf(const rt::Value& handle) noexcept;

}  // namespace talvern::internal
