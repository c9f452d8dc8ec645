// TTalvernSrv: script files, statement batches in a transaction, the transaction messages, and
// the row counts and last values read back through short-lived queries.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/rtl/files.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/connection.h"
#include "source/bridge/utility.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/common/sql_text.h"
#include "source/query/ttalvernqry.h"
#include "source/server/internal/query_scope.h"
#include "source/server/ttalvernsrv.h"

namespace talvern {

namespace {

// The first column of the first row of a statement run through a query, or `none` when it
// gives no row: a failed statement (already reported) or a GROUP BY over no rows yields no
// value rather than reading a column that is not there.
rt::Value FirstValueOf(TTalvernSrv& srv, const rt::Value& statement, const rt::Value& none) {
  const rt::Ref<TTalvernQry> query = TTalvernQry::Create();
  const internal::EndOnExit end(*query);
  query->New(statement, rt::Value(rt::Ref<TTalvernSrv>(&srv)));
  if (query->LastRec() < 1) return none;
  return query->FieldGet(1);
}

}  // namespace

// ---- batches and scripts ----------------------------------------------------------------------

bool TTalvernSrv::MultiQuery(const rt::Value& aQuery, const rt::Value& lTransaction,
                             const rt::Value& on_batch) {
  const bool transaction = !lTransaction.IsLogical() || lTransaction.AsBool();
  if (!on_batch.IsNil()) bOnMultiQry = on_batch;
  // Anything but an array holds no statement: a text alone is not taken for a list of one.
  if (!aQuery.IsArray() || aQuery.items().empty()) {
    RaiseInternal(kErrEmptyStatementList);
    return false;
  }

  const rt::Value list = aQuery;  // keeps the caller's array alive while blocks run
  const auto total = static_cast<std::int64_t>(list.items().size()) - 1;
  rt::Value last_statement;
  bool completed = false;
  bool lost = false;
  // A conflict with another node's transaction (its number noted by SqlQuery, or the commit's)
  // is answered here: the server rolled the transaction back, so the batch runs again from its
  // first statement (nRetry) or stops and reports it under its own number, never going on in
  // autocommit.
  struct BatchFlags {
    TTalvernSrv& srv;
    bool was_transaction, was_conflict;
    BatchFlags(TTalvernSrv& s, bool transaction)
        : srv(s), was_transaction(s.batch_transaction_), was_conflict(s.batch_conflict_) {
      srv.batch_transaction_ = transaction;
    }
    ~BatchFlags() {
      srv.batch_transaction_ = was_transaction;
      srv.batch_conflict_ = was_conflict;
    }
  } flags(*this, transaction);
  for (std::int64_t attempt = 0;; ++attempt) {
    batch_conflict_ = false;
    lost = false;
    // A reconnect means the server rolled the transaction back: what follows would run outside
    // it, in autocommit, on the new connection.
    const std::uint64_t connection_at_start = reconnects_;
    auto transaction_lost = [&] {
      lost = transaction && reconnects_ != connection_at_start;
      return lost;
    };
    try {
      // The steps run with a breaking error block: the first runtime error abandons them.
      completed = rt::Sequence([&] {
        if (transaction) {
          last_statement = "BEGIN";
          if (!BeginTransaction() && transaction_lost()) return;
        }
        // The list is read by position each time: a callback may change it under the loop.
        for (std::size_t i = 0; i < list.items().size(); ++i) {
          last_statement = list.items()[i];
          rt::Value statement = rt::STRTRAN(last_statement, "\r\n", "");
          list.mutable_items()[i] = statement;
          if (rt::EMPTY(statement).AsBool()) continue;
          // Rows or further results left unread would put the connection out of step with the
          // next statement ("Commands out of sync"); reading them can report an error of its
          // own, such as a later statement of a multi-statement text.
          if (SqlQuery(statement) && DrainResults(hMysql) != 0) {
            batch_conflict_ = transaction && MYSQLGETERRNO(hMysql).AsInt() == kServerConflict;
            if (!batch_conflict_) CheckError();
          }
          if (batch_conflict_ || transaction_lost()) return;
          if (!bOnMultiQry.IsNil())
            rt::EVAL(bOnMultiQry, static_cast<long long>(i + 1), static_cast<long long>(total));
        }
        if (transaction) {
          // A failed commit lost the whole batch: CommitTransaction reports it (which may end
          // this sequence), and the batch answers as interrupted, also when bOnError returns;
          // a conflict it leaves to the batch.
          last_statement = "COMMIT";
          if (!CommitTransaction() && !batch_conflict_) lost = true;
        }
      });
    } catch (...) {
      // Not a runtime error (those end the sequence above): leave no transaction half done.
      (void)RollBack();
      throw;
    }
    if (completed && !lost && !batch_conflict_) return true;
    if (!completed || !batch_conflict_) break;
    if (attempt < Retries()) {
      (void)RollBack();
      TellRetry(attempt + 1, last_statement, total);
      continue;
    }
    // Reported before the rollback, which would clear the connection's error; rolled back
    // also when the report does not return.
    struct RollBackOnExit {
      TTalvernSrv& srv;
      ~RollBackOnExit() { (void)srv.RollBack(); }
    } roll_back{*this};
    batch_conflict_ = false;
    CheckError(rt::Value(), last_statement);
    return false;
  }

  // The rollback's own result is not looked at: a failure of it is the connection's error,
  // which CheckError reports instead of 9025.
  if (transaction) (void)RollBack();
  RaiseInternal(kErrBatchInterrupted, last_statement);
  return false;
}

rt::Value TTalvernSrv::ExecuteScript(const rt::Value& cFile, const rt::Value& on_batch) {
  if (rt::EMPTY(cFile).AsBool()) return rt::Value();
  if (!rt::FILE(cFile).AsBool()) {
    RaiseInternal(kErrFile);
    return false;
  }
  // CR LF pairs are removed from each piece by MultiQuery, not replaced: a statement that
  // goes on over a line end needs a blank there.
  rt::Value pieces = rt::HB_ATOKENS(T_READFILE(cFile), ";");
  // A script that did not run as a whole answers as a failure, not as a finished one.
  if (!MultiQuery(pieces, rt::Value(), on_batch)) return false;
  return rt::Value();
}

// ---- transactions -----------------------------------------------------------------------------

bool TTalvernSrv::BeginTransaction() {
  if (!SqlQuery("BEGIN")) return false;
  in_transaction_ = true;
  // BEGIN commits a transaction still open. What this one sends is kept for a retry (nRetry);
  // a batch keeps its statements itself.
  app_transaction_ = !batch_transaction_;
  app_recorded_ = app_transaction_ && Retries() > 0;
  app_statements_.clear();
  return true;
}

bool TTalvernSrv::CommitTransaction() {
  if (transaction_lost_) {
    RaiseInternal(kErrTransactionLost, "the transaction was lost");
    return false;
  }
  in_transaction_ = false;
  const bool retry = app_recorded_;
  app_transaction_ = app_recorded_ = false;
  struct Forget {
    std::vector<std::string>& statements;
    ~Forget() { statements.clear(); }
  } forget{app_statements_};
  if (MYSQLCOMMIT(hMysql).AsInt() == 0) return true;
  // Lost to another node's transaction: a batch runs again itself (MultiQuery); the
  // application's runs again here, up to nRetry times.
  if (MYSQLGETERRNO(hMysql).AsInt() == kServerConflict) {
    if (batch_transaction_) {
      batch_conflict_ = true;
      return false;
    }
    if (retry && Retries() > 0) {
      if (RunTransactionAgain(nullptr)) return true;
      // A retry that failed may have left its transaction half run: reported, then rolled
      // back, also when the report does not return.
      struct RollBackOnExit {
        const rt::Value& hMysql;
        ~RollBackOnExit() { (void)MYSQLROLLBACK(hMysql); }
      } roll_back{hMysql};
      CheckError();
      return false;
    }
  }
  // The server kept nothing of the transaction: that is no success to pass over.
  CheckError();
  return false;
}

rt::Value TTalvernSrv::RollBack() {
  in_transaction_ = false;
  transaction_lost_ = false;
  app_transaction_ = app_recorded_ = false;
  app_statements_.clear();
  return MYSQLROLLBACK(hMysql);
}

// ---- row counts and last values ---------------------------------------------------------------

rt::Value TTalvernSrv::GetRowsFromTable(const rt::Value& cTable) {
  return FirstValueOf(*this, "SELECT COUNT(*) FROM " + sql::Name(T_LOWERCASE(cTable).AsStringView()),
                      0);
}

rt::Value TTalvernSrv::GetRowsFromQry(const rt::Value& oQuery) {
  // The class test of the runtime (ISKINDOF): a class derived from TTalvernQry counts too,
  // so its parts are read by message.
  if (!oQuery.IsObject() || !oQuery.object()->IsKindOf("TTALVERNQRY")) {
    RaiseInternal(kErrNotAQuery);
    return 0;
  }
  // The ORDER BY and LIMIT parts and the rollup flag are left out: a LIMIT would cut the count.
  const rt::Value statement =
      BUILDQUERY(rt::ArrayOf("COUNT(*)"), rt::Send(oQuery, "aTables"), rt::Send(oQuery, "cWhere"),
                 rt::Send(oQuery, "cGroup"), rt::Send(oQuery, "cHaving"));
  return FirstValueOf(*this, statement, 0);
}

rt::Value TTalvernSrv::LastDownData(const rt::Value& cTable, const rt::Value& cColumn,
                                    const rt::Value& uDefault) {
  const rt::Value table = cTable.IsNil() ? rt::Value("") : cTable;
  const rt::Value column = cColumn.IsNil() ? rt::Value("") : cColumn;
  if (rt::EMPTY(table).AsBool() || rt::EMPTY(column).AsBool()) return uDefault;
  // The ORDER BY takes the column name as given; only the column list normalises it.
  const std::string statement = "SELECT " + sql::Name(T_LOWERCASE(column).AsStringView()) +
                                " FROM " + sql::Name(T_LOWERCASE(table).AsStringView()) +
                                " ORDER BY " + sql::Name(column.AsStringView()) + " DESC LIMIT 1";
  return FirstValueOf(*this, statement, uDefault);
}

// ---- module functions -------------------------------------------------------------------------

namespace {
rt::Value ServerOrDefault(const rt::Value& oServer) {
  return oServer.IsNil() ? GETSERVERDEFAULT() : oServer;
}
}  // namespace

rt::Value _EXECUTESCRIPT(const rt::Value& oServer, const rt::Value& cFile,
                         const rt::Value& bOnMultiQry) {
  rt::Send(ServerOrDefault(oServer), "ExecuteScript", cFile, bOnMultiQry);
  return rt::Value();
}

rt::Value _BEGINTRANSACTION(const rt::Value& oServer) {
  rt::Send(ServerOrDefault(oServer), "BeginTransaction");
  return rt::Value();
}

rt::Value _COMMITTRANSACTION(const rt::Value& oServer) {
  rt::Send(ServerOrDefault(oServer), "CommitTransaction");
  return rt::Value();
}

rt::Value _ROLLBACK(const rt::Value& oServer) {
  rt::Send(ServerOrDefault(oServer), "RollBack");
  return rt::Value();
}

}  // namespace talvern
