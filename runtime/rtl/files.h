// The runtime's low-level file functions (fileio.ch): FILE, FCREATE, FOPEN, FREAD, FWRITE,
// FSEEK, FCLOSE, FERASE, FRENAME and FERROR. Handles are numbers, -1 (F_ERROR) on failure.
// Entry point for the registry: RegisterFileFunctions().
#pragma once

#include <string>

#include "../core/value.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// FOPEN modes: one access mode, plus any share flag (accepted; POSIX has no share modes).
inline constexpr int FO_READ = 0;
inline constexpr int FO_WRITE = 1;
inline constexpr int FO_READWRITE = 2;
inline constexpr int FO_COMPAT = 0;
inline constexpr int FO_EXCLUSIVE = 16;
inline constexpr int FO_DENYWRITE = 32;
inline constexpr int FO_DENYREAD = 48;
inline constexpr int FO_DENYNONE = 64;
inline constexpr int FO_SHARED = 64;
// Extensions: create, truncate, fail when it exists.
inline constexpr int FO_CREAT = 0x100;
inline constexpr int FO_TRUNC = 0x200;
inline constexpr int FO_EXCL = 0x400;
// FCREATE attributes: only FC_READONLY has an effect here.
inline constexpr int FC_NORMAL = 0;
inline constexpr int FC_READONLY = 1;
inline constexpr int FC_HIDDEN = 2;
inline constexpr int FC_SYSTEM = 4;
// FSEEK origins.
inline constexpr int FS_SET = 0;
inline constexpr int FS_RELATIVE = 1;
inline constexpr int FS_END = 2;
inline constexpr int F_ERROR = -1;

// Every function below sets the code FERROR() reports: 0 on success, otherwise the DOS-style
// code of the failure (2 file not found, 3 path not found, 4 too many open files, 5 access
// denied, 6 invalid handle, 25 seek error, 29 write fault such as a full disk, 80 file exists).
// FILE() leaves it alone. Only handles these functions opened (and 0, 1, 2 for reading, writing
// and seeking) are accepted; any other number fails with 6.

// Whether the file exists (wildcards * and ? allowed). A non-string gives .F.
// (Named as the runtime names it; inside namespace rt it hides the C library's FILE type.)
Value FILE(const Value& name);
// Creates or truncates the file and opens it for reading and writing; the handle or -1.
// A non-string name gives -1 with FERROR 0.
Value FCREATE(const Value& name, const Value& attribute = {});
// Opens an existing file (mode NIL: FO_READ); the handle or -1. A non-string name raises
// BASE/2021 and returns the error block's result.
Value FOPEN(const Value& name, const Value& mode = {});
// The runtime's FREAD(h, @cBuffer, n) fills a variable passed by reference, which C++ values
// cannot do; this FREAD returns the bytes read instead (up to `bytes`; "" at end of file, on an
// error, or for non-numeric arguments). The registry's "FREAD" is this form.
Value FREAD(const Value& handle, const Value& bytes);
// Reads up to `bytes` bytes into *buffer (resized to what was read) and returns that count, as
// the runtime's FREAD does; 0 at end of file or on an error. buffer's capacity is reused.
long long FReadInto(const Value& handle, std::string* buffer, long long bytes);
// Writes the text, or its first `bytes` bytes when that is a smaller non-negative number, and
// returns the count written: less than asked when the disk fills (FERROR 29). 0 for a
// non-string text or non-numeric handle.
Value FWRITE(const Value& handle, const Value& text, const Value& bytes = {});
// Moves to offset from the origin (FS_SET, FS_RELATIVE, FS_END) and returns the new position;
// a failed move (FERROR 25 for a negative position) returns the current one, a bad handle 0.
Value FSEEK(const Value& handle, const Value& offset, const Value& origin = {});
// Closes the handle; .T. on success.
Value FCLOSE(const Value& handle);
// Deletes / renames a file: 0 on success, -1 on failure. Non-string names: -1 with FERROR 3.
Value FERASE(const Value& name);
Value FRENAME(const Value& from, const Value& to);
// The code of the last file operation (see above).
Value FERROR();

// Registers the functions above under their runtime names.
void RegisterFileFunctions();

}  // namespace rt

TALVERN_PUBLIC_END
