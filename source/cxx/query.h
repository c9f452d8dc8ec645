// talvern::Query: the owner of a TTalvernQry that ends it when it goes out of scope.
#pragma once

#include <string_view>

#include "../query/ttalvernqry.h"
#include "connection.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

/// Owns one query object of the xBase-style API (`TTalvernQry`: the whole result in memory,
/// GoTop/Skip/Seek, FieldGet/FieldPut, Save, paging, exports) and sends it `End()` when
/// destroyed, so its stored result is freed by scope. Move-only; `->` reaches the query.
///
///     talvern::Query people(db, "SELECT * FROM people ORDER BY id");
///     for (people->GoTop(); !people->Eof(); people->Skip()) ...
///     people->FieldPut("name", "Ann");
///     people->Save();
class Query {
 public:
  /// No query.
  Query() noexcept = default;
  /// Opens and loads `select` on the connection's server. Throws `talvern::Error` when the
  /// statement fails.
  Query(const Connection& connection, std::string_view select);
  /// Adopts a query object, which this owner ends.
  explicit Query(rt::Ref<TTalvernQry> query) noexcept : query_(std::move(query)) {}

  /// Takes the other's query; the other is left without one.
  Query(Query&& other) noexcept : query_(std::move(other.query_)) {}
  /// Ends this owner's query first, then takes the other's.
  Query& operator=(Query&& other) noexcept;
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  /// Sends the query End(); never throws.
  ~Query();

  /// The query object. REQUIRES: this owner has one.
  TTalvernQry* operator->() const noexcept { return query_.get(); }
  /// The query object. REQUIRES: this owner has one.
  TTalvernQry& operator*() const noexcept { return *query_; }
  /// The query object (null when this owner has none).
  const rt::Ref<TTalvernQry>& get() const noexcept { return query_; }
  /// Whether this owner has a query.
  explicit operator bool() const noexcept { return static_cast<bool>(query_); }
  /// Gives the query up without ending it: the caller ends it.
  rt::Ref<TTalvernQry> release() noexcept { return std::move(query_); }

 private:
  void End() noexcept;
  rt::Ref<TTalvernQry> query_;
};

}  // namespace talvern

TALVERN_PUBLIC_END
