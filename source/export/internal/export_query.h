// The export workers' access to a query: typed calls on a TTalvernQry, messages by name on any
// other object, so an application's own query class can be exported too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/hash.h"
#include "runtime/core/object.h"
#include "runtime/core/value.h"
#include "source/query/ttalvernqry.h"

namespace talvern::internal {

class ExportQuery {
 public:
  // REQUIRES: query outlives this view (the worker holds it for the length of Export).
  explicit ExportQuery(const rt::Value& query) : query_(query), typed_(AsQuery(query)) {}

  bool Eof() { return typed_ ? typed_->Eof() : rt::Send(query_, "Eof").AsBool(); }
  void Skip() {
    if (typed_)
      typed_->Skip();
    else
      rt::Send(query_, "Skip");
  }
  void GoTop() {
    if (typed_)
      typed_->GoTop();
    else
      rt::Send(query_, "GoTop");
  }
  rt::Value RecNo() { return typed_ ? rt::Value(typed_->RecNo()) : rt::Send(query_, "RecNo"); }
  rt::Value FieldGet(const rt::Value& name) {
    return typed_ ? typed_->FieldGet(name) : rt::Send(query_, "FieldGet", name);
  }
  std::int64_t FieldPos(const rt::Value& name) {
    return typed_ ? typed_->FieldPos(name) : rt::Send(query_, "FieldPos", name).AsInt();
  }
  rt::Value Member(std::string_view name) { return rt::Send(query_, name); }
  rt::Value Structure() { return typed_ ? typed_->aStructure : Member("aStructure"); }
  rt::Value Server() { return typed_ ? typed_->oServer : Member("oServer"); }
  // The current row's values (hRow), keyed by "_" and the lower-case column name.
  rt::Value Row() { return typed_ ? typed_->hRow : Member("hRow"); }
  // The server's text of the current row's cell (column from 0) while it holds the value
  // loaded; nullopt for another query class, whose values are all there is.
  std::optional<TTalvernQry::ServerCell> LoadedCell(std::size_t column) {
    return typed_ ? typed_->LoadedCell(column) : std::nullopt;
  }

 private:
  rt::Value query_;
  TTalvernQry* typed_;
};

// Descriptor element `n` of the column named `name` (case ignored) in aStructure, NIL when the
// query has no such column. Unlike FieldPos it reports nothing.
rt::Value DescriptorOf(const rt::Value& structure, std::string_view name, std::size_t n);

}  // namespace talvern::internal
