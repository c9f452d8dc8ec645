// The work areas: which table is open where, under which alias, and which area is selected.
// Every runtime call checks its arguments and the area, asks the table, and turns a failure
// into the runtime's error object in one of the reporters below.
#include "runtime/dbf/workareas.h"

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/dbf/internal/dbf_format.h"
#include "runtime/dbf/internal/dbf_table.h"
#include "runtime/rtl/strings.h"  // Utf8Cut: names are cut at a character

namespace rt {

namespace {

using dbf::DbfTable;
using dbf::Fault;
using dbf::FieldDesc;
using dbf::PutResult;
using dbf::Status;

// Generic codes of the table errors (error.ch).
constexpr int EG_BADALIAS = 17;
constexpr int EG_DUPALIAS = 18;
constexpr int EG_NOALIAS = 15;
constexpr int EG_CREATE = 20;
constexpr int EG_OPEN = 21;
constexpr int EG_READ = 23;
constexpr int EG_WRITE = 24;
constexpr int EG_CORRUPTION = 32;
constexpr int EG_DATATYPE = 33;
constexpr int EG_DATAWIDTH = 34;
constexpr int EG_NOTABLE = 35;
constexpr int EG_READONLY = 39;

// An area exists only together with an open table: DBUSEAREA stores it after the table has opened,
// and the close calls erase the whole entry. Code that finds an Area may therefore use its table
// without a null test. The alias is held in upper case, which Find relies on.
struct Area {
  std::unique_ptr<DbfTable> table;
  std::string alias;
};

// The selected number is kept apart from the map, so an area without a table can be selected. Such
// a number simply has no entry in open; do not add an empty Area for it, as USED, LowestFree and
// the table lookups take any entry as a table in use.
struct WorkAreas {
  std::map<int, Area> open;  // only areas with a table
  int selected = 1;

  // The pointer leads into a map node: it survives the opening and closing of other areas, but not
  // the erasing of this one.
  Area* Current() {
    auto it = open.find(selected);
    return it == open.end() ? nullptr : &it->second;
  }
  // Relies on the map walking its keys in ascending order: the first number that differs from the
  // running count is a gap. With areas 1, 2 and 4 open, n reaches 3, meets 4 and stops, so 3 is
  // returned; with none open the answer is 1.
  int LowestFree() const {
    int n = 1;
    for (const auto& [number, area] : open) {
      if (number != n) break;
      ++n;
    }
    return n;
  }
  // Answers 0 for an unknown alias, which cannot be mistaken for an area since these are numbered
  // from 1. Only the sought name is raised to upper case, as the stored ones already are. The
  // sizes are compared first because std::equal is given just one end and would otherwise run past
  // a shorter alias.
  int Find(std::string_view alias) const {
    for (const auto& [number, area] : open)
      if (area.alias.size() == alias.size() &&
          std::equal(alias.begin(), alias.end(), area.alias.begin(), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) == b;
          }))
        return number;
    return 0;
  }
};

// Each thread has its own work areas (as each has its own SELECT), closed when the thread
// ends; the first thread's at exit. Closing writes what is pending; the tables' destructors
// never throw.
WorkAreas& Areas() {
  thread_local WorkAreas areas;
  return areas;
}

// Works byte by byte. The cast to unsigned char is needed because toupper is undefined for
// negative values, which bytes above 127 would be where char is signed.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

[[gnu::cold]] Value CommandError(int gen_code, int sub_code, std::string_view description,
                                 std::string_view operation, Args args,
                                 std::string_view subsystem = "DBCMD") {
  return RuntimeError({gen_code, sub_code, description, operation, false, false, false, subsystem},
                      args);
}

// Raised by TableFor for calls that cannot go on without a table. The functions that only ask
// (RECCOUNT, FIELDGET, DBEOF and the like) go through OpenTable instead and answer a neutral
// value.
[[gnu::cold]] Value NoTable(std::string_view operation) {
  return CommandError(EG_NOTABLE, 2001, "Workarea not in use", operation, {});
}

// An error of the table's files: subsystem DBFNTX, with the file name and the system's code.
[[gnu::cold]] Value FileError(const Status& status, std::string_view operation,
                              const std::string& filename) {
  struct Kind {
    int gen_code, sub_code;
    const char* description;
  };
  // The starting value serves kWrite and kNone, which leave the switch without changing it.
  Kind k{EG_WRITE, 1011, "Write error"};
  switch (status.fault) {
    case Fault::kCreate:
      k = {EG_CREATE, 1004, "Create error"};
      break;
    case Fault::kOpen:
      k = {EG_OPEN, 1001, "Open error"};
      break;
    case Fault::kRead:
      k = {EG_READ, 1010, "Read error"};
      break;
    case Fault::kCorrupt:
      k = {EG_CORRUPTION, 1012, "Corruption detected"};
      break;
    case Fault::kReadOnly:
      k = {EG_READONLY, 1025, "Write not allowed"};
      break;
    case Fault::kWrite:
    case Fault::kNone:
      break;
  }
  // Built field by field because a file failure also carries the file name and the system's error
  // number, which CommandError has no parameters for.
  Ref<Error> e = ERRORNEW();
  e->severity = ES_ERROR;
  e->genCode = k.gen_code;
  e->subCode = k.sub_code;
  e->subSystem = "DBFNTX";
  e->description = k.description;
  e->operation = operation;
  e->filename = filename;
  e->osCode = status.os_error;
  e->canDefault = true;
  // What LaunchError gives back is passed on by DBUSEAREA, FIELDGET and FIELDPUT as their own
  // result; DBCREATE, the close calls and Moved drop it and return their usual value.
  return LaunchError(e);
}

// For faults in a field's type or width: they are raised like argument errors but under the table
// driver's subsystem, without a file name.
[[gnu::cold]] Value FieldError(int gen_code, int sub_code, std::string_view description,
                               std::string_view operation, Args args) {
  return CommandError(gen_code, sub_code, description, operation, args, "DBFNTX");
}

// The file name with ".<ext>" added when its last component has no extension.
std::string WithExtension(std::string_view name, std::string_view ext) {
  // A dot counts only after the last slash. In "data.v1/cust" the dot is at 4 and the slash at 7,
  // so the result is "data.v1/cust.dbf"; "cust.txt" is left as it is.
  const std::size_t slash = name.find_last_of('/');
  const std::size_t dot = name.find_last_of('.');
  std::string out(name);
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    out.append(".").append(ext);
  return out;
}
// Replaces the extension, where WithExtension only adds a lacking one: "a/cust.dbf" gives
// "a/cust.dbt". The same slash test keeps a dot in a directory name from cutting the path short.
std::string MemoPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  return path.substr(0, dot == std::string::npos || (slash != std::string::npos && dot < slash)
                            ? path.size()
                            : dot) +
         ".dbt";
}
// Supplies the default alias. Only the last extension goes, so "a/b.c.dbf" gives "b.c", and a name
// whose only dot is its first character is kept whole. Neither passes ValidAlias, so such files
// need an alias from the caller.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t dot = base.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}
// A letter or underscore first, then letters, digits and underscores. A table named "2024.dbf"
// therefore cannot be opened under its default alias.
bool ValidAlias(std::string_view alias) {
  if (alias.empty() || !(std::isalpha(static_cast<unsigned char>(alias[0])) || alias[0] == '_'))
    return false;
  for (char c : alias)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}
// NIL means the default driver. The answer is only yes or no: both accepted names lead to the same
// DbfTable code.
bool KnownDriver(const Value& driver) {
  if (driver.IsNil()) return true;
  const std::string name = Upper(driver.AsStringView());
  return driver.IsString() && (name == "DBFNTX" || name == "DBF");
}

// Tells DBCREATE which error to raise: kShape becomes argument error 1014, kType data type error
// 1020 and kWidth data width error 1021.
enum class RowFault { kNone, kShape, kType, kWidth };

// One structure row as a field; the caller reports what is wrong with it.
RowFault ReadRow(const Value& row, FieldDesc* f) {
  // The size test must come first, since the positions 1 to 4 are read right after it. Elements
  // beyond the fourth are ignored.
  if (!row.IsArray() || row.items().size() < 4) return RowFault::kShape;
  const Value& name = row.at(1);
  const Value& type = row.at(2);
  if (!name.IsString() || !type.IsString() || !row.at(3).IsNumeric() ||
      !(row.at(4).IsNumeric() || row.at(4).IsNil()))
    return RowFault::kShape;
  // Blanks around the name are dropped before it is measured, so they take none of its ten bytes;
  // a name of blanks alone is refused.
  std::string_view n = name.AsStringView();
  while (!n.empty() && n.front() == ' ') n.remove_prefix(1);
  while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
  if (n.empty()) return RowFault::kShape;
  // Ten bytes at most, never cut inside a character.
  f->name = Upper(n.substr(0, Utf8Cut(n, 10)));
  // Must precede the next statement, which reads the first character. Only that character counts,
  // in either case: "numeric" is taken as N.
  if (type.StringLength() == 0) return RowFault::kType;
  f->type = static_cast<char>(std::toupper(static_cast<unsigned char>(type.AsStringView()[0])));
  const std::int64_t length = row.at(3).AsInt();
  const std::int64_t decimals = row.at(4).AsInt();
  // Stays 0 for everything but N and F, so decimals given for another type are dropped and not
  // refused.
  f->decimals = 0;
  switch (f->type) {
    case 'C':
      if (length < 1 || length > 65535) return RowFault::kWidth;
      f->length = static_cast<int>(length);
      break;
    case 'N':
    case 'F':
      // A number needs room for its decimals, the point and one digit before it. The format
      // holds any decimals the width leaves room for (its length byte caps the width at 255).
      if (length < 1 || length > 255 || decimals < 0 || (decimals > 0 && decimals > length - 2))
        return RowFault::kWidth;
      f->length = static_cast<int>(length);
      f->decimals = static_cast<int>(decimals);
      break;
    case 'D':
      // D, L and M have fixed widths in the format, so the length in the row is ignored, whatever
      // it says.
      f->length = 8;
      break;
    case 'L':
      f->length = 1;
      break;
    case 'M':
      f->length = 10;
      break;
    default:
      return RowFault::kType;
  }
  return RowFault::kNone;
}

// The table of the selected area, or nullptr after reporting that none is open.
DbfTable* TableFor(std::string_view operation) {
  // The error is launched here, and control can come back when it has been handled. A caller that
  // gets nullptr must stop there and not report a second time.
  Area* area = Areas().Current();
  if (area == nullptr) {
    NoTable(operation);
    return nullptr;
  }
  return area->table.get();
}

// The quiet counterpart of TableFor: no table is an ordinary answer, not an error.
DbfTable* OpenTable() {
  Area* area = Areas().Current();
  return area == nullptr ? nullptr : area->table.get();
}

// 0-based field index of a 1-based position, or -1.
long FieldIndex(const DbfTable* table, const Value& pos) {
  // Accepting a null table lets callers hand over the result of OpenTable or TableFor untested: an
  // index of 0 or more then also proves that the table is there.
  if (table == nullptr || !pos.IsNumeric()) return -1;
  // The range is checked in 64 bits before narrowing. With 5 fields, position 5 gives 4, while 0
  // and 6 give -1.
  const std::int64_t n = pos.AsInt();
  return n >= 1 && n <= static_cast<std::int64_t>(table->fields().size()) ? static_cast<long>(n - 1)
                                                                          : -1;
}

// The file a failure of the table is about.
const std::string& FileOf(const DbfTable& table, const Status& s) {
  // The reference belongs to the table, so a caller about to erase the area has to copy the name
  // first.
  return s.in_memo ? table.memo_path() : table.path();
}

// Common ending of the calls that move or commit: a failure is reported against the right file,
// and the result is NIL either way.
Value Moved(const DbfTable& table, const Status& s, std::string_view operation) {
  if (!s) FileError(s, operation, FileOf(table, s));
  return Value();
}

}  // namespace

std::string DbfTablePath(std::string_view file) { return WithExtension(file, "dbf"); }
std::string DbfMemoPath(const std::string& table_path) { return MemoPath(table_path); }

// Everything about the arguments is settled before any table is closed or any file is touched, so
// a refused structure changes nothing.
Value DBCREATE(const Value& file, const Value& structure, const Value& driver) {
  const Value args[] = {file, structure, driver};
  if (!file.IsString() || file.StringLength() == 0 || !structure.IsArray() ||
      structure.items().empty())
    return CommandError(EG_ARG, 1014, "Argument error", "DBCREATE", args);
  if (!KnownDriver(driver)) return CommandError(EG_ARG, 1015, "Argument error", "DBCREATE", args);
  std::vector<FieldDesc> fields;
  for (const Value& row : structure.items()) {
    FieldDesc f;
    switch (ReadRow(row, &f)) {
      case RowFault::kNone:
        break;
      case RowFault::kShape:
        return CommandError(EG_ARG, 1014, "Argument error", "DBCREATE", args);
      case RowFault::kType:
        // Type and width faults pass the offending row as the error's only argument, so a handler
        // can tell which field was meant; a malformed row passes the whole call.
        return FieldError(EG_DATATYPE, 1020, "Data type error", "DBCREATE", Args(&row, 1));
      case RowFault::kWidth:
        return FieldError(EG_DATAWIDTH, 1021, "Data width error", "DBCREATE", Args(&row, 1));
    }
    fields.push_back(std::move(f));
  }
  // The header states its own length and the record's in 16 bits: a table past them could be
  // written but never read again.
  std::size_t record_length = 1;
  // The count starts at 1 for the deletion mark that precedes the fields in each record: a C of 10
  // and an N of 8 make 19 bytes. The 1 added to the header size below is for the byte that ends
  // the field list.
  for (const FieldDesc& f : fields) record_length += static_cast<std::size_t>(f.length);
  if (record_length > dbf::kMaxRecordLength ||
      dbf::kHeaderSize + dbf::kDescriptorSize * fields.size() + 1 > dbf::kMaxHeaderLength)
    return FieldError(EG_DATAWIDTH, 1021, "Data width error", "DBCREATE", args);
  const std::string path = WithExtension(file.AsStringView(), "dbf");
  // A table open on the file being replaced is closed first: its pending record and header
  // would otherwise land in the new file.
  WorkAreas& areas = Areas();
  // The iterator moves on by hand, because erasing invalidates the one that points at the erased
  // area; erase returns the next.
  for (auto it = areas.open.begin(); it != areas.open.end();) {
    if (!it->second.table->IsFile(path)) {
      ++it;
      continue;
    }
    // The order matters: close, copy the file name, erase, then report. The name lives inside the
    // table that erase destroys, and the area goes even when the close failed.
    const Status closed = it->second.table->Close();
    const std::string closed_file = FileOf(*it->second.table, closed);
    it = areas.open.erase(it);
    if (!closed) FileError(closed, "DBCREATE", closed_file);
  }
  const Status s = DbfTable::Create(path, MemoPath(path), fields);
  if (!s) FileError(s, "DBCREATE", s.in_memo ? MemoPath(path) : path);
  // Gives .F. when the creation failed and its error was handled by returning.
  return Value(static_cast<bool>(s));
}

Value DBUSEAREA(const Value& new_area, const Value& driver, const Value& file, const Value& alias,
                const Value& shared, const Value& read_only) {
  const Value args[] = {new_area, driver, file, alias, shared, read_only};
  if (!file.IsString() || file.StringLength() == 0 || !(alias.IsNil() || alias.IsString()))
    return CommandError(EG_ARG, 1005, "Argument error", "DBUSEAREA", args);
  if (!KnownDriver(driver)) return CommandError(EG_ARG, 1015, "Argument error", "DBUSEAREA", args);
  WorkAreas& areas = Areas();
  // The selection moves before the close, so with new_area .T. the table in the formerly selected
  // area stays open and DBCLOSEAREA finds nothing to do.
  if (new_area.AsBool()) areas.selected = areas.LowestFree();
  // Comes before the alias check so that a table can be reopened in its own area under the same
  // alias without counting as a duplicate. It also means that a refused alias or a failed open
  // leaves the selected area empty.
  DBCLOSEAREA();
  // The path is completed before the alias is derived from it. BaseName returns a temporary that
  // the view points into; Upper copies it within the same statement, so name owns its text.
  const std::string path = WithExtension(file.AsStringView(), "dbf");
  const std::string name =
      Upper(alias.IsString() && alias.StringLength() > 0 ? alias.AsStringView() : BaseName(path));
  if (!ValidAlias(name))
    return CommandError(EG_BADALIAS, 1010, "Illegal characters in alias", name, args);
  // Aliases are unique among the open areas, since Find stops at the first match and could never
  // reach a second one.
  if (areas.Find(name) != 0)
    return CommandError(EG_DUPALIAS, 1011, "Alias already in use", name, args);
  Status s;
  std::unique_ptr<DbfTable> table = DbfTable::Open(path, MemoPath(path), read_only.AsBool(), &s);
  if (!table) return FileError(s, "DBUSEAREA", s.in_memo ? MemoPath(path) : path);
  // Reached only with an opened table. This is the one place where an area comes into being.
  areas.open[areas.selected] = Area{std::move(table), name};
  return Value();
}

Value DBCLOSEAREA() {
  WorkAreas& areas = Areas();
  auto it = areas.open.find(areas.selected);
  if (it == areas.open.end()) return Value();
  // The area is removed even if the close fails, and the error is launched after that, so whoever
  // handles it already finds the area empty.
  const Status s = it->second.table->Close();
  const std::string file = FileOf(*it->second.table, s);
  areas.open.erase(it);
  if (!s) FileError(s, "DBCLOSEAREA", file);
  return Value();
}

Value DBCLOSEALL() {
  WorkAreas& areas = Areas();
  // A default Status means success. All tables are closed whatever happens, and only the first
  // failure is kept, with its file name copied before clear destroys the tables.
  Status first;
  std::string file;
  for (auto& [number, area] : areas.open)
    if (const Status s = area.table->Close(); !s && first) {
      first = s;
      file = FileOf(*area.table, s);
    }
  areas.open.clear();
  // Back to the state at start, before the error is launched.
  areas.selected = 1;
  if (!first) FileError(first, "DBCLOSEALL", file);
  return Value();
}

Value DBCOMMIT() {
  if (DbfTable* t = TableFor("DBCOMMIT")) Moved(*t, t->Commit(), "DBCOMMIT");
  return Value();
}

Value SELECT(const Value& area) {
  WorkAreas& areas = Areas();
  // Only answers and never changes the selection. SELECT(0) names the lowest free area without
  // taking it, 7 gives 7 whether or not a table is open there, and -1 or 70000 give 0. An empty
  // string falls through to the selected area.
  if (area.IsNumeric()) {
    const std::int64_t n = area.AsInt();
    return Value(n == 0 ? areas.LowestFree() : n > 0 && n < 65535 ? static_cast<int>(n) : 0);
  }
  if (area.IsString() && area.StringLength() > 0) return Value(areas.Find(area.AsStringView()));
  return Value(areas.selected);
}

Value DBSELECTAREA(const Value& area) {
  WorkAreas& areas = Areas();
  if (area.IsNumeric()) {
    const std::int64_t n = area.AsInt();
    if (n < 0 || n >= 65535) return ArgumentError(1009, "DBSELECTAREA", Args(&area, 1));
    // An area without a table may be selected; that is how a caller picks where DBUSEAREA will
    // open.
    areas.selected = n == 0 ? areas.LowestFree() : static_cast<int>(n);
  } else if (area.IsString()) {
    const int n = areas.Find(area.AsStringView());
    if (n == 0)
      return CommandError(EG_NOALIAS, 1002, "Alias does not exist", area.AsStringView(),
                          Args(&area, 1), "BASE");
    areas.selected = n;
  } else {
    return ArgumentError(1009, "DBSELECTAREA", Args(&area, 1));
  }
  return Value(areas.selected);
}

Value ALIAS(const Value& area) {
  WorkAreas& areas = Areas();
  // Anything but a number means the selected area, not just NIL.
  const std::int64_t n = area.IsNumeric() ? area.AsInt() : areas.selected;
  auto it = areas.open.find(static_cast<int>(n));
  return Value(it == areas.open.end() ? std::string() : it->second.alias);
}

Value USED() { return Value(OpenTable() != nullptr); }

Value RECCOUNT() {
  const DbfTable* t = OpenTable();
  return Value(static_cast<long long>(t ? t->RecCount() : 0));
}
Value LASTREC() { return RECCOUNT(); }

Value RECNO() {
  const DbfTable* t = OpenTable();
  return Value(static_cast<long long>(t ? t->RecNo() : 0));
}

Value DBGOTO(const Value& recno) {
  DbfTable* t = TableFor("DBGOTO");
  // The table is checked before the argument, so a bad argument with no table open raises 2001 and
  // not 1003.
  if (t == nullptr) return Value();
  if (!recno.IsNumeric())
    return CommandError(EG_ARG, 1003, "Argument error", "DBGOTO", Args(&recno, 1));
  return Moved(*t, t->GoTo(recno.AsInt()), "DBGOTO");
}

Value DBGOTOP() {
  DbfTable* t = TableFor("DBGOTOP");
  return t ? Moved(*t, t->GoTop(), "DBGOTOP") : Value();
}

Value DBGOBOTTOM() {
  DbfTable* t = TableFor("DBGOBOTTOM");
  return t ? Moved(*t, t->GoBottom(), "DBGOBOTTOM") : Value();
}

Value DBSKIP(const Value& count) {
  DbfTable* t = TableFor("DBSKIP");
  if (t == nullptr) return Value();
  // A count that is not numeric moves one record forward; an explicit 0 is handed to Skip as 0.
  return Moved(*t, t->Skip(count.IsNumeric() ? count.AsInt() : 1), "DBSKIP");
}

// With no table, both ends are reached at once.
Value DBEOF() {
  const DbfTable* t = OpenTable();
  return Value(t == nullptr || t->Eof());
}
Value DBBOF() {
  const DbfTable* t = OpenTable();
  return Value(t == nullptr || t->Bof());
}

Value DBAPPEND() {
  DbfTable* t = TableFor("DBAPPEND");
  return t ? Moved(*t, t->Append(), "DBAPPEND") : Value();
}

Value FIELDGET(const Value& pos) {
  DbfTable* t = OpenTable();
  // Having no table and having no such field give the same silent NIL. FIELDPUT differs in the
  // first case: it goes through TableFor and raises an error.
  const long i = FieldIndex(t, pos);
  if (i < 0) return Value();
  Value out;
  if (const Status s = t->Get(static_cast<std::size_t>(i), &out); !s)
    return FileError(s, "FIELDGET", FileOf(*t, s));
  return out;
}

Value FIELDPUT(const Value& pos, const Value& value) {
  DbfTable* t = TableFor("FIELDPUT");
  const long i = FieldIndex(t, pos);
  if (i < 0) return Value();
  // Put answers with its own result kinds, so each is turned into the matching error here. The
  // value comes back to the caller only for kDone.
  switch (t->Put(static_cast<std::size_t>(i), value)) {
    case PutResult::kDone:
      return value;
    case PutResult::kTypeMismatch: {
      const Value args[] = {pos, value};
      return FieldError(EG_DATATYPE, 1020, "Data type error", "FIELDPUT", args);
    }
    case PutResult::kWidth: {
      const Value args[] = {pos, value};
      return FieldError(EG_DATAWIDTH, 1021, "Data width error", "FIELDPUT", args);
    }
    case PutResult::kReadOnly:
      return FileError({Fault::kReadOnly, 0}, "FIELDPUT", t->path());
    case PutResult::kWriteFailed:
      // This failure is reported against the memo file, with the system's code that the table kept
      // in put_error.
      return FileError({Fault::kWrite, t->put_error(), true}, "FIELDPUT", t->memo_path());
  }
  return Value();
}

Value FIELDNAME(const Value& pos) {
  const DbfTable* t = OpenTable();
  const long i = FieldIndex(t, pos);
  return Value(i < 0 ? std::string() : t->fields()[static_cast<std::size_t>(i)].name);
}

Value FCOUNT() {
  const DbfTable* t = OpenTable();
  return Value(static_cast<long long>(t ? t->fields().size() : 0));
}

Value FIELDPOS(const Value& name) {
  const DbfTable* t = OpenTable();
  if (t == nullptr || !name.IsString()) return Value(0);
  // Trailing blanks are ignored and case does not matter, but the name is not cut: a field created
  // as "LONGFIELDNAME" is stored as "LONGFIELDN" and found only under that. The result is 1-based,
  // leaving 0 for not found.
  std::string_view n = name.AsStringView();
  while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
  const std::string wanted = Upper(n);
  for (std::size_t i = 0; i < t->fields().size(); ++i)
    if (t->fields()[i].name == wanted) return Value(static_cast<long long>(i + 1));
  return Value(0);
}

// The rows have the layout ReadRow takes, so the result can serve as the structure of a DBCREATE.
Value DBSTRUCT() {
  std::vector<Value> rows;
  if (const DbfTable* t = OpenTable())
    for (const FieldDesc& f : t->fields())
      rows.emplace_back(std::vector<Value>{Value(f.name), Value(std::string(1, f.type)),
                                           Value(f.length), Value(f.decimals)});
  return Value(std::move(rows));
}

void RegisterDbfFunctions() {
  // A function-local static is built once, on the first call, so calling this again registers
  // nothing twice.
  static const FunctionTable kTable({
      {"DBCREATE", Adapt<&DBCREATE>},
      {"DBUSEAREA", Adapt<&DBUSEAREA>},
      {"DBCLOSEAREA", Adapt<&DBCLOSEAREA>},
      {"DBCLOSEALL", Adapt<&DBCLOSEALL>},
      {"DBCOMMIT", Adapt<&DBCOMMIT>},
      {"SELECT", Adapt<&SELECT>},
      {"DBSELECTAREA", Adapt<&DBSELECTAREA>},
      {"ALIAS", Adapt<&ALIAS>},
      {"USED", Adapt<&USED>},
      {"RECCOUNT", Adapt<&RECCOUNT>},
      {"LASTREC", Adapt<&LASTREC>},
      {"RECNO", Adapt<&RECNO>},
      {"DBGOTO", Adapt<&DBGOTO>},
      {"DBGOTOP", Adapt<&DBGOTOP>},
      {"DBGOBOTTOM", Adapt<&DBGOBOTTOM>},
      {"DBSKIP", Adapt<&DBSKIP>},
      {"EOF", Adapt<&DBEOF>},
      {"BOF", Adapt<&DBBOF>},
      {"DBAPPEND", Adapt<&DBAPPEND>},
      {"FIELDGET", Adapt<&FIELDGET>},
      {"FIELDPUT", Adapt<&FIELDPUT>},
      {"FIELDNAME", Adapt<&FIELDNAME>},
      {"FCOUNT", Adapt<&FCOUNT>},
      {"FIELDPOS", Adapt<&FIELDPOS>},
      {"DBSTRUCT", Adapt<&DBSTRUCT>},
  });
}

}  // namespace rt
