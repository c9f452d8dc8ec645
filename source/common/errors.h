// The library's internal error codes (reported with subsystem "TTALVERN"). 9010, 9017 and 9023
// are not used.
#pragma once

#include "client_codes.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

enum InternalError : int {
  kErrNoDatabaseName = 9000,       // SelectDB: empty database name
  kErrStructureRow = 9001,         // CreateTable: a structure row has fewer than 6 elements
  kErrNotNullFlag = 9002,          // CreateTable: element 5 neither NIL nor logical
  kErrPrimaryKeyField = 9003,      // CreateTable: primary-key field not in the structure
  kErrUniqueKeyField = 9004,       // CreateTable: unique-key field not in the structure
  kErrAutoIncField = 9005,         // CreateTable: auto-increment field not in the structure
  kErrEmptyStatement = 9006,       // SqlQuery
  kErrEmptyLists = 9007,           // Insert, Update
  kErrEmptyTable = 9008,           // Insert, Update
  kErrListLengths = 9009,          // Insert, Update
  kErrFieldNumber = 9011,          // query FieldName
  kErrFieldName = 9012,            // query FieldPos
  kErrFieldNotInRow = 9013,        // query FieldGet
  kErrNoResult = 9014,             // query GetRow
  kErrBlankRowTables = 9015,       // query GetBlankRow
  kErrSaveTables = 9016,           // query Save
  kErrNoDatabase = 9018,           // Backup, GetAutoIncrement
  kErrNotAQuery = 9019,            // GetRowsFromQry
  kErrFile = 9020,                 // Backup, Restore, ExecuteScript
  kErrNoTables = 9021,             // Backup
  kErrDeleteTables = 9022,         // query Delete
  kErrEmptyStatementList = 9024,   // MultiQuery
  kErrBatchInterrupted = 9025,     // MultiQuery
  kErrFieldType = 9026,            // query FieldPut
  kErrExportFileName = 9027,       // export New
  kErrSpreadsheetApp = 9028,       // spreadsheet export New
  kErrSpreadsheetExport = 9029,    // spreadsheet export Export
  kErrHtmlExtension = 9030,        // HTML export New
  kErrWordApp = 9031,              // word-processor export New
  kErrWordExport = 9032,           // word-processor export Export
  kErrSqlExportTables = 9033,      // SQL export New
  kErrSqlExportErase = 9034,       // SQL export Export
  kErrNoServer = 9035,             // query New
  kErrUnknownHost = 9036,          // _SELECTHOST, _CLOSEHOSTS
  kErrBackupErase = 9037,          // Backup
  kErrBackupOpen = 9038,           // Backup
  // Beyond the documented table: CreateIndex refuses an index kind, column order or algorithm
  // number outside its table (the extra text names it) rather than send what the server
  // would take for something else or refuse as a syntax error.
  kErrIndexArgument = 9039,        // CreateIndex
  // Backup: the file took fewer bytes than written (a full disk); the run stops there rather
  // than return a cut file as a finished backup.
  kErrBackupWrite = 9045,          // Backup
  // Exports: the target file cannot be opened, written (a full disk) or closed; the extra text
  // names the file and the system's reason. The export stops there.
  kErrExportFile = 9046,           // text, SQL and HTML export Export
  // Exports: a value the target format cannot hold whole (a DBF memo holding the byte 0x1A,
  // which ends a DBT memo); the extra text names the column and the row. The export stops
  // there rather than cut the value, and the earlier file stays.
  kErrExportValue = 9047,          // DBF export Export
  // A statement for a server that has no connection (ended, or its start failed). The client
  // library's numbers for it (2006, 2013) would have the server reconnect.
  kErrNoConnection = 9040,         // SqlQuery
  // Save or Delete of a row that the loaded columns do not identify: the table's key is not
  // among them (the extra text names the missing columns). Nothing is sent.
  kErrRowNotIdentified = 9041,     // query Save, Delete
  // Save or Delete: the statement found no row of the loaded row's (another connection
  // changed its key or deleted it meanwhile, or, with lCheckChanged, changed a column being
  // saved). Nothing was written.
  kErrRowChanged = 9060,           // query Save, Delete
  // A transaction the application began was lost with its connection: every statement until
  // the application's RollBack (and CommitTransaction) is refused rather than run in
  // autocommit on the new connection.
  kErrTransactionLost = 9061,      // SqlQuery, CommitTransaction
  // Save: two changed columns of the row are one column of the table (SELECT a, a AS b, or
  // two columns of one name): the statement would name it twice. Nothing is sent.
  kErrColumnTwice = 9062,          // query Save
  // Restore: nothing in the file is a statement of the backup format (an empty, binary or
  // plain text file); nothing is run.
  kErrNotABackup = 9050,           // Restore
  // Restore: the file begins a table it never ends, or lists tables it never begins (a
  // cancelled backup, a copy broken off); nothing is run. The extra text names the table.
  kErrBackupIncomplete = 9051,     // Restore
  // Restore: a line of the file is longer than the server's max_allowed_packet (the extra
  // text gives its number); nothing is run. Backup never writes one (see 9053).
  kErrBackupLineTooLong = 9052,    // Restore
  // Backup: one row of a table does not fit in a statement of the server's
  // max_allowed_packet, so no restore could load it (the extra text names the table and the
  // row); the run stops and the earlier file stays.
  kErrBackupRowTooLarge = 9053,    // Backup
  // Backup with a consistent snapshot, asked while the connection is inside a transaction
  // (the snapshot's START TRANSACTION would commit it); nothing is written.
  kErrBackupInTransaction = 9054,  // Backup
  // The C++ layer (talvern::Connection, talvern::Row). A statement given another number of
  // arguments than it has ? placeholders; nothing is run.
  kErrParameterCount = 9070,       // Connection execute, query
  // A NULL cell read into a type that has no NULL (not a std::optional).
  kErrNullRead = 9071,             // Row get, text
  // A cell whose value the type asked cannot hold without loss ("abc" as an int, 300 as an
  // int8_t, a zero date as a time point).
  kErrCellType = 9072,             // Row get
};

// The database's "server has gone away", answered by a reconnect when lReConnect is .T.
inline constexpr int kServerGoneAway = kClientServerGoneAway;
// "Lost connection during query": what the client library reports instead of 2006 when the
// connection was dropped (KILL, a server restart) after the statement was written. Same answer.
inline constexpr int kServerLost = kClientServerLost;
// The server's "Deadlock found when trying to get lock" (ER_LOCK_DEADLOCK): a lock conflict, or
// on a Galera cluster a transaction that lost to another node's (certification failure, or
// aborted by a write set applied first). Its transaction has been rolled back.
inline constexpr int kServerConflict = 1213;

}  // namespace talvern

TALVERN_PUBLIC_END
