// The handle table of connections and stored results.
#include "source/bridge/internal/handles.h"
#include "runtime/core/no_destructor.h"

#include <cmath>

namespace talvern::internal {

namespace {
constexpr std::uint64_t kSlotMask = (std::uint64_t{1} << 20) - 1;
}

const HandleTable::Slot* HandleTable::Find(std::int64_t handle) const noexcept {
  if (handle <= 0) return nullptr;
  const auto h = static_cast<std::uint64_t>(handle);
  const std::uint64_t slot = (h & kSlotMask);
  if (slot == 0 || slot > slots_.size()) return nullptr;
  const Slot& s = slots_[slot - 1];
  if (s.generation != (h >> kSlotBits)) return nullptr;
  return &s;
}

std::int64_t HandleTable::Place(Slot** slot) {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    if (slots_.size() >= kSlotMask) return 0;
    index = static_cast<std::uint32_t>(slots_.size());
    // Generations start at 1, so that no handle is a small number a caller might make up.
    slots_.emplace_back().generation = 1;
  }
  *slot = &slots_[index];
  return static_cast<std::int64_t>((std::uint64_t{(*slot)->generation} << kSlotBits) | (index + 1));
}

std::int64_t HandleTable::Add(std::unique_ptr<Connection> c) {
  Slot* slot = nullptr;
  const std::int64_t handle = Place(&slot);
  if (handle != 0) slot->connection = std::move(c);
  return handle;
}

std::int64_t HandleTable::Add(std::unique_ptr<StoredResult> r) {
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
  Slot& s = slots_[index];
  // Generations wrap after 2^32 reuses of one slot; a number that old is not kept anywhere.
  ++s.generation;
  free_.push_back(static_cast<std::uint32_t>(index));
}

std::unique_ptr<Connection> HandleTable::TakeConnection(std::int64_t handle) noexcept {
  if (!FindConnection(handle)) return nullptr;
  Slot& s = slots_[(static_cast<std::uint64_t>(handle) & kSlotMask) - 1];
  std::unique_ptr<Connection> c = std::move(s.connection);
  Release(handle);
  return c;
}

std::unique_ptr<StoredResult> HandleTable::TakeResult(std::int64_t handle) noexcept {
  if (!FindResult(handle)) return nullptr;
  Slot& s = slots_[(static_cast<std::uint64_t>(handle) & kSlotMask) - 1];
  std::unique_ptr<StoredResult> r = std::move(s.result);
  Release(handle);
  return r;
}

void HandleTable::ReleaseAll() noexcept {
  // Results first: a result of an embedded connection belongs to it.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].result) {
      slots_[i].result.reset();
      Release(static_cast<std::int64_t>(i + 1));
    }
  }
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].connection) {
      slots_[i].connection.reset();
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
