// The handle table: connections and stored results cross into the runtime as plain numbers that
// are keys of this table, so a stale, foreign or made-up number finds nothing instead of memory.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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

// The connection reports 2008 (CR_OUT_OF_MEMORY) until its next call reaches the library.
void MarkOutOfMemory(Connection& c) noexcept;

// One table for the process, used by every thread at once: each thread finds its own handles
// without a lock (the walk asks on every row move), and adding or releasing a handle takes the
// table's lock. Slots sit in chunks that never move, so a lookup never meets a vector that
// another thread is growing; a freed slot's generation changes before anyone reuses it, so a
// stale number read in one thread never reaches another thread's object.
class HandleTable {
 public:
  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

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
  // REQUIRES: no other thread uses the table meanwhile (the end of the process).
  void ReleaseAll() noexcept;

 private:
  // A handle is (generation << kSlotBits) | (slot + 1): a freed slot's next tenant gets a new
  // generation, so the old number stays stale.
  static constexpr int kSlotBits = 20;
  static constexpr int kChunkBits = 10;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
  static constexpr std::size_t kChunks = (std::size_t{1} << kSlotBits) / kChunkSize;
  struct Slot {
    std::atomic<std::uint32_t> generation{1};
    std::unique_ptr<Connection> connection;
    std::unique_ptr<StoredResult> result;
  };
  Slot* Find(std::int64_t handle) const noexcept;
  Slot& At(std::uint64_t index) const noexcept {
    return chunks_[index >> kChunkBits].load(std::memory_order_acquire)[index & (kChunkSize - 1)];
  }
  std::int64_t Place(Slot** slot);  // REQUIRES: mutex_ held
  void Release(std::int64_t handle) noexcept;

  mutable std::array<std::atomic<Slot*>, kChunks> chunks_{};  // published once each
  std::mutex mutex_;
  std::vector<std::unique_ptr<Slot[]>> owned_;  // the chunks (under mutex_)
  std::uint32_t made_ = 0;                      // slots handed out at least once (under mutex_)
  std::vector<std::uint32_t> free_;             // room for every slot made (under mutex_)
};

// The process's table. Never destroyed: connections left open at exit are closed by the end of
// the embedded server (ReleaseAll), not behind its back by a static destructor.
HandleTable& Handles() noexcept;

// The handle argument of a native function: a number, else 0 (the bridge's coercion rule);
// -1 (no handle) for a number with a fraction.
std::int64_t HandleArg(const rt::Value& v) noexcept;
Connection* ConnectionOf(const rt::Value& handle) noexcept;

}  // namespace talvern::internal
