// TTalvernSrv: one connection to a remote or the embedded MariaDB server, its settings blocks,
// the query registry, and the one error road (CheckError) of the library.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "../../runtime/core/object.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

class TTalvernQry;

class TTalvernSrv : public rt::Object {
 public:
  // A fresh, unconnected and unregistered server object (the class function TTALVERNSRV).
  static rt::Ref<TTalvernSrv> Create();
  const rt::ClassDef& GetClass() const noexcept override;

  // ---- connection lifecycle ----
  // Connects over the client protocol and registers the server (as the default). A failed
  // connection is reported through CheckError; when the report returns, the object is still
  // registered, with lError .T. and hMysql 0. nPort NIL means 3306.
  // cHost may name several nodes of a cluster: "h1:3306,h2:3306" or an array of such texts (an
  // entry without a port takes nPort). The first node that answers and is ready (a Galera node
  // Synced with wsrep_ready ON, or a server without wsrep) is used; Node tells which. A single
  // host is connected to as given, without asking whether it is ready.
  rt::Ref<TTalvernSrv> New(const rt::Value& cHost = {}, const rt::Value& cUser = {},
                           const rt::Value& cPassword = {}, const rt::Value& nPort = {},
                           const rt::Value& nFlags = {}, const rt::Value& cDBName = {},
                           const rt::Value& bOnError = {}, const rt::Value& cNameHost = {});
  // Starts the embedded server (once per process) and connects to cDBName; registers as New.
  rt::Ref<TTalvernSrv> Embedded(const rt::Value& cDBName = {}, const rt::Value& aOptions = {},
                                const rt::Value& aGroups = {}, const rt::Value& bOnError = {},
                                const rt::Value& cNameHost = {});
  // A client connection with the stored parameters for NIL arguments; neither stored nor checked.
  // A host list is tried from its first node, as New does.
  rt::Value Connect(const rt::Value& cHost = {}, const rt::Value& cUser = {},
                    const rt::Value& cPassword = {}, const rt::Value& nPort = {},
                    const rt::Value& nFlags = {}, const rt::Value& cDBName = {});
  // C++ only (the documented members have no socket): the Unix socket New, Connect and
  // ReConnect use for the host "localhost"; empty for the client library's own.
  void SetSocket(std::string path) { socket_ = std::move(path); }
  // A new connection with the stored parameters; every registered query is refreshed on it.
  // With a host list, the node after the one that was lost is tried first, then the others in
  // turn, that one last.
  // A lost connection reported while the queries are refreshed is not answered by another
  // reconnect (the server may still be down) but reported.
  void ReConnect();
  // Closes the connection, ends the queries, leaves the host registry. A second End does nothing.
  // The queries are ended also when the server never connected (a failed start), and a query
  // made on an ended server is not registered: each registered query and its server refer to
  // each other, and only End breaks that, so nothing may be registered after it.
  void End();

  // ---- statements and errors ----
  // Runs one statement; .T. on success. An empty statement is internal error 9006 and is not
  // sent. bDebug, when set, gets (statement, caller's name, caller's line) first.
  bool SqlQuery(const rt::Value& cQuery,
                std::source_location caller = std::source_location::current());
  // SqlQuery, then what the statement returned (rows, further results) read and dropped.
  bool Execute(const rt::Value& cQuery);
  // The error road: reads the connection's error (when nError is NIL) and a pending internal
  // code, then reconnects (2006 with lReConnect), calls bOnError, or raises the runtime error.
  void CheckError(const rt::Value& nError = {}, const rt::Value& cExtra = {});
  rt::Value ErrorTxt();
  rt::Value ErrorNo();
  bool Ping();
  // "host:port" of the node the connection is on; "" with no connection, and for the embedded
  // server.
  rt::Value Node();
  // A new query made by TTalvernQry's New with cQuery and this server (loaded when cQuery is
  // not NIL).
  rt::Ref<TTalvernQry> Query(const rt::Value& cQuery = {});

  // ---- query registry ----
  rt::Value AddQuery(const rt::Value& oQuery);
  rt::Value GetQueryId();
  void CloseQuery(const rt::Value& nId);
  void CloseAllQuery();
  void SetNameServer(const rt::Value& cName);

  // ---- rows ----
  bool Insert(const rt::Value& cTable, const rt::Value& aColumns, const rt::Value& aValues);
  // A value that is an array assigns relative to the column's value: its first element is
  // added to a numeric column and concatenated to a text one. Either list may come wrapped once
  // more (CHECKARRAY), except that with one column the value list {{x}} is always the relative
  // assignment of x, never a wrapped {x}: a wrapped one-column relative value is {{{x}}}.
  bool Update(const rt::Value& cTable, const rt::Value& aColumns, const rt::Value& aValues,
              const rt::Value& cWhere = {});

  // ---- schema and catalogue (ttalvernsrv_schema.cpp) ----
  // Table, database, index, engine and key names are normalised by T_LOWERCASE unless said
  // otherwise; column names are written as given. Statements go through SqlQuery, which
  // reports a refusal; logical results are .T. when the statement ran.

  // CREATE TABLE from a table structure {name, letter, length, decimals, lNotNull, default}
  // (see the column table in ttalvernsrv_schema.cpp). lIfNotExist and lVerify default to .T.
  // Verification (with at least one row) refuses, before anything is sent: a row of fewer
  // than six elements or whose type is written with a length that is no number (9001), or
  // with an element 5 neither NIL nor logical (9002), both reported as database error numbers;
  // a primary key (9003), unique key (9004) or auto-increment column (9005) that names no
  // column. Without verification a row's missing elements count as NIL, but a row that is no
  // array or lacks a length its type needs is still refused with 9001. cExtra (normalised) follows the closing parenthesis directly; with
  // no rows the statement is the head, a blank and cExtra (a LIKE clause).
  bool CreateTable(const rt::Value& cTable = {}, const rt::Value& aStruct = {},
                   const rt::Value& cPrimaryKey = {}, const rt::Value& cUniqueKey = {},
                   const rt::Value& cAutoIncrement = {}, const rt::Value& cExtra = {},
                   const rt::Value& lIfNotExist = {}, const rt::Value& lVerify = {});
  // ALTER TABLE ... ADD an index of kind nKind (0 INDEX, 1 UNIQUE, 2 FULLTEXT, 3 SPATIAL,
  // 4 PRIMARY KEY) over aColumns (names, or {name, nOrder} with 1 ASC, 2 DESC), with the
  // algorithm nAlgorithm (0 none, 1 BTREE, 2 HASH, 3 RTREE) as "USING ...". RTREE makes a
  // plain or SPATIAL index a SPATIAL index, sent without a USING clause (the only form the
  // server takes); RTREE with another kind, or SPATIAL with BTREE or HASH, is refused. A number
  // outside these tables, or a column entry of another form, is refused with 9039 and nothing
  // is sent.
  bool CreateIndex(const rt::Value& cIndex = {}, const rt::Value& cTable = {},
                   const rt::Value& aColumns = {}, const rt::Value& nKind = {},
                   const rt::Value& nAlgorithm = {});
  // DROP INDEX cIndex (as given) ON the table; with lPrimary .T. the table's primary key,
  // whatever cIndex says.
  bool DeleteIndex(const rt::Value& cIndex = {}, const rt::Value& cTable = {},
                   const rt::Value& lPrimary = {});
  // CREATE DATABASE (IF NOT EXISTS unless lIfNotExist is .F.), with a character set and a
  // collation when they are not empty.
  bool DBCreate(const rt::Value& cDBName = {}, const rt::Value& lIfNotExist = {},
                const rt::Value& cCharSet = {}, const rt::Value& cCollation = {});
  // DROP DATABASE (IF EXISTS only with lIfExists .T.).
  bool DeleteDB(const rt::Value& cDBName = {}, const rt::Value& lIfExists = {});
  // DROP TABLE of one name or of an array of names (IF EXISTS only with lIfExists .T.).
  bool DeleteTables(const rt::Value& uTables = {}, const rt::Value& lIfExists = {});
  bool ChangeEngine(const rt::Value& cTable = {}, const rt::Value& cEngine = {});
  // ChangeEngine for every table ListTables gives (names as listed); a refusal is reported and
  // the next table is still changed. NIL.
  rt::Value ChangeEngineAll(const rt::Value& cEngine = {});
  // OPTIMIZE TABLE of cTable (lower-cased whatever the case setting, not trimmed) or, when it
  // is empty, of every table ListTables gives; the rows each one answers are read and dropped.
  // NIL.
  rt::Value Compact(const rt::Value& cTable = {});
  // SHOW CREATE TABLE's statement, trimmed, on one line, its identifiers between backticks as
  // the server writes them; "" when the server gives none (refusal reported).
  rt::Value CreateInfo(const rt::Value& cTable = {});
  // The column descriptors of a table (the name as given); an empty array, after CheckError,
  // when the columns cannot be read.
  rt::Value TableStructure(const rt::Value& cTable = {});
  // Whether a table of the current database / a database has exactly this name (letter case
  // aside). .F. for an empty name, without asking the server. The listing's wildcards are no
  // wildcards here: "a_b" does not find a table "axb".
  bool TableExist(const rt::Value& cTable = {});
  bool DBExist(const rt::Value& cDBName = {});
  // Names of the databases / the current database's tables matching cWild (SQL LIKE: % any
  // text, _ any one character; NIL lists all). A failed listing is reported; empty array.
  rt::Value ListDBs(const rt::Value& cWild = {});
  rt::Value ListTables(const rt::Value& cWild = {});
  // Makes the database (name as given) current and cDBName follow it: .T.; a refusal is
  // reported, cDBName becomes "", .F. An empty name (or one that is not text): 9000, .F.
  bool SelectDB(const rt::Value& cDBName = {});
  // A query on BUILDQUERY of the eight parts; the caller ends it.
  rt::Ref<TTalvernQry> SelectTable(const rt::Value& aColumns = {}, const rt::Value& aTables = {},
                                   const rt::Value& cWhere = {}, const rt::Value& cGroup = {},
                                   const rt::Value& cHaving = {}, const rt::Value& cOrder = {},
                                   const rt::Value& cLimit = {}, const rt::Value& lRollup = {});
  // The table's next auto-increment value (the name as given), read from information_schema
  // with that database selected meanwhile (and the previous one selected again on every path).
  // 0 for an empty name, for a table that does not exist or has no auto-increment column;
  // 0 after 9018 when no database is current (cDBName empty).
  rt::Value GetAutoIncrement(const rt::Value& cTable = {});
  // Whether the table's column of exactly this name is an auto-increment column; .F. when
  // there is no such column, and after CheckError when the columns cannot be read.
  bool IsAutoIncrement(const rt::Value& cColumn = {}, const rt::Value& cTable = {});
  // LAST_INSERT_ID() of the connection.
  rt::Value LastInsertID();

  // ---- scripts, batches, transactions and row counts (ttalvernsrv_script.cpp) ----
  // Runs a script file: its text split at every ";" (quotes and comments are not looked at),
  // run by MultiQuery in one transaction. NIL; .F. after 9020 when the file does not exist, and
  // .F. when MultiQuery answered .F. (the script did not run as a whole); an empty name does
  // nothing. bOnMultiQry as in MultiQuery.
  rt::Value ExecuteScript(const rt::Value& cFile = {}, const rt::Value& bOnMultiQry = {});
  // Runs aQuery's statements in order (inside BEGIN ... COMMIT unless lTransaction is .F.),
  // each with its CR LF pairs removed (written back into the caller's array); empty entries are
  // skipped. After each statement sent, bOnMultiQry (argument, else the member; stored there)
  // gets (position, entries - 1). A statement whose failure becomes a runtime error (no
  // bOnError) abandons the run: rollback, 9025 with that entry's text, .F. In a transaction, a
  // lost connection (reported, then reconnected) and a failed commit abandon it the same way
  // whatever bOnError does: the server has rolled back, and the rest would run outside the
  // transaction. An empty list: 9024, .F. Results a statement leaves (rows, further results) are read and dropped before the
  // next one. The error block in force before the call is back in force on every path.
  bool MultiQuery(const rt::Value& aQuery = {}, const rt::Value& lTransaction = {},
                  const rt::Value& bOnMultiQry = {});
  // SqlQuery with "BEGIN". The transaction is followed across reconnects: once its connection
  // was lost, every statement (SqlQuery) and CommitTransaction is refused with 9061 "the
  // transaction was lost" until RollBack, so nothing runs in autocommit on the new connection
  // as if the transaction were still open. The statements sent through SqlQuery until
  // CommitTransaction or RollBack are kept, so that a conflict can run them again (nRetry).
  bool BeginTransaction();
  // .T. when the connection's commit succeeded; a failed commit is reported (the connection's
  // error) and gives .F., as does a lost transaction (9061). A commit that lost to another
  // node's transaction (1213) runs the transaction again from its first statement up to nRetry
  // times before it is reported.
  bool CommitTransaction();
  // The client library's rollback result: 0 on success, non-zero otherwise (also for no
  // connection). Ends a transaction lost with its connection.
  rt::Value RollBack();
  // COUNT(*) of a table (the name normalised), through a query that is ended again.
  rt::Value GetRowsFromTable(const rt::Value& cTable = {});
  // COUNT(*) over a query's tables, WHERE, GROUP BY and HAVING parts (its ORDER BY and LIMIT
  // are not used; with GROUP BY the count of the first group). Not a query object: 9019, 0.
  rt::Value GetRowsFromQry(const rt::Value& oQuery = {});
  // cColumn's value in the row that sorts last by it, or uDefault when a name is empty or the
  // table has no rows.
  rt::Value LastDownData(const rt::Value& cTable = {}, const rt::Value& cColumn = {},
                         const rt::Value& uDefault = {});

  // ---- backup and restore (ttalvernsrv_backup.cpp, ttalvernsrv_restore.cpp) ----
  // Writes the tables (names, an array wrapped once unwrapped) of the current database to
  // cFile in the library's line format. Each table is read in one streamed pass and written in
  // batches of nStep rows (NIL or below 1: 500), one data line each; a batch whose line would
  // pass the server's max_allowed_packet goes on in another line. lDropCreate adds the CREATE
  // DATABASE, DROP TABLE (DROP VIEW) and creation lines; an existing file is replaced only
  // with lOverwrite, and only when it is a regular file. cHeader / cFooter (text) replace the
  // default header and trailer.
  // Names: a name stands for the table of exactly that name (trimmed), else of its normalised
  // name (T_LOWERCASE), else the one table whose name differs only in case; the caller's array
  // element, the markers and event 2 get the table's own name. Identifiers are written between
  // backticks. A view gets its creation line and no rows; views come after the tables, each
  // after the views it reads. With lDropCreate, a table's triggers follow its rows (as
  // EXECUTE IMMEDIATE of their statement in hex, which keeps their lines).
  // The file means the same to every session: after the table list it saves the restoring
  // session's settings and sets its own (SQL_MODE NO_AUTO_VALUE_ON_ZERO alone, the connection's
  // character set, time zone UTC, foreign-key and unique checks off); before the trailer it
  // gives them back. The run reads in that mode too (TIMESTAMPs in UTC), with net_write_timeout
  // raised so a slow callback keeps the connection, and restores the session afterwards.
  // Cells are written from the server's text: NULL as NULL, numbers as the server writes them,
  // text quoted and backslash-escaped, binary strings and blobs as escaped _binary strings (hex
  // where the character set could hide a backslash), BIT as a hex number; generated columns are
  // left out. So every value comes back exactly. A row that alone does not fit in the server's
  // max_allowed_packet is 9053 (table and row named); the earlier file stays.
  // lSnapshot .T.: every table is read in one transaction WITH CONSISTENT SNAPSHOT (InnoDB
  // tables as of one moment, as mariadb-dump --single-transaction); refused with 9054 inside a
  // transaction of the application's, which it would commit.
  // *lCancel (nullptr: never) is read during the run: set it (from the callback) to stop; the
  // file then ends where the run stopped. on_backup (NIL: the member; stored there) gets the
  // events 1, 2, 4, 3 and 0; while a table is read, the connection is busy with its rows, so
  // the callback must not send statements on this server.
  // The file is written beside cFile and takes its place when the run ends or is cancelled: a
  // failed run leaves the earlier file (or none) as it was.
  // Refusals: 9018 no database, 9020 the file exists, 9021 no tables, 9037 the target is no
  // regular file or the new file cannot take its place, 9038 the new file cannot be made, 9045
  // a short write; a statement of the run that fails (a missing table, a lost connection) is
  // reported with the server's number. .T. only when cancelled.
  bool Backup(const rt::Value& aTables = {}, const rt::Value& cFile = {},
              const rt::Value& lDropCreate = {}, const rt::Value& lOverwrite = {},
              const rt::Value& nStep = {}, const rt::Value& cHeader = {},
              const rt::Value& cFooter = {}, rt::Value* lCancel = nullptr,
              const rt::Value& on_backup = {}, const rt::Value& lSnapshot = {});
  // Runs the lines of cFile (read line by line, CR LF or LF) that hold a statement of the backup
  // format, each once, a final ";" removed: DROP TABLE, CREATE TABLE, LOCK TABLES, INSERT INTO
  // and UNLOCK TABLES anywhere in the line; a line beginning with CREATE (a view) or DROP VIEW,
  // EXECUTE IMMEDIATE (a trigger) or SET @TALVERN_ (the file's session lines: the session's own
  // settings are given back on every exit); nothing before the table list (the header);
  // a line beginning with CREATE DATABASE IF NOT EXISTS, after which its database (between
  // backticks, or the text after the last blank) is selected. A failing line is reported and
  // the run goes on, but answers .F.; a lost connection ends the run. Tables the file locked
  // are unlocked on every exit.
  // on_restore as in Backup (events 1, 3, 4, 0). Refused before anything runs: 9020 the file
  // does not exist, 9050 it lists no table or no line after the list is a statement of the
  // format (an empty, binary or text file, a mariadb-dump file), 9052 a line is longer than the
  // server's max_allowed_packet (never read whole into memory), 9051 it begins a table it never ends or lists tables it never begins (a cancelled or
  // cut backup). .T. when every line was looked at and ran; .F. when cancelled, refused or a
  // line failed.
  bool Restore(const rt::Value& cFile = {}, rt::Value* lCancel = nullptr,
               const rt::Value& on_restore = {});

  // ---- users and privileges (ttalvernsrv_users.cpp) ----
  // Host and user names and passwords are escaped for the connection and keep their letter
  // case; a database name is trimmed, keeps its case and is written as an identifier between
  // backticks ("*" stays *.*, every database), so it names a database and nothing else.
  // The privilege list (text as given, or an array joined by SQLSTRINGFROMARRAY) and the WITH
  // text are SQL of the caller's and are written as given: never pass outside input there.
  // A refusal is reported through SqlQuery.

  // GRANT uPrivileges (default ALL PRIVILEGES) ON cDataBase (default "*").* TO 'user'@'host'
  // (host default cHost), IDENTIFIED BY the password when there is one, WITH cWith when given;
  // with lCreateDB .T. the database is created first when it does not exist (by DBCreate, so
  // normalised) and the grant names that database. .F., with nothing
  // sent, when the host, the user or the database is empty. bDebug sees the password masked,
  // and so does the report of a refused grant (ErrorTxt is "" after it).
  bool AddUser(const rt::Value& cHost = {}, const rt::Value& cUserName = {},
               const rt::Value& cUserPassword = {}, const rt::Value& cDataBase = {},
               const rt::Value& lCreateDB = {}, const rt::Value& uPrivileges = {},
               const rt::Value& cWith = {});
  // DROP USER and the account text as the caller wrote it.
  bool DropUser(const rt::Value& cUser = {});
  // RENAME USER user@host TO newuser@host; each name trimmed, as an escaped literal with its
  // letter case kept (NULL when empty, which the server refuses).
  bool RenameUser(const rt::Value& cUser = {}, const rt::Value& cHost = {},
                  const rt::Value& cNewUser = {});
  // The upper-case names of SHOW PRIVILEGES whose context the filter admits: 1 ADMIN,
  // 2 (default) not SERVER, 3 TABLE, 4 all, anything else none.
  rt::Value GetPrivileges(const rt::Value& nContext = {});
  // REVOKE uPrivileges ON cDataBase.* FROM 'user'@'host'; .F., with nothing sent, when the host
  // or the user is empty.
  bool RevokePrivileges(const rt::Value& cHost = {}, const rt::Value& cUserName = {},
                        const rt::Value& cDataBase = {}, const rt::Value& uPrivileges = {});

  // Sets nInternalError and runs CheckError: how every library failure is reported.
  void RaiseInternal(int code, const rt::Value& cExtra = {});
  // Whether lError is .T.
  bool Failed() const noexcept { return lError.AsBool(); }

  // Instance data, in declared order.
  rt::Value bOnError;
  rt::Value bOnBackUp;
  rt::Value bOnRestore;
  rt::Value bOnMultiQry;
  rt::Value bDebug;
  rt::Value cDBName;
  rt::Value cPassword;
  rt::Value cHost;
  rt::Value cUser;
  rt::Value cNameHost;
  rt::Value cBuild = "22-Sep-10 9:27:25 PM";
  rt::Value hMysql;
  rt::Value lReConnect;
  rt::Value Cargo;
  rt::Value lError;
  rt::Value nFlags;
  rt::Value nInternalError;
  rt::Value nPort;
  rt::Value aQueries;
  // Beyond the documented members, both read whenever they are needed:
  // nRetry: how often a conflict (1213: another node's transaction won) is answered by running
  // the transaction again from its first statement: a MultiQuery or ExecuteScript batch, an
  // application transaction (BeginTransaction ... CommitTransaction), or a single statement in
  // autocommit (a Save). NIL or 0: never; an application transaction is retried only when
  // nRetry was set at its BeginTransaction. Each retry is told to bOnError (the conflict's number,
  // extra text "retry N of M: statement") and, in a batch, to bOnMultiQry (position 0, the
  // total, N). Statements are sent again as they were first sent: a transaction whose later
  // statements were computed from what it read earlier must not be retried so.
  rt::Value nRetry;
  // nSyncWait: when a number, "SET SESSION wsrep_sync_wait" to it on every connection this
  // object opens (New, ReConnect, a failover), so that reads see what other nodes committed.
  rt::Value nSyncWait;

 private:
  // Insert's and Update's checks after the empty lists: 9008 for an empty table name, 9009 for
  // lists of different lengths. Nothing is sent when they fail.
  bool TableAndListsFit(const rt::Value& cTable, std::size_t ncols, std::size_t nvals);
  // A connection to the nodes of cHost from the given one on; Node follows it.
  rt::Value OpenConnection(std::size_t first_node);
  rt::Value SocketValue() const;  // SetSocket's path, NIL when none
  // Whether a statement that failed with a conflict ran after all on a retry (ttalvernsrv_retry.cpp):
  // in an application transaction with the transaction again, else, when it was sent outside
  // any transaction (`alone`), again by itself. In a transactional batch nothing is retried
  // here: the conflict is noted for MultiQuery.
  bool RetriedAfterConflict(const rt::Value& statement, bool alone);
  // The application transaction run again up to nRetry times, ending with `last` (the failed
  // statement, its result left for the caller) or, when `last` is nullptr, the commit.
  bool RunTransactionAgain(const rt::Value* last);
  // bOnError and, in a batch, bOnMultiQry told of retry `attempt`.
  void TellRetry(std::int64_t attempt, const rt::Value& statement, std::int64_t batch_total = -1);
  std::int64_t Retries() const noexcept;
  // Steps shared by New and Embedded after the connection attempt.
  rt::Ref<TTalvernSrv> FinishStart(const rt::Value& name);
  void Register(const rt::Value& name);

  std::string socket_;         // SetSocket's path
  bool reconnecting_ = false;  // ReConnect is refreshing the queries
  // BeginTransaction ran and no commit or rollback since; lost: a reconnect came meanwhile.
  bool in_transaction_ = false;
  bool transaction_lost_ = false;
  bool ended_ = false;         // End ran: the registry takes no more queries
  std::uint64_t reconnects_ = 0;  // ReConnects so far: a batch tells from it that it lost its
                                  // transaction
  // The connection's error has been reported and no statement ran since: a code raised now
  // is not overruled by it.
  bool error_reported_ = false;
  // The node of the host list the connection is on, and its "host:port".
  std::size_t node_ = 0;
  std::string node_text_;
  // The application transaction begun by BeginTransaction, and what it sent, for a retry: kept
  // only when nRetry was set at its begin (a long transaction without it keeps nothing), so a
  // retry never runs a transaction that lacks its first statements.
  bool app_transaction_ = false;
  bool app_recorded_ = false;
  std::vector<std::string> app_statements_;
  // A MultiQuery runs in a transaction: it answers a conflict itself (batch_conflict_).
  bool batch_transaction_ = false;
  bool batch_conflict_ = false;
};

// Class data of TTalvernSrv, shared by every server object of the calling thread.
rt::Value& ServerQueryIdCounter();   // nQueryId
rt::Value& ServerNameCounter();      // nServerId

// ---- module functions of the server module ----
rt::Value SETSERVERDEFAULT(const rt::Value& oServer);
rt::Value GETSERVERDEFAULT();
rt::Value GETSERVERFROMNAME(const rt::Value& cName);
rt::Value _SELECTHOST(const rt::Value& uHost);
rt::Value _CLOSEHOSTS(const rt::Value& uHost);
// Builds the error object (subsystem TTALVERN or MYSQL) and hands it to the error block.
// A database error's description is oServer's ErrorTxt.
rt::Value TALVERN_DEFERROR(const rt::Value& oServer, const rt::Value& nError,
                           const rt::Value& lInternal, const rt::Value& cExtra);
rt::Value _INSERTMYSQL(const rt::Value& oServer, const rt::Value& cTable,
                       const rt::Value& aColumns, const rt::Value& aValues);
rt::Value _UPDATEMYSQL(const rt::Value& oServer, const rt::Value& cTable,
                       const rt::Value& aColumns, const rt::Value& aValues,
                       const rt::Value& cWhere);
// SelectTable on oServer (NIL: the default server) with the column and table arrays unwrapped
// by CHECKARRAY; the query it returns.
rt::Value _SELECTTABLE(const rt::Value& oServer, const rt::Value& aColumns = {},
                       const rt::Value& aTables = {}, const rt::Value& cWhere = {},
                       const rt::Value& cGroup = {}, const rt::Value& cHaving = {},
                       const rt::Value& cOrder = {}, const rt::Value& cLimit = {},
                       const rt::Value& lRollup = {});
// ExecuteScript, BeginTransaction, CommitTransaction and RollBack on oServer (NIL: the default
// server); NIL.
rt::Value _EXECUTESCRIPT(const rt::Value& oServer, const rt::Value& cFile,
                         const rt::Value& bOnMultiQry);
rt::Value _BEGINTRANSACTION(const rt::Value& oServer);
rt::Value _COMMITTRANSACTION(const rt::Value& oServer);
rt::Value _ROLLBACK(const rt::Value& oServer);

// Backup and Restore on oServer (NIL: the default server), the cancel flag passed on; NIL.
rt::Value _BACKUPMYSQL(const rt::Value& oServer, const rt::Value& aTables = {},
                       const rt::Value& cFile = {}, const rt::Value& lDropCreate = {},
                       const rt::Value& lOverwrite = {}, const rt::Value& nStep = {},
                       const rt::Value& cHeader = {}, const rt::Value& cFooter = {},
                       rt::Value* lCancel = nullptr, const rt::Value& bOnBackUp = {});
rt::Value _RESTOREMYSQL(const rt::Value& oServer, const rt::Value& cFile = {},
                        rt::Value* lCancel = nullptr, const rt::Value& bOnRestore = {});
// The message and registry forms of the two: a caller by name lends no variable, so its
// cancel flag counts as passed (ttalvernsrv_backup.cpp).
rt::Value BackupMessage(rt::Object& self, rt::Args args);
rt::Value RestoreMessage(rt::Object& self, rt::Args args);
rt::Value BackupFunction(rt::Args args);
rt::Value RestoreFunction(rt::Args args);

// TALVERN_DEFERROR with the database error's text given: CheckError reads it before a
// reconnect replaces the connection, and from handle 0 after a failed start.
rt::Value ReportError(const rt::Value& nError, bool internal, const rt::Value& cExtra,
                      std::string_view connection_text);

// The server of a value: the object itself, or NIL for anything that is not a TTalvernSrv.
TTalvernSrv* AsServer(const rt::Value& v) noexcept;

// Registers TTALVERNSRV and the module functions in the runtime's function registry.
void RegisterServerFunctions();

}  // namespace talvern

TALVERN_PUBLIC_END
