// The handle table of connections and stored results.
#include "source/bridge/internal/handles.h"
#include "runtime/core/no_destructor.h"

#include <cmath>
#include <new>

#include "source/common/client_codes.h"

namespace talvern::internal {

namespace {
constexpr std::uint64_t kSlotMask = (std::uint64_t{1} << 20) - 1;
}

void MarkOutOfMemory(Connection& c) noexcept {
  c.injected.number = static_cast<unsigned>(kClientOutOfMemory);
  try {
    c.injected.text = "MySQL client ran out of memory";
  } catch (const std::bad_alloc&) {
    c.injected.text.clear();  // the number alone still says it
  }
}

HandleTable::Slot* HandleTable::Find(std::int64_t handle) const noexcept {
  if (handle <= 0) return nullptr;
  const auto h = static_cast<std::uint64_t>(handle);
  const std::uint64_t slot = (h & kSlotMask);
  if (slot == 0) return nullptr;
  Slot* chunk = chunks_[(slot - 1) >> kChunkBits].load(std::memory_order_acquire);
  if (chunk == nullptr) return nullptr;
  Slot& s = chunk[(slot - 1) & (kChunkSize - 1)];
  // A slot not handed out yet holds nothing, whatever its generation.
  if (s.generation.load(std::memory_order_acquire) != (h >> kSlotBits)) return nullptr;
  return &s;
}

std::int64_t HandleTable::Place(Slot** slot) {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    if (made_ >= kSlotMask) return 0;
    index = made_;
    if ((index & (kChunkSize - 1)) == 0) {
      // The free list gets room for the new chunk first: Release must not allocate.
      free_.reserve(index + kChunkSize);
      owned_.reserve(owned_.size() + 1);
      owned_.push_back(std::make_unique<Slot[]>(kChunkSize));
      chunks_[index >> kChunkBits].store(owned_.back().get(), std::memory_order_release);
    }
    ++made_;
  }
  *slot = &At(index);
  // Generations start at 1, so that no handle is a small number a caller might make up.
  const std::uint32_t generation = (*slot)->generation.load(std::memory_order_relaxed);
  return static_cast<std::int64_t>((std::uint64_t{generation} << kSlotBits) | (index + 1));
}

std::int64_t HandleTable::Add(std::unique_ptr<Connection> c) {
  std::lock_guard lock(mutex_);
  Slot* slot = nullptr;
  const std::int64_t handle = Place(&slot);
  if (handle != 0) slot->connection = std::move(c);
  return handle;
}

std::int64_t HandleTable::Add(std::unique_ptr<StoredResult> r) {
  std::lock_guard lock(mutex_);
  Slot* slot = nullptr;
  const std::int64_t handle = Place(&slot);
  if (handle != 0) slot->result = std::move(r);
  return handle;
}

Connection* HandleTable::FindConnection(std::int64_t handle) const noexcept {
  const Slot* s = Find(handle);
  return s ? s->connection.get() : nullptr;
}

StoredResult* HandleTable::FindResult(std::int64_t handle) const noexcept {
  const Slot* s = Find(handle);
  return s ? s->result.get() : nullptr;
}

void HandleTable::Release(std::int64_t handle) noexcept {
  const std::uint64_t index = (static_cast<std::uint64_t>(handle) & kSlotMask) - 1;
  std::lock_guard lock(mutex_);
  // Generations wrap after 2^32 reuses of one slot; a number that old is not kept anywhere.
  At(index).generation.fetch_add(1, std::memory_order_acq_rel);
  free_.push_back(static_cast<std::uint32_t>(index));  // within the room reserved by Place
}

std::unique_ptr<Connection> HandleTable::TakeConnection(std::int64_t handle) noexcept {
  Slot* s = Find(handle);
  if (s == nullptr || !s->connection) return nullptr;
  std::unique_ptr<Connection> c = std::move(s->connection);
  Release(handle);
  return c;
}

std::unique_ptr<StoredResult> HandleTable::TakeResult(std::int64_t handle) noexcept {
  Slot* s = Find(handle);
  if (s == nullptr || !s->result) return nullptr;
  std::unique_ptr<StoredResult> r = std::move(s->result);
  Release(handle);
  return r;
}

void HandleTable::ReleaseAll() noexcept {
  std::uint32_t made;
  {
    std::lock_guard lock(mutex_);
    made = made_;
  }
  // Results first: a result of an embedded connection belongs to it.
  for (std::uint32_t i = 0; i < made; ++i) {
    Slot& s = At(i);
    if (s.result) {
      s.result.reset();
      Release(static_cast<std::int64_t>(i + 1));
    }
  }
  for (std::uint32_t i = 0; i < made; ++i) {
    Slot& s = At(i);
    if (s.connection) {
      s.connection.reset();
      Release(static_cast<std::int64_t>(i + 1));
    }
  }
}

HandleTable& Handles() noexcept {
  static rt::NoDestructor<HandleTable> table;
  return *table;
}

std::int64_t HandleArg(const rt::Value& v) noexcept {
  if (!v.IsNumeric()) return 0;
  // A fraction is no handle; truncating it could name a live one.
  if (v.num_kind() != rt::NumKind::kInt && v.AsDouble() != std::trunc(v.AsDouble())) return -1;
  return v.AsInt();
}

Connection* ConnectionOf(const rt::Value& handle) noexcept {
  return Handles().FindConnection(HandleArg(handle));
}

}  // namespace talvern::internal

namespace talvern {

// Every row move asks this: an integer handle goes straight to its slot.
StoredResult* FindStoredResult(const rt::Value& hResult) noexcept {
  std::int64_t handle = 0;
  if (!hResult.IsIntInto(&handle)) handle = internal::HandleArg(hResult);
  return internal::Handles().FindResult(handle);
}

}  // namespace talvern
