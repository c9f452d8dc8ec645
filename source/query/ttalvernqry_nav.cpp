// TTalvernQry's reading side: the column plan, row movement, cell conversion and the row
// hashes, field access and description, and the three searches over the stored rows.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/core/hash.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/result_structure.h"
#include "source/bridge/search.h"
#include "source/bridge/stored_result.h"
#include "source/common/client_codes.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/common/settings.h"
#include "source/query/internal/cell_text.h"
#include "source/query/internal/column_number.h"
#include "source/query/internal/column_plan.h"
#include "source/query/internal/table_meta.h"
#include "source/query/ttalvernqry.h"

namespace talvern {

namespace {

// The row hash held in `hash`, made anew (case-insensitive) when the application replaced it
// with something else.
rt::HashData& RowHash(rt::Value& hash) {
  if (!hash.IsHash()) {
    hash = rt::NewHash();
    hash.hash()->set_case_match(false);
  }
  return *hash.hash();
}

bool IsTrue(const rt::Value& flag) noexcept { return flag.IsNil() || flag.AsBool(); }

}  // namespace

TTalvernQry::TTalvernQry() : plan_(std::make_unique<internal::ColumnPlan>()) {}
TTalvernQry::~TTalvernQry() = default;

// ---- the column plan --------------------------------------------------------------------------

TTalvernQry::Column* TTalvernQry::ColumnAt(const rt::Value& position) {
  plan_->Sync(aStructure);
  return plan_->At(internal::ColumnNumber(position));
}

rt::Value TTalvernQry::Verify(const Column& c, const rt::Value& value, bool pad) {
  return plan_->Verify(c, value, pad);
}

void TTalvernQry::StoreCell(Column& c, rt::Value value) {
  plan_->StoreCell(c, RowHash(hRow), RowHash(hOldRow), std::move(value));
}

void TTalvernQry::SetData(const rt::Value& uField, const rt::Value& uValue) {
  const rt::Value position = FieldToNum(uField);
  if (Column* c = ColumnAt(position)) StoreCell(*c, uValue);
}

// ---- movement ---------------------------------------------------------------------------------

StoredResult* TTalvernQry::Result() const noexcept {
  return hResult.IsNumeric() && hResult.AsInt() != 0 ? FindStoredResult(hResult) : nullptr;
}

// Where a movement ends (nRecNo never leaves 1..max(1, nRecCount), unlike an xBase table):
//   no rows:            row 1,        lBof .T., lEof .T.
//   1 <= target <= n:   the target,   lBof .F., lEof .F.
//   target > n:         row n,        lBof .F., lEof .T.
//   target < 1:         row 1,        lBof .T., lEof .F.
// A move is one seek through the result's row index, one fetch and one conversion per cell,
// written over the row hashes' entries in place.
std::int64_t TTalvernQry::GetRow(const rt::Value& nRow) {
  return MoveTo(nRow.IsNil() ? nRecNo.AsInt() : nRow.AsInt());
}

std::int64_t TTalvernQry::MoveTo(std::int64_t target, bool walk) {
  StoredResult* result = Result();
  if (result == nullptr) {
    nRecNo = 0;
    RaiseInternal(kErrNoResult);
    return 0;
  }
  const std::int64_t count = nRecCount.AsInt();
  std::int64_t row = target;
  bool bof = false, eof = false;
  if (count < 1) {
    row = 1;
    bof = eof = true;
  } else if (target > count) {
    row = count;
    eof = true;
  } else if (target < 1) {
    row = 1;
    bof = true;
  }
  nRecNo = static_cast<long long>(row);
  // Written only when they change: a walk leaves them alone for every row but the last.
  if (!lBof.IsLogical() || lBof.AsBool() != bof) lBof = bof;
  if (!lEof.IsLogical() || lEof.AsBool() != eof) lEof = eof;
  row_source_ = RowSource::kStored;  // row conditions read this row's cells as stored

  const bool fetched = result->FetchAt(static_cast<std::uint64_t>(row - 1));
  if (count > 0) {
    try {
      plan_->Sync(aStructure);
      rt::HashData& row_hash = RowHash(hRow);
      rt::HashData& old_hash = RowHash(hOldRow);
      plan_->LoadRow(*result, fetched, PadRight(), !walk, hRow, hOldRow, row_hash, old_hash);
    } catch (const std::bad_alloc&) {
      MoveFailed();
    }
  }
  return row;
}

std::int64_t TTalvernQry::Skip(const rt::Value& nRows) {
  const std::int64_t before = nRecNo.AsInt();
  const std::int64_t n = nRows.IsNil() ? 1 : nRows.AsInt();
  // Any target past either end lands on it, so a distance that overflows is clamped.
  std::int64_t target = 0;
  if (rt::AddOverflow(before, n, &target)) {
    target = n > 0 ? std::numeric_limits<std::int64_t>::max()
                   : std::numeric_limits<std::int64_t>::min();
  }
  // The walk makes no reference to the query unless a hook is there to see it; the one made
  // keeps the query alive through both hooks, whichever drops the application's last one.
  if (MoveTo(target, true) > 0 && n != 0 && (!bEof.IsNil() || !bBof.IsNil())) {
    const rt::Value self(rt::Ref<TTalvernQry>(this));
    if (Eof() && !bEof.IsNil()) rt::EVAL(bEof, self);
    if (Bof() && !bBof.IsNil()) rt::EVAL(bBof, self);
  }
  return nRecNo.AsInt() - before;
}

rt::Value TTalvernQry::FillArray(const rt::Value& bBlock, const rt::Value& aNames) {
  const rt::Value block = bBlock.IsNil() ? bOnFillArray : bBlock;
  std::vector<rt::Value> names;
  if (aNames.IsArray() && !aNames.items().empty()) {
    names = aNames.items();
  } else {
    for (const rt::Value& d : aStructure.items()) names.push_back(d.at(kColName));
  }
  std::vector<rt::Value> keys;
  keys.reserve(names.size());
  if (aNames.IsArray() && !aNames.items().empty()) {
    for (const rt::Value& name : names) {
      FieldPos(name);  // an unknown name raises 9012 before any row is read
      keys.push_back(name.IsString() ? rt::Value("_" + name.AsString()) : rt::Value());
    }
  } else {
    // Every column by position: two columns of one name each give their own value.
    for (std::size_t i = 1; i <= names.size(); ++i) keys.push_back(KeyOf(static_cast<std::int64_t>(i)));
  }

  rt::Value rows = rt::NewArray();
  std::int64_t count = 0;
  if (nRecCount.AsInt() > 0) {
    while (!Eof()) {
      std::vector<rt::Value> row;
      row.reserve(keys.size());
      const rt::HashData* h = hRow.IsHash() ? hRow.hash() : nullptr;
      for (const rt::Value& key : keys) {
        const rt::Value* v = h && key.IsString() ? h->Find(key) : nullptr;
        row.push_back(v ? *v : rt::Value());
      }
      rt::Value row_array(std::move(row));
      ++count;
      if (!block.IsNil()) rt::EVAL(block, row_array, static_cast<long long>(count));
      rows.mutable_items().push_back(row_array);
      Skip(1);
    }
  }
  return rows;
}

// ---- fields -----------------------------------------------------------------------------------

rt::Value TTalvernQry::VerifyValue(const rt::Value& nPos, const rt::Value& uValue) {
  const Column* c = ColumnAt(nPos);
  return c ? Verify(*c, uValue, PadRight()) : rt::Value();
}

// By name as FieldPos finds the column; the case-blind row hash finds its key, which
// T_LOWERCASE of a bare name spells in some letter case, at the column's slot.
const rt::Value* TTalvernQry::CurrentValueNamed(std::string_view name) {
  if (const rt::Value* v = plan_->ReadyNamed(name, aStructure, hRow)) return v;
  return internal::ColumnPlan::IsBareName(name) ? plan_->StoredNamed(name, aStructure, hRow)
                                                : nullptr;
}

// The walk's path: the plan describes the current aStructure and hRow is the hash the last row
// move wrote, in the layout its slots were bound in, so the column's entry is where the plan
// points, and it holds what a row move stored. A cell converted already (every cell of a row
// a walk landed on) is read without a call.
rt::Value TTalvernQry::FieldGet(const rt::Value& uField) {
  std::int64_t n = 0, count = 0;
  if (uField.IsIntInto(&n)) {
    if (nFCount.IsIntInto(&count) && n <= count)
      if (const rt::Value* v = plan_->Ready(n, aStructure, hRow)) return *v;
  } else if (uField.IsString()) {
    if (const rt::Value* v = plan_->ReadyNamed(uField.AsStringView(), aStructure, hRow))
      return *v;
  }
  return FieldGetChecked(uField);
}

rt::Value TTalvernQry::FieldGetNumber(std::int64_t n) {
  std::int64_t count = 0;
  if (nFCount.IsIntInto(&count) && n <= count)
    if (const rt::Value* v = plan_->Ready(n, aStructure, hRow)) return *v;
  return FieldGetChecked(rt::Value(static_cast<long long>(n)));
}

// The walk's path for a cell that waits for its conversion (a row a jump landed on).
const rt::Value* TTalvernQry::WaitingValue(const rt::Value& uField) {
  std::int64_t n = 0, count = 0;
  if (uField.IsIntInto(&n))
    return nFCount.IsIntInto(&count) && n <= count ? plan_->Stored(n, aStructure, hRow) : nullptr;
  return uField.IsString() ? CurrentValueNamed(uField.AsStringView()) : nullptr;
}

// A row move whose values could not be made: both row hashes are emptied (the row is neither
// the old one nor the new one, so nothing of it may be saved), and the server reports it.
[[gnu::cold]] void TTalvernQry::MoveFailed() {
  if (hRow.IsHash() && hOldRow.IsHash()) plan_->DropRow(*hRow.hash(), *hOldRow.hash());
  ReportOutOfMemory("TTalvernQry:GetRow");
}

// Every other FieldGet, out of line so that the walk's path stays small.
[[gnu::noinline]] rt::Value TTalvernQry::FieldGetChecked(const rt::Value& uField) {
  try {
    return FieldGetSlow(uField);
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory("TTalvernQry:FieldGet");
    return rt::Value();
  }
}

rt::Value TTalvernQry::FieldGetSlow(const rt::Value& uField) {
  if (const rt::Value* v = WaitingValue(uField)) return *v;
  if (uField.IsNumeric()) {
    // A column by number, whose key (that of FieldName(n)) the plan holds.
    const std::int64_t n = internal::ColumnNumber(uField);
    if (n >= 1 && n <= nFCount.AsInt()) {
      if (Column* c = ColumnAt(uField)) {
        const rt::Value* entry = hRow.IsHash() ? plan_->RowEntry(*c, *hRow.hash()) : nullptr;
        if (entry) {
          if (internal::ColumnPlan::InColumnForm(*c, *entry)) return *entry;
          return Verify(*c, *entry, PadRight());
        }
        RaiseInternal(kErrFieldNotInRow);
        return rt::Value();
      }
    }
    const rt::Value key = "_" + FieldName(uField).AsString();  // raises 9011
    const rt::Value* entry = hRow.IsHash() ? hRow.hash()->Find(key) : nullptr;
    const Column* c = ColumnAt(uField);
    if (entry == nullptr || c == nullptr) {
      RaiseInternal(kErrFieldNotInRow);
      return rt::Value();
    }
    return Verify(*c, *entry, PadRight());
  }
  const bool pad = PadRight();
  const rt::Value position = FieldToNum(uField);  // raises 9012 for an unknown name
  const rt::Value key =
      uField.IsString() ? rt::Value("_" + T_LOWERCASE(uField).AsString()) : rt::Value("_");
  const rt::Value* entry = hRow.IsHash() ? hRow.hash()->Find(key) : nullptr;
  const Column* c = ColumnAt(position);
  if (entry == nullptr || c == nullptr) {
    RaiseInternal(kErrFieldNotInRow);
    return rt::Value();
  }
  return Verify(*c, *entry, pad);
}

rt::Value TTalvernQry::FieldName(const rt::Value& nField) {
  const std::int64_t n = internal::ColumnNumber(nField);
  if (n > 0 && n <= nFCount.AsInt()) return aStructure.at(static_cast<std::size_t>(n)).at(kColName);
  RaiseInternal(kErrFieldNumber);
  return "";
}

std::int64_t TTalvernQry::FieldPos(const rt::Value& cField) {
  if (cField.IsString() && !cField.AsStringView().empty()) {
    const std::string name = rt::AsciiLower(cField.AsStringView());
    std::int64_t position = 0;
    for (const rt::Value& d : aStructure.items()) {
      ++position;
      if (d.at(kColName).AsStringView() == name) return position;
    }
  }
  // The description names the column asked for.
  RaiseInternal(kErrFieldName, cField.IsString() ? cField : rt::Value());
  return 0;
}

rt::Value TTalvernQry::FieldToNum(const rt::Value& uField) {
  if (uField.IsString()) {
    // A bare name the plan knows is where FieldPos would find it, without lowering a copy.
    if (internal::ColumnPlan::IsBareName(uField.AsStringView()) && plan_->Describes(aStructure))
      if (const Column* c = plan_->Named(uField.AsStringView()))
        return static_cast<long long>(c - plan_->begin() + 1);
    return static_cast<long long>(FieldPos(uField));
  }
  return uField;
}

rt::Value TTalvernQry::FieldLen(const rt::Value& uField) {
  const std::int64_t n = internal::ColumnNumber(FieldToNum(uField));
  if (n < 1 || n > static_cast<std::int64_t>(aStructure.items().size())) return 0;
  return aStructure.at(static_cast<std::size_t>(n)).at(kColLength);
}

rt::Value TTalvernQry::FieldDec(const rt::Value& uField) {
  const std::int64_t n = internal::ColumnNumber(FieldToNum(uField));
  if (n < 1 || n > static_cast<std::int64_t>(aStructure.items().size())) return 0;
  return aStructure.at(static_cast<std::size_t>(n)).at(kColDecimals);
}

rt::Value TTalvernQry::FieldType(const rt::Value& uField) {
  const std::int64_t n = internal::ColumnNumber(FieldToNum(uField));
  if (n < 1 || n > nFCount.AsInt()) return "U";
  return aStructure.at(static_cast<std::size_t>(n)).at(kColLetter);
}

rt::Value TTalvernQry::FieldMySqlType(const rt::Value& uField) {
  const std::int64_t n = internal::ColumnNumber(FieldToNum(uField));
  if (n < 1 || n > nFCount.AsInt()) return "U";
  return aStructure.at(static_cast<std::size_t>(n)).at(kColType);
}

// ---- searches ---------------------------------------------------------------------------------

namespace {

// The text a search compares with the raw cells: CLIPVALUE2SQL's bare SQL text of the value,
// with the NOT NULL rule for every letter but D, so that an empty value is its empty text ("",
// 0) and never the text NULL, which would equal a cell holding 'NULL'. nullopt for NIL, which
// equals no cell (as "= NULL" finds no row).
std::optional<rt::Value> SearchKey(const rt::Value& value, const rt::Value& letter) {
  if (value.IsNil()) return std::nullopt;
  const bool date = letter.AsStringView() == "D";
  return CLIPVALUE2SQL(value, letter, false, date ? rt::Value() : rt::Value(true));
}

}  // namespace

void TTalvernQry::PrepareSearch() {
  StoredResult* r = Result();
  if (r == nullptr || r->HasColumnRules()) return;
  const std::vector<ColumnOrigin> origins = ResultColumnOrigins(*r);
  std::vector<ColumnRule> rules(origins.size());
  for (std::size_t i = 0; i < origins.size(); ++i) {
    const ColumnOrigin& o = origins[i];
    if (o.table.empty() || o.database.empty()) continue;  // an expression: the field's rule
    const internal::TableMeta* meta = MetaOf(o.database, o.table);
    if (meta == nullptr) return;  // the connection went (reported): searched as the fields say
    const internal::TableMeta::Column* c = meta->Find(o.column);
    if (c == nullptr) continue;
    rules[i].collation = c->collation;
    // The table's type says ENUM; the field record's flag is not always sent.
    if (o.is_enum || c->type.rfind("enum(", 0) == 0) {
      rules[i].is_enum = true;
      rules[i].enum_values = internal::EnumValues(c->type);
    }
  }
  r->SetColumnRules(std::move(rules));
}

// Find and Locate: the caller's arrays become positions and the texts of the values (see
// SearchKey), the form the native search compares with the raw cells.
std::int64_t TTalvernQry::Search(bool halving, const rt::Value& aValues, const rt::Value& aFields,
                                 const rt::Value& nStart, const rt::Value& nEnd,
                                 const rt::Value& lRefresh) {
  if (nRecCount.AsInt() == 0 || !aFields.IsArray() || !aValues.IsArray()) return 0;
  // Indexes, not iterators: an error block run by FieldPos may change the caller's arrays.
  for (std::size_t i = 0; i < aFields.items().size(); ++i) {
    rt::Value position = FieldToNum(aFields.items()[i]);
    if (i < aFields.items().size()) aFields.mutable_items()[i] = std::move(position);
  }
  for (const rt::Value& f : aFields.items())
    if (ColumnAt(f) == nullptr) return 0;
  const std::size_t n = std::min(aFields.items().size(), aValues.items().size());
  for (std::size_t i = 0; i < n; ++i) {
    rt::Value& value = aValues.mutable_items()[i];
    std::optional<rt::Value> key = SearchKey(value, FieldType(aFields.items()[i]));
    if (!key) return 0;
    value = std::move(*key);
  }
  PrepareSearch();
  const std::int64_t found = (halving ? MYLOCATE(hResult, aFields, aValues, nStart, nEnd)
                                      : MYFIND(hResult, aFields, aValues, nStart, nEnd))
                                 .AsInt();
  if (found > 0 && IsTrue(lRefresh)) GetRow(static_cast<long long>(found));
  return found;
}

std::int64_t TTalvernQry::Find(const rt::Value& aValues, const rt::Value& aFields,
                               const rt::Value& nStart, const rt::Value& nEnd,
                               const rt::Value& lRefresh) {
  return Search(false, aValues, aFields, nStart, nEnd, lRefresh);
}

std::int64_t TTalvernQry::Locate(const rt::Value& aValues, const rt::Value& aFields,
                                 const rt::Value& nStart, const rt::Value& nEnd,
                                 const rt::Value& lRefresh) {
  return Search(true, aValues, aFields, nStart, nEnd, lRefresh);
}

std::int64_t TTalvernQry::Seek(const rt::Value& uValue, const rt::Value& uField,
                               const rt::Value& nStart, const rt::Value& nEnd,
                               const rt::Value& lSoft, const rt::Value& lRefresh) {
  if (nRecCount.AsInt() == 0) return 0;
  const rt::Value position = FieldToNum(uField);
  const Column* c = ColumnAt(position);
  if (c == nullptr) return 0;
  // FieldType(position), from the column found.
  const std::int64_t n = c - plan_->begin() + 1;
  const rt::Value letter = n > nFCount.AsInt()
                               ? rt::Value("U")
                               : aStructure.at(static_cast<std::size_t>(n)).at(kColLetter);
  rt::Value value = uValue;
  // A numeric column takes the number of a text (read without loss, so "12.50" stays 12.50).
  if (letter.AsStringView() == "N" && value.IsString())
    value = internal::ReadNumber(value.AsStringView(), internal::NumberForm::kExact);
  if (letter.AsStringView() == "D") return 0;  // dates cannot be sought
  const std::optional<rt::Value> key = SearchKey(value, letter);
  if (!key) return 0;
  PrepareSearch();
  const std::int64_t found = MYSEEK2(hResult, position, *key, nStart, nEnd, lSoft).AsInt();
  if (found > 0 && IsTrue(lRefresh)) GetRow(static_cast<long long>(found));
  return found;
}

}  // namespace talvern
