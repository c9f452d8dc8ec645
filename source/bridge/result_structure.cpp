// Column descriptors from the client library's field records.
#include "source/bridge/result_structure.h"

#include <mysql.h>

#include <cstring>
#include <vector>

#include "runtime/rtl/strings.h"  // Utf8Length, counting characters as the query layer does
#include "source/bridge/internal/args.h"
#include "source/bridge/internal/client.h"
#include "source/bridge/stored_result.h"

namespace talvern {

namespace client = internal::client;

char TypeLetter(int type, bool logical) noexcept {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_BIT:
      return logical ? 'L' : 'N';
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
    case MYSQL_TYPE_NEWDECIMAL:
      return 'N';
    case MYSQL_TYPE_TIMESTAMP:
      return 'T';
    case MYSQL_TYPE_DATE:
      return 'D';
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
      return 'C';
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      return 'M';
    default:  // NULL, NEWDATE, VARCHAR, ENUM, SET, TINY_BLOB, GEOMETRY and unknown numbers
      return 'U';
  }
}

namespace {

// Character set number of binary data: such columns keep their widths in bytes.
constexpr unsigned kBinaryCharset = 63;

// Widest value in characters of each text column, in one pass over the stored rows that also
// builds the result's row index. A cell of no more bytes than the widest so far cannot be
// wider, so only longer cells are counted.
struct WidestCount {
  std::vector<unsigned> columns;  // the columns counted
  std::vector<unsigned long>* widest;
};

void CountWidestInCharacters(StoredResult& r, const std::vector<bool>& is_text,
                             std::vector<unsigned long>* widest) {
  WidestCount count{{}, widest};
  for (unsigned i = 0; i < is_text.size(); ++i)
    if (is_text[i]) count.columns.push_back(i);
  r.VisitRows(
      [](void* context, char** row, const unsigned long* lengths) {
        const WidestCount& count = *static_cast<WidestCount*>(context);
        unsigned long* most = count.widest->data();
        for (const unsigned i : count.columns) {
          if (lengths[i] <= most[i] || !row[i]) continue;
          const unsigned long chars = rt::Utf8Length(std::string_view(row[i], lengths[i]));
          if (chars > most[i]) most[i] = chars;
        }
      },
      &count);
}

}  // namespace

bool IsBinaryData(const StoredResult& r, unsigned column) noexcept {
  const MYSQL_FIELD* f = client::FieldAt(r.native(), column);
  return f != nullptr && f->charsetnr == kBinaryCharset;
}

std::vector<ColumnOrigin> ResultColumnOrigins(const StoredResult& r) {
  std::vector<ColumnOrigin> origins(r.FieldCount());
  const auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
  for (unsigned i = 0; i < r.FieldCount(); ++i) {
    const MYSQL_FIELD* f = client::FieldAt(r.native(), i);
    if (f == nullptr) continue;
    origins[i] = {text(f->db), text(f->org_table), text(f->org_name),
                  (f->flags & ENUM_FLAG) != 0};
  }
  return origins;
}

rt::Value MYSQLRESULTSTRUCTURE(const rt::Value& hResult, const rt::Value& lKeepCase,
                               const rt::Value& lLogical) {
  std::vector<rt::Value> columns;
  StoredResult* r = FindStoredResult(hResult);
  if (!r) return rt::Value(std::move(columns));
  const bool keep_case = internal::LogicalArg(lKeepCase);
  const bool logical = internal::LogicalArg(lLogical);

  st_mysql_res* res = r->native();
  std::vector<const MYSQL_FIELD*> fields;
  client::FieldSeekFirst(res);
  while (const MYSQL_FIELD* f = client::FetchField(res)) fields.push_back(f);

  // Widths in characters of each column's own character set: a SET NAMES sent as a statement
  // changes the sets the server sends in, but not the one the client library was given
  // (CHAR(10) came out 7 wide after SET NAMES utf8 and 2 after SET NAMES latin1). Texts of a
  // multi-byte set are counted as UTF-8, the sets the library's connections use.
  std::vector<unsigned> char_bytes(fields.size());
  std::vector<bool> counted(fields.size());
  std::vector<unsigned long> widest(fields.size());
  bool any_counted = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const unsigned nr = fields[i]->charsetnr;
    const unsigned bytes = nr == kBinaryCharset ? 1 : client::CharsetMaxBytes(nr);
    char_bytes[i] = bytes != 0 ? bytes : r->bytes_per_char();
    counted[i] = char_bytes[i] > 1;
    any_counted = any_counted || counted[i];
    if (!counted[i]) widest[i] = fields[i]->max_length;
  }
  if (any_counted && r->RowCount() > 0) CountWidestInCharacters(*r, counted, &widest);

  columns.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const MYSQL_FIELD& f = *fields[i];
    const unsigned long length = f.length / char_bytes[i];
    const char letter[2] = {TypeLetter(f.type, logical), '\0'};
    const std::string_view table = f.table ? std::string_view(f.table) : std::string_view();
    columns.push_back(
        rt::ArrayOf(internal::AsciiLower(f.name ? std::string_view(f.name) : std::string_view()),
                    keep_case ? std::string(table) : internal::AsciiLower(table),
                    f.def ? std::string(f.def, f.def_length ? f.def_length : std::strlen(f.def))
                          : std::string(),
                    static_cast<int>(f.type), static_cast<unsigned long long>(length),
                    static_cast<unsigned long long>(widest[i]), f.flags, f.decimals, letter));
  }
  return rt::Value(std::move(columns));
}

}  // namespace talvern
