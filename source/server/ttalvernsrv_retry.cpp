// TTalvernSrv: conflicts between cluster nodes (1213: another node's transaction won, or the
// write set failed certification) answered by running the transaction again (nRetry).
#include <string>

#include "runtime/core/array.h"  // EVAL
#include "source/bridge/connection.h"
#include "source/common/errors.h"
#include "source/server/ttalvernsrv.h"

namespace talvern {

namespace {

bool IsConflict(const rt::Value& hMysql) {
  return MYSQLGETERRNO(hMysql).AsInt() == kServerConflict;
}

bool SendRaw(const rt::Value& hMysql, const std::string& statement) {
  return MYSQLQUERY(hMysql, statement, static_cast<long long>(statement.size())).AsInt() == 0;
}

}  // namespace

std::int64_t TTalvernSrv::Retries() const noexcept {
  return nRetry.IsNumeric() && nRetry.AsInt() > 0 ? nRetry.AsInt() : 0;
}

void TTalvernSrv::TellRetry(std::int64_t attempt, const rt::Value& statement,
                            std::int64_t batch_total) {
  if (batch_total >= 0 && !bOnMultiQry.IsNil())
    rt::EVAL(bOnMultiQry, 0LL, static_cast<long long>(batch_total),
             static_cast<long long>(attempt));
  if (!bOnError.IsNil()) {
    const std::string extra = "retry " + std::to_string(attempt) + " of " +
                              std::to_string(Retries()) + ": " + statement.AsString();
    rt::EVAL(bOnError, rt::Value(rt::Ref<TTalvernSrv>(this)),
             static_cast<long long>(kServerConflict), false, extra);
  }
}

bool TTalvernSrv::RetriedAfterConflict(const rt::Value& statement, bool alone) {
  if (!IsConflict(hMysql)) return false;
  if (batch_transaction_) {
    batch_conflict_ = true;
    return false;
  }
  if (app_transaction_) {
    if (app_recorded_ && Retries() > 0 && RunTransactionAgain(&statement)) return true;
    // The server rolled the transaction back, or a retry left it half run: nothing more runs
    // in it, and it is not committed, until the application's RollBack (9061).
    transaction_lost_ = true;
    return false;
  }
  // A transaction of the application's own SQL (START TRANSACTION, autocommit off) lost more
  // than this statement: that is not for the library to run again.
  if (!alone || Retries() == 0) return false;
  // In autocommit the statement was rolled back alone: sending it again cannot apply it twice.
  for (std::int64_t attempt = 1; attempt <= Retries(); ++attempt) {
    TellRetry(attempt, statement);
    if (SendRaw(hMysql, statement.AsString())) return true;
    if (!IsConflict(hMysql)) return false;
  }
  return false;
}

bool TTalvernSrv::RunTransactionAgain(const rt::Value* last) {
  const rt::Value told = last != nullptr ? *last : rt::Value("COMMIT");
  for (std::int64_t attempt = 1; attempt <= Retries(); ++attempt) {
    TellRetry(attempt, told);
    // The server has rolled the losing transaction back already; the rollback only makes sure.
    (void)MYSQLROLLBACK(hMysql);
    bool ran = SendRaw(hMysql, "BEGIN");
    for (std::size_t i = 0; ran && i < app_statements_.size(); ++i)
      ran = SendRaw(hMysql, app_statements_[i]) && DrainResults(hMysql) == 0;
    if (ran)
      ran = last != nullptr ? SendRaw(hMysql, last->AsString()) : MYSQLCOMMIT(hMysql).AsInt() == 0;
    if (ran) return true;
    if (!IsConflict(hMysql)) return false;
  }
  return false;
}

}  // namespace talvern
