// TTalvernRow: making a row object from a query, copying it back, and its column messages.
#include "source/query/ttalvernrow.h"

#include <string>

#include "runtime/core/hash.h"
#include "runtime/core/no_destructor.h"
#include "runtime/rtl/arrays.h"
#include "runtime/rtl/strings.h"

namespace talvern {

namespace {

// A copy of a row hash; anything else (an application may have assigned one) copies as an
// empty hash.
rt::Value CopyRow(const rt::Value& hash) {
  if (hash.IsHash()) return rt::DeepClone(hash);
  rt::Value empty = rt::NewHash();
  // With case matching off, keys added later are found by the lowercased names that OnError looks
  // up.
  empty.hash()->set_case_match(false);
  return empty;
}

}  // namespace

rt::Ref<TTalvernRow> TTalvernRow::Create() { return rt::MakeRef<TTalvernRow>(); }

// The pointer is borrowed: it stays usable only while something still holds the object.
TTalvernRow* AsRow(const rt::Value& v) noexcept {
  return v.IsObject() ? dynamic_cast<TTalvernRow*>(v.object()) : nullptr;
}

rt::Ref<TTalvernRow> TTalvernRow::New(const rt::Value& query) {
  oQuery = query;
  if (TTalvernQry* q = AsQuery(oQuery)) {
    nRecno = q->nRecNo;
    uRow = CopyRow(q->hRow);
    uOldRow = CopyRow(q->hOldRow);
    cells_ = q->CurrentRowCells();
  } else {
    // Any other object is asked by message for the same three values; cells_ is left as it was,
    // since no message supplies it.
    nRecno = rt::Send(oQuery, "nRecNo");
    uRow = CopyRow(rt::Send(oQuery, "hRow"));
    uOldRow = CopyRow(rt::Send(oQuery, "hOldRow"));
  }
  return rt::Ref<TTalvernRow>(this);
}

void TTalvernRow::SetData() {
  if (TTalvernQry* q = AsQuery(oQuery)) {
    q->hRow = CopyRow(uRow);
    q->hOldRow = CopyRow(uOldRow);
    q->AdoptRowCells(cells_);
    return;
  }
  // A leading underscore marks the assigning form of a message, the same convention OnError
  // decodes.
  rt::Send(oQuery, "_hRow", CopyRow(uRow));
  rt::Send(oQuery, "_hOldRow", CopyRow(uOldRow));
}

rt::Value TTalvernRow::OnError(std::string_view message, rt::Args args) {
  rt::Ref<TTalvernRow> keep(this);  // a forwarded message may drop the query's oRow
  const bool assign = message.size() > 1 && message[0] == '_';
  std::string name = rt::AsciiLower(assign ? message.substr(1) : message);
  const rt::Value& value = rt::Arg(args, 0);
  // Keys carry an underscore and the lowercased name, so "City" and "_City" both reach the entry
  // "_city".
  rt::Value* entry = uRow.IsHash() ? uRow.hash()->Find(rt::Value("_" + name)) : nullptr;
  if (entry != nullptr) {
    // The argument decides between reading and writing, so "_city" with NIL returns the cell
    // unchanged and no column can be set to NIL here.
    if (value.IsNil()) return *entry;
    const rt::Value stored = value.IsString() ? rt::ALLTRIM(value) : value;
    *entry = stored;
    return stored;
  }
  if (assign) {
    name.insert(0, 1, '_');
  } else {
    // The search restarts after each removal because one can form a new pair: "a(())" becomes
    // "a()", then "a".
    for (std::size_t at; (at = name.find("()")) != std::string::npos;) name.erase(at, 2);
  }
  return value.IsNil() ? rt::Send(oQuery, name) : rt::Send(oQuery, name, value);
}

const rt::ClassDef& TTalvernRow::GetClass() const noexcept {
  // Built on the first call and shared by all row objects; NoDestructor keeps it valid during
  // program exit.
  static const rt::NoDestructor<rt::ClassDef> def([] {
    rt::ClassDef d("TTalvernRow", &rt::HBObjectClass(), true);
    using R = TTalvernRow;
    d.AddMember("uRow", rt::SlotOf<&R::uRow>)
        .AddMember("uOldRow", rt::SlotOf<&R::uOldRow>)
        .AddMember("oQuery", rt::SlotOf<&R::oQuery>)
        .AddMember("nRecno", rt::SlotOf<&R::nRecno>);
    d.AddMethod("New", rt::MethodOf<&R::New>).AddMethod("SetData", rt::MethodOf<&R::SetData>);
    d.SetErrorHandler([](rt::Object& self, std::string_view message, rt::Args args) {
      return static_cast<R&>(self).OnError(message, args);
    });
    return d;
  }());
  return *def;
}

}  // namespace talvern
