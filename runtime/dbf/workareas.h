// Work areas and the DBF table driver (DBFNTX): DBCREATE, DBUSEAREA, DBAPPEND, FIELDPUT and the
// functions that walk and read a table. Areas are numbered from 1; area 1 is selected at start.
// Failures go through the error road: subsystem "DBFNTX" for the table's files, "DBCMD" for a
// call that needs a table where none is open or gets unusable arguments.
// Entry point for the registry: RegisterDbfFunctions().
#pragma once

#include <string>
#include <string_view>

#include "../core/value.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Writes an empty table from {name, type letter, length, decimals} rows; a file of that name
// (".dbf" added when it has no extension) is replaced, and so is its ".dbt" memo file, through
// the safe file writer: a target that is not a regular file is refused, a replaced file keeps
// its mode, and a failure leaves the earlier files as they were. Types:
// C (1..65535 bytes), N and F (width 1..255, decimals up to width - 2), D, L, M. An N field keeps
// numbers with its decimals, as STR shows them; an F field keeps every double exactly (its
// shortest text, in exponent form when shorter). Names are cut to 10 bytes, never inside a
// character. A record past 65535 bytes, or more fields than a header can state (2046), is a
// data width error.
Value DBCREATE(const Value& file, const Value& structure, const Value& driver = {});
// The file names DBCREATE and DBUSEAREA use for a name: the table's (".dbf" added when the name
// has no extension) and its memo file's (the table's with ".dbt" for its extension).
std::string DbfTablePath(std::string_view file);
std::string DbfMemoPath(const std::string& table_path);
// Opens a table in the selected area (in the lowest free one when new_area is .T.), closing the
// table open there first. The alias defaults to the file's base name in upper case.
Value DBUSEAREA(const Value& new_area = {}, const Value& driver = {}, const Value& file = {},
                const Value& alias = {}, const Value& shared = {}, const Value& read_only = {});
Value DBCLOSEAREA();
Value DBCLOSEALL();
// Writes every pending record and memo, then the header's count, to the files. Until then (or
// the close) a reader of the files sees the table as of the last such point; see
// internal/dbf_table.h.
Value DBCOMMIT();
// SELECT(): the selected area; SELECT(alias or number): that area's number, 0 when unknown.
Value SELECT(const Value& area = {});
// Selects an area by number (0: the lowest free one) or alias; returns the area selected.
Value DBSELECTAREA(const Value& area);
// The alias of the given area (the selected one when NIL); "" when none is open there.
Value ALIAS(const Value& area = {});
Value USED();
Value RECCOUNT();
Value LASTREC();
Value RECNO();
Value DBGOTO(const Value& recno);
Value DBGOTOP();
Value DBGOBOTTOM();
Value DBSKIP(const Value& count = {});
Value DBEOF();  // registered as EOF (the C library owns that name as a macro)
Value DBBOF();  // registered as BOF
// A blank record appended and made current.
Value DBAPPEND();
// Field by position: NIL when out of range. A memo that cannot be read (a block past the memo
// file's end, a failed read) raises DBFNTX 1012 or 1010 with the memo file's name. Numbers read
// exactly up to 38 digits, wider ones as the nearest double. FIELDPUT returns the value stored
// (NIL when none); NIL leaves the field blank.
Value FIELDGET(const Value& pos);
Value FIELDPUT(const Value& pos, const Value& value);
Value FIELDNAME(const Value& pos);
Value FCOUNT();
Value FIELDPOS(const Value& name);
// {name, type, length, decimals} for each field; {} when no table is open.
Value DBSTRUCT();

// Registers the functions above under their runtime names.
void RegisterDbfFunctions();

}  // namespace rt

TALVERN_PUBLIC_END
