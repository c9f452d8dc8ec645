// The class system: objects, their class tables (data members and messages in declared order),
// and sending messages by name (rt::Send).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "value.h"
#include "visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

class ClassDef;

// Base of every runtime object. Concrete classes return their one class table from GetClass().
class Object : public Counted {
 public:
  virtual const ClassDef& GetClass() const noexcept = 0;
  // Upper-case class name, as the runtime's ClassName().
  const std::string& ClassName() const noexcept;
  // True when this object's class is `name` or derives from it (case-insensitive).
  bool IsKindOf(std::string_view name) const noexcept;

 protected:
  Object() noexcept;
  ~Object() override;
};

// How many objects exist now. Objects are reference counted, not collected: one that holds
// itself through others is never freed, so tests compare this before and after to find cycles.
std::size_t TEST_LiveObjects() noexcept;

using MethodFn = Value (*)(Object& self, Args args);
using SlotFn = Value& (*)(Object& self);
// Receives messages nobody answers. `message` is as sent ("_name" for an assignment).
using ErrorHandlerFn = Value (*)(Object& self, std::string_view message, Args args);

// One class's table. Built once per class (a never-destroyed function-local static), then read.
class ClassDef {
 public:
  struct Member {
    std::string name;
    SlotFn slot;
  };
  struct Method {
    std::string name;
    MethodFn fn;
  };

  // `declared` marks a class of the library or application (the runtime answers unknown
  // messages to those with "Message not found"); built-in runtime classes pass false.
  ClassDef(std::string name, const ClassDef* parent, bool declared);

  const std::string& name() const noexcept { return name_; }  // upper case
  const ClassDef* parent() const noexcept { return parent_; }
  bool declared() const noexcept { return declared_; }
  const std::vector<Member>& members() const noexcept { return members_; }
  const std::vector<Method>& methods() const noexcept { return methods_; }
  ErrorHandlerFn error_handler() const noexcept { return on_error_; }

  // Lookups find this class's entry, else its parents'; names match without case. They go
  // through an index built on the first lookup (REQUIRES: the parents are complete by then),
  // because a column message reaches the error handler only after missing every entry.
  const Member* FindMember(std::string_view name) const noexcept;
  const Method* FindMethod(std::string_view name) const noexcept;
  // The same with the name's hash (NameHash) made once by a caller that looks in both.
  const Member* FindMember(std::string_view name, std::uint32_t hash) const noexcept;
  const Method* FindMethod(std::string_view name, std::uint32_t hash) const noexcept;
  static std::uint32_t NameHash(std::string_view name) noexcept;
  ErrorHandlerFn FindErrorHandler() const noexcept;
  bool DerivesFrom(std::string_view name) const noexcept;

  // Data members in the order of their declaration, own members after the parent's.
  std::vector<std::string> AllMemberNames() const;

  ClassDef& AddMember(std::string name, SlotFn slot);
  ClassDef& AddMethod(std::string name, MethodFn fn);
  ClassDef& SetErrorHandler(ErrorHandlerFn fn) noexcept {
    on_error_ = fn;
    return *this;
  }

 private:
  std::string name_;
  const ClassDef* parent_;
  bool declared_;
  std::vector<Member> members_;
  std::vector<Method> methods_;
  ErrorHandlerFn on_error_ = nullptr;

  // Open addressing over the names of this class and its parents, a class's own entry before
  // a parent's of the same name: slot = hash of the upper-cased name, entry = index + 1 into
  // the list (0 empty). Built on the first lookup, dropped by every Add.
  struct Index {
    std::vector<std::uint32_t> hashes;
    std::vector<std::uint32_t> entries;
    std::vector<const void*> list;  // Member* or Method*
  };
  // Whether the indexes are built. Threads look up the same table at once: the first builds
  // them under a lock, and every later lookup reads the flag alone (copied with the table while
  // the table is being made).
  struct BuiltFlag {
    std::atomic<bool> built{false};
    BuiltFlag() = default;
    BuiltFlag(const BuiltFlag& o) noexcept : built(o.built.load()) {}
    BuiltFlag& operator=(const BuiltFlag& o) noexcept {
      built.store(o.built.load());
      return *this;
    }
  };
  void BuildIndexes() const;
  // Builds the indexes unless another thread did; false when memory for them was short (the
  // lookups then walk the lists).
  bool BuildIndexesOnce() const noexcept;
  template <class Entry>
  const Entry* FindUnindexed(std::string_view name) const noexcept;
  mutable Index member_index_, method_index_;
  mutable BuiltFlag indexed_;
};

// The root class HBObject (messages CLASSNAME, ISKINDOF).
const ClassDef& HBObjectClass();

// Sends a message by name: reads a data member, assigns one ("_name" with one argument), runs a
// method, or hands it to the class's error handler. A message nobody answers, or one sent to a
// non-object (NIL included), raises the runtime's error and returns what the error block gave.
Value Send(const Value& target, std::string_view message, Args args = {});
template <class... A>
Value Send(const Value& target, std::string_view message, const A&... args) {
  const Value list[] = {Value(), Value(args)...};
  return Send(target, message, Args(list + 1, sizeof...(A)));
}
// Whether target answers message (member, assignment or method; error handlers not counted).
bool HasMessage(const Value& target, std::string_view message) noexcept;

// Raises the runtime's error for an unanswered message (BASE/1004, or 1005 for "_name").
Value NoMessageError(const Value& target, std::string_view message, Args args);

// ---- building class tables -------------------------------------------------------------------

TALVERN_INTERNAL_BEGIN
namespace internal {
template <class T>
struct MemberClass;
template <class C, class M>
struct MemberClass<M C::*> {
  using type = C;
};

// The parameter count of a method, whatever its qualifiers (const, noexcept).
template <class F>
struct MethodArity;
template <class C, class R, class... P>
struct MethodArity<R (C::*)(P...)> : std::integral_constant<std::size_t, sizeof...(P)> {};
template <class C, class R, class... P>
struct MethodArity<R (C::*)(P...) const> : std::integral_constant<std::size_t, sizeof...(P)> {};
template <class C, class R, class... P>
struct MethodArity<R (C::*)(P...) noexcept>
    : std::integral_constant<std::size_t, sizeof...(P)> {};
template <class C, class R, class... P>
struct MethodArity<R (C::*)(P...) const noexcept>
    : std::integral_constant<std::size_t, sizeof...(P)> {};

inline Value ToValue(Value v) { return v; }
template <class T>
  requires std::is_base_of_v<Object, T>
Value ToValue(const Ref<T>& r) {
  return Value(r);
}

template <auto M, class C, std::size_t... I>
Value CallMethod(C& self, Args args, std::index_sequence<I...>) {
  if constexpr (std::is_void_v<decltype((self.*M)(Arg(args, I)...))>) {
    (self.*M)(Arg(args, I)...);
    return Value();
  } else {
    return ToValue((self.*M)(Arg(args, I)...));
  }
}
}  // namespace internal
TALVERN_INTERNAL_END

// The slot function of a data member `Value C::*M`.
template <auto M>
Value& SlotOf(Object& self) {
  using C = typename internal::MemberClass<decltype(M)>::type;
  return static_cast<C&>(self).*M;
}

// The message function of a method `R C::*M(const Value&...)` (missing arguments are NIL; the
// result converts to a Value; void gives NIL), or `Value C::*M(Args)` taking all arguments.
// The method may be const and may be noexcept.
template <auto M>
Value MethodOf(Object& self, Args args) {
  using C = typename internal::MemberClass<decltype(M)>::type;
  C& object = static_cast<C&>(self);
  if constexpr (std::is_invocable_v<decltype(M), C&, Args>) {
    return internal::ToValue((object.*M)(args));
  } else {
    return internal::CallMethod<M>(object, args,
                                   std::make_index_sequence<internal::MethodArity<decltype(M)>::value>{});
  }
}

}  // namespace rt

TALVERN_PUBLIC_END
