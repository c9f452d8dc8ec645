// Class tables and sending messages by name.
#include "runtime/core/object.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <type_traits>

#include "runtime/core/error.h"
#include "runtime/core/no_destructor.h"

namespace rt {

namespace {
// Objects are made per query and row object, not per cell: a locked count costs nothing seen.
std::atomic<std::size_t> live_objects{0};
}  // namespace

// Relaxed order is enough here and in the two functions below: the count guards no other data, so
// only its own total has to be right.
Object::Object() noexcept { live_objects.fetch_add(1, std::memory_order_relaxed); }
Object::~Object() { live_objects.fetch_sub(1, std::memory_order_relaxed); }
std::size_t TEST_LiveObjects() noexcept { return live_objects.load(std::memory_order_relaxed); }

namespace {

// Folds only the ASCII letters a-z, whatever the locale; all other bytes must be equal as they
// are. It has to fold exactly as HashOfName does, or a name that matches here would be searched
// for from the wrong slot.
bool SameName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// FNV-1a over the name with a-z upper-cased: equal for every spelling SameName matches.
std::uint32_t HashOfName(std::string_view s) noexcept {
  std::uint32_t h = 2166136261u;
  for (char c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // Without the cast to unsigned char, a byte of 0x80 or above could be sign-extended and change
    // the upper bits of the hash as well.
    h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return h;
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

Value RootClassName(Object& self, Args) { return Value(self.ClassName()); }
// Takes a class name or an object, whose own class name is then used. Any other argument, a
// missing one included, gives false.
Value RootIsKindOf(Object& self, Args args) {
  const Value& other = Arg(args, 0);
  if (other.IsString()) return self.IsKindOf(other.AsStringView());
  if (Object* o = other.object()) return self.IsKindOf(o->ClassName());
  return false;
}

}  // namespace

// Only the class name is upper-cased here; member and method names keep the spelling they are
// added with. The parent is held by pointer and must outlive this table.
ClassDef::ClassDef(std::string name, const ClassDef* parent, bool declared)
    : name_(Upper(name)), parent_(parent), declared_(declared) {}

namespace {

// Rebuilds one index from scratch. The order of `all` decides which entry wins: the first of a
// name gets the slot and later ones are dropped.
template <class Entry>
void Fill(std::vector<const void*>& list, std::vector<std::uint32_t>& hashes,
          std::vector<std::uint32_t>& entries, const std::vector<const Entry*>& all) {
  // A power of two lets `& (size - 1)` stand for the remainder, and at least twice as many slots
  // as entries leaves empty ones, which end every probe. 4 entries get 8 slots, 5 get 16.
  std::size_t size = 8;
  while (size < all.size() * 2) size *= 2;
  hashes.assign(size, 0);
  entries.assign(size, 0);
  list.clear();
  for (const Entry* e : all) {
    const std::uint32_t h = HashOfName(e->name);
    std::size_t slot = h & (size - 1);
    bool shadowed = false;
    for (; entries[slot] != 0 && !shadowed; slot = (slot + 1) & (size - 1)) {
      const auto* other = static_cast<const Entry*>(list[entries[slot] - 1]);
      shadowed = hashes[slot] == h && SameName(other->name, e->name);
    }
    if (shadowed) continue;  // a class's own entry came first
    list.push_back(e);
    hashes[slot] = h;
    // Taken after push_back, so the first entry stores 1 and 0 stays free to mean an empty slot.
    entries[slot] = static_cast<std::uint32_t>(list.size());
  }
}

// Probes from the hash's slot until a match or an empty slot, wrapping at the end: with 8 slots, a
// hash ending in binary 111 tries slot 7, then 0. The vectors must have been through Fill, since
// the mask is meaningless for an empty one.
template <class Entry>
const Entry* Lookup(const std::vector<const void*>& list, const std::vector<std::uint32_t>& hashes,
                    const std::vector<std::uint32_t>& entries, std::string_view name,
                    std::uint32_t h) noexcept {
  const std::size_t mask = entries.size() - 1;
  for (std::size_t slot = h & mask; entries[slot] != 0; slot = (slot + 1) & mask) {
    const auto* e = static_cast<const Entry*>(list[entries[slot] - 1]);
    if (hashes[slot] == h && SameName(e->name, name)) return e;
  }
  return nullptr;
}

}  // namespace

// Collects from this class upwards, which puts own entries before inherited ones. The lists point
// into the vectors of this class and its parents, and an Add resets only its own class's flag, so
// a parent must not grow once a derived class is indexed.
void ClassDef::BuildIndexes() const {
  std::vector<const Member*> members;
  std::vector<const Method*> methods;
  for (const ClassDef* c = this; c != nullptr; c = c->parent_) {
    for (const Member& m : c->members_) members.push_back(&m);
    for (const Method& m : c->methods_) methods.push_back(&m);
  }
  Fill(member_index_.list, member_index_.hashes, member_index_.entries, members);
  Fill(method_index_.list, method_index_.hashes, method_index_.entries, methods);
}

// One mutex serves all classes. The flag is tested again under it because another thread may have
// finished the build while this one waited.
[[gnu::noinline, gnu::cold]] bool ClassDef::BuildIndexesOnce() const noexcept {
  static NoDestructor<std::mutex> building;
  std::lock_guard lock(*building);
  if (indexed_.built.load(std::memory_order_relaxed)) return true;
  try {
    BuildIndexes();
  } catch (const std::bad_alloc&) {
    // The flag stays false, so half-filled vectors are never read and the next lookup tries the
    // build again.
    return false;
  }
  // Set last, with release order: a thread that reads true with acquire also sees the finished
  // vectors.
  indexed_.built.store(true, std::memory_order_release);
  return true;
}

// Walks in the same order as BuildIndexes and takes the first match, so it finds the same entry as
// the index would, without allocating.
template <class Entry>
const Entry* ClassDef::FindUnindexed(std::string_view name) const noexcept {
  for (const ClassDef* c = this; c != nullptr; c = c->parent_) {
    if constexpr (std::is_same_v<Entry, Member>) {
      for (const Member& m : c->members_)
        if (SameName(m.name, name)) return &m;
    } else {
      for (const Method& m : c->methods_)
        if (SameName(m.name, name)) return &m;
    }
  }
  return nullptr;
}

std::uint32_t ClassDef::NameHash(std::string_view name) noexcept { return HashOfName(name); }

const ClassDef::Member* ClassDef::FindMember(std::string_view name) const noexcept {
  return FindMember(name, HashOfName(name));
}

const ClassDef::Method* ClassDef::FindMethod(std::string_view name) const noexcept {
  return FindMethod(name, HashOfName(name));
}

const ClassDef::Member* ClassDef::FindMember(std::string_view name,
                                             std::uint32_t hash) const noexcept {
  if (!indexed_.built.load(std::memory_order_acquire)) [[unlikely]]
    if (!BuildIndexesOnce()) return FindUnindexed<Member>(name);
  return Lookup<Member>(member_index_.list, member_index_.hashes, member_index_.entries, name,
                        hash);
}

const ClassDef::Method* ClassDef::FindMethod(std::string_view name,
                                             std::uint32_t hash) const noexcept {
  if (!indexed_.built.load(std::memory_order_acquire)) [[unlikely]]
    if (!BuildIndexesOnce()) return FindUnindexed<Method>(name);
  return Lookup<Method>(method_index_.list, method_index_.hashes, method_index_.entries, name,
                        hash);
}

// The nearest handler wins; a parent's is not called after it.
ErrorHandlerFn ClassDef::FindErrorHandler() const noexcept {
  for (const ClassDef* c = this; c != nullptr; c = c->parent_)
    if (c->on_error_ != nullptr) return c->on_error_;
  return nullptr;
}

bool ClassDef::DerivesFrom(std::string_view name) const noexcept {
  for (const ClassDef* c = this; c != nullptr; c = c->parent_)
    if (SameName(c->name_, name)) return true;
  return false;
}

// Unlike the index, this drops no duplicates: a member declared again in a derived class is listed
// twice.
std::vector<std::string> ClassDef::AllMemberNames() const {
  std::vector<std::string> names;
  if (parent_ != nullptr) names = parent_->AllMemberNames();
  for (const Member& m : members_) names.push_back(m.name);
  return names;
}

ClassDef& ClassDef::AddMember(std::string name, SlotFn slot) {
  members_.push_back({std::move(name), slot});
  // The push_back may have moved the entries the index points to, so the next lookup must rebuild
  // it. The vector changes without the lock, so no other thread may be using the table yet.
  indexed_.built.store(false);
  return *this;
}

ClassDef& ClassDef::AddMethod(std::string name, MethodFn fn) {
  methods_.push_back({std::move(name), fn});
  indexed_.built.store(false);
  return *this;
}

const ClassDef& HBObjectClass() {
  // The table is filled before it is put in its final place, and no lookup happens until then, so
  // the index is built over the final object's own vectors.
  static const NoDestructor<ClassDef> def([] {
    ClassDef d("HBObject", nullptr, false);
    d.AddMethod("ClassName", RootClassName).AddMethod("IsKindOf", RootIsKindOf);
    return d;
  }());
  return *def;
}

const std::string& Object::ClassName() const noexcept { return GetClass().name(); }

bool Object::IsKindOf(std::string_view name) const noexcept {
  return GetClass().DerivesFrom(name);
}

Value NoMessageError(const Value& target, std::string_view message, Args args) {
  // A lone "_" names no member and counts as an ordinary message.
  bool assign = message.size() > 1 && message[0] == '_';
  std::string_view bare = assign ? message.substr(1) : message;
  Object* o = target.object();
  if (o != nullptr && o->GetClass().declared()) {
    // Classes declared by the library or application answer with the class-qualified name.
    std::string op = o->ClassName() + ":" + Upper(message);
    return RuntimeError({assign ? EG_NOVARMETHOD : EG_NOMETHOD, assign ? 1005 : 1004,
                         "Message not found", op, true},
                        {target});
  }
  // Built-in classes and non-objects report the bare name, with the receiver ahead of the
  // arguments: "_total" is reported as "TOTAL" here, but as "TFOO:_TOTAL" for a declared class
  // TFOO, which passes the receiver alone.
  std::vector<Value> all;
  all.reserve(args.size() + 1);
  all.push_back(target);
  all.insert(all.end(), args.begin(), args.end());
  if (assign)
    return RuntimeError({EG_NOVARMETHOD, 1005, "No exported variable", Upper(bare), true}, all);
  return RuntimeError({EG_NOMETHOD, 1004, "No exported method", Upper(bare), true}, all);
}

// Tries assignment, method, member, error handler and error in that order, so a method hides a
// member of the same name.
Value Send(const Value& target, std::string_view message, Args args) {
  Object* o = target.object();
  if (o == nullptr) return NoMessageError(target, message, args);
  Ref<Object> keep(o);  // the message may drop the last other reference to the receiver
  const ClassDef& cls = o->GetClass();
  // If no such member exists, the message goes on with its underscore, so a method named "_X" or
  // the error handler can still answer it.
  if (message.size() > 1 && message[0] == '_') {
    if (const ClassDef::Member* m = cls.FindMember(message.substr(1))) {
      Value& slot = m->slot(*o);
      // An assignment without an argument stores NIL. The result is a copy of the slot, made
      // before `keep` lets go of the receiver.
      slot = Arg(args, 0);
      return slot;
    }
  }
  const std::uint32_t hash = ClassDef::NameHash(message);
  if (const ClassDef::Method* m = cls.FindMethod(message, hash)) return m->fn(*o, args);
  if (const ClassDef::Member* m = cls.FindMember(message, hash)) return m->slot(*o);
  if (ErrorHandlerFn handler = cls.FindErrorHandler()) return handler(*o, message, args);
  return NoMessageError(target, message, args);
}

bool HasMessage(const Value& target, std::string_view message) noexcept {
  Object* o = target.object();
  if (o == nullptr) return false;
  const ClassDef& cls = o->GetClass();
  // "_TOTAL" is answered when there is a member TOTAL, or else when a method or member is itself
  // named "_TOTAL", matching what Send would find.
  if (message.size() > 1 && message[0] == '_' && cls.FindMember(message.substr(1))) return true;
  return cls.FindMethod(message) != nullptr || cls.FindMember(message) != nullptr;
}

}  // namespace rt
