// The class system: tables in declared order, Send by name, error handlers, unknown messages.
#include "runtime/core/object.h"

#include <gtest/gtest.h>

#include "runtime/core/error.h"
#include "runtime/core/no_destructor.h"

namespace rt {
namespace {

// Declares small classes on top of Object and drives them by message name through Send. Each
// GetClass builds its ClassDef once, on the first call, and then hands out the same table, which
// ties names to C++ members and methods. Send finds the entry in the receiver's table or an
// inherited one, whatever the case of the name. A message that matches nothing goes to the class's
// error handler if it has one, and otherwise raises an error that Caught hands back for
// inspection.
class Counter : public Object {
 public:
  const ClassDef& GetClass() const noexcept override {
    static const ClassDef* def = [] {
      auto* d = new ClassDef("TCounter", &HBObjectClass(), true);
      // The order of these calls matters for data members: AllMemberNames lists them as added,
      // nCount before cName.
      d->AddMember("nCount", SlotOf<&Counter::nCount>)
          .AddMember("cName", SlotOf<&Counter::cName>)
          .AddMethod("Add", MethodOf<&Counter::Add>)
          .AddMethod("Sum", MethodOf<&Counter::Sum>)
          .AddMethod("Self", MethodOf<&Counter::Self>);
      return d;
    }();
    return *def;
  }
  Value Add(const Value& n) {
    // A missing argument arrives as nil and counts as 1, so from 0 a bare ADD gives 1 and a
    // following add with 5 gives 6.
    nCount = Value(nCount.AsInt() + (n.IsNil() ? 1 : n.AsInt()));
    return nCount;
  }
  Value Sum(Args args) {
    std::int64_t s = 0;
    for (const Value& a : args) s += a.AsInt();
    return Value(s);
  }
  Ref<Counter> Self() { return Ref<Counter>(this); }

  Value nCount = 0;
  Value cName = "";
};

class Forwarder : public Counter {
 public:
  const ClassDef& GetClass() const noexcept override {
    static const ClassDef* def = [] {
      // The temporary Counter serves only to reach its table. The reference stays valid after the
      // temporary is gone because the table is static and is not deleted.
      auto* d = new ClassDef("TForwarder", &Counter().GetClass(), true);
      // The handler gets the message as it was sent, underscore included, so _nosuch with one
      // argument answers "_nosuch/1".
      d->SetErrorHandler([](Object&, std::string_view message, Args args) {
        return Value(std::string(message) + "/" + std::to_string(args.size()));
      });
      return d;
    }();
    return *def;
  }
};

// Methods may be const and noexcept, as the library's Eof/Bof/RecNo would be.
class Cursor : public Object {
 public:
  const ClassDef& GetClass() const noexcept override {
    static const NoDestructor<ClassDef> def([] {
      ClassDef d("TCursor", &HBObjectClass(), true);
      d.AddMethod("Eof", MethodOf<&Cursor::Eof>)
          .AddMethod("RecNo", MethodOf<&Cursor::RecNo>)
          .AddMethod("Skip", MethodOf<&Cursor::Skip>)
          .AddMethod("Reset", MethodOf<&Cursor::Reset>)
          .AddMethod("Count", MethodOf<&Cursor::Count>);
      return d;
    }());
    return *def;
  }
  bool Eof() const noexcept { return recno_ > 2; }
  long long RecNo() const { return recno_; }
  // A nil step moves by one. From record 1, a Skip of 2 gives 3, which is past the limit of 2 that
  // Eof tests.
  Value Skip(const Value& n) noexcept {
    recno_ += n.IsNil() ? 1 : n.AsInt();
    return Value(static_cast<long long>(recno_));
  }
  void Reset() noexcept { recno_ = 1; }
  Value Count(Args args) const { return Value(static_cast<long long>(args.size())); }

 private:
  std::int64_t recno_ = 1;
};

TEST(Classes, ConstAndNoexceptMethodsAnswerMessages) {
  Value c(MakeRef<Cursor>());
  EXPECT_FALSE(Send(c, "Eof").AsBool());
  EXPECT_EQ(Send(c, "Skip", 2).AsInt(), 3);
  EXPECT_TRUE(Send(c, "eof").AsBool());
  EXPECT_EQ(Send(c, "RecNo").AsInt(), 3);
  // Reset returns void, and its caller by message gets nil.
  EXPECT_TRUE(Send(c, "Reset").IsNil());
  EXPECT_EQ(Send(c, "RecNo").AsInt(), 1);
  EXPECT_EQ(Send(c, "Count", 1, 2, 3).AsInt(), 3);
}

Ref<Error> Caught(const std::function<void()>& body) {
  Value broken;
  EXPECT_FALSE(Sequence(body, &broken));
  auto* e = dynamic_cast<Error*>(broken.object());
  EXPECT_NE(e, nullptr);
  // The new Ref takes its hold while broken still has the object, so the error outlives this
  // function's locals.
  return Ref<Error>(e);
}

TEST(Send, MembersMethodsAndAssignmentByNameInAnyCase) {
  Value o(MakeRef<Counter>());
  EXPECT_EQ(Send(o, "ADD").AsInt(), 1);
  EXPECT_EQ(Send(o, "add", 5).AsInt(), 6);
  EXPECT_EQ(Send(o, "ncount").AsInt(), 6);
  // A leading underscore turns the name into an assignment to the member, and the assigned value
  // is the answer.
  EXPECT_EQ(Send(o, "_CNAME", "x").AsStringView(), "x");
  EXPECT_EQ(Send(o, "cName").AsStringView(), "x");
  EXPECT_EQ(Send(o, "Sum", 1, 2, 3).AsInt(), 6);
  EXPECT_TRUE(Send(o, "Self").Same(o));
  EXPECT_EQ(Send(o, "ClassName").AsStringView(), "TCOUNTER");
  EXPECT_TRUE(Send(o, "IsKindOf", "hbobject").AsBool());
  std::vector<std::string> names = o.object()->GetClass().AllMemberNames();
  EXPECT_EQ(names, (std::vector<std::string>{"nCount", "cName"}));
}

TEST(Send, ErrorHandlerTakesUnknownMessagesOfDerivedClass) {
  Value o(MakeRef<Forwarder>());
  EXPECT_EQ(Send(o, "nCount").AsInt(), 0);  // inherited member still answers
  EXPECT_EQ(Send(o, "_nosuch", 1).AsStringView(), "_nosuch/1");
  EXPECT_TRUE(Send(o, "IsKindOf", "TCounter").AsBool());
}

TEST(Send, UnknownMessagesOfDeclaredAndBuiltInClassesAndNil) {
  Value counter(MakeRef<Counter>());
  Ref<Error> e = Caught([&] { Send(counter, "foo", 1); });
  EXPECT_EQ(e->description.AsStringView(), "Message not found");
  EXPECT_EQ(e->operation.AsStringView(), "TCOUNTER:FOO");
  EXPECT_EQ(e->subCode.AsInt(), 1004);
  EXPECT_EQ(e->args.items().size(), 1u);

  // The underscore marks an assignment, which has its own code: 1005 here against 1004 for the
  // plain message above.
  e = Caught([&] { Send(counter, "_bar", 1); });
  EXPECT_EQ(e->operation.AsStringView(), "TCOUNTER:_BAR");
  EXPECT_EQ(e->subCode.AsInt(), 1005);

  // The built-in Error class reports differently from a declared one: another description, the
  // operation without class name or underscore, and two values in args instead of one.
  e = Caught([&] { Send(Value(ERRORNEW()), "_bar", 1); });
  EXPECT_EQ(e->description.AsStringView(), "No exported variable");
  EXPECT_EQ(e->operation.AsStringView(), "BAR");
  EXPECT_EQ(e->args.items().size(), 2u);

  e = Caught([&] { Send(Value(), "foo"); });
  EXPECT_EQ(e->genCode.AsInt(), EG_NOMETHOD);
  EXPECT_TRUE(e->args.at(1).IsNil());
  EXPECT_TRUE(e->canSubstitute.AsBool());
}

}  // namespace
}  // namespace rt
