// TTalvernSrv: user accounts and their privileges (GRANT, REVOKE, DROP USER, RENAME USER) and
// the server's list of privilege names.
#include <source_location>
#include <string>
#include <string_view>

#include "runtime/core/array.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/connection.h"
#include "source/bridge/escape.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/common/sql_text.h"
#include "source/query/ttalvernqry.h"
#include "source/server/internal/query_scope.h"
#include "source/server/ttalvernsrv.h"

namespace talvern {

namespace {

// What bDebug sees in place of a password.
constexpr const char* kPasswordMask = "'********'";

bool Blank(const rt::Value& v) { return rt::EMPTY(v).AsBool(); }

// A privilege list as written into the statement: an array joined by SQLSTRINGFROMARRAY, any
// other value as given (text), "ALL PRIVILEGES" when NIL.
std::string PrivilegeText(const rt::Value& privileges) {
  if (privileges.IsNil()) return "ALL PRIVILEGES";
  if (privileges.IsArray()) return SQLSTRINGFROMARRAY(privileges).AsString();
  return privileges.IsString() ? privileges.AsString() : std::string();
}

std::string TextOr(const rt::Value& v, const rt::Value& fallback) {
  const rt::Value& use = v.IsNil() ? fallback : v;
  return use.IsString() ? use.AsString() : std::string();
}

// The database scope of a grant or a revoke: "*" for every database, else the name as an
// identifier in backticks, its letter case kept (so a grant on AudCaps reaches AudCaps on a
// case-sensitive server, and a name can never carry SQL of its own into the statement), with
// its wildcards escaped (a grant on aud_x must not reach audYx).
std::string DatabaseScope(const std::string& database) {
  if (database == "*") return "*.*";
  return sql::GrantDatabase(database) + ".*";
}

// 'user'@'host', both literals for this connection.
std::string Account(const std::string& user, const std::string& host, const sql::Dialect& d) {
  return sql::Text(user, d) + "@" + sql::Text(host, d);
}

// The server's message with the password literal masked. A syntax error quotes the statement
// from the fault on, cut after some 80 characters: the literal may be there whole, cut short, or
// not at all.
std::string MaskedMessage(std::string message, const std::string& literal) {
  static constexpr std::string_view kClause = "IDENTIFIED BY ";
  const std::size_t at = message.find(kClause);
  if (at == std::string::npos) return message;
  const std::size_t start = at + kClause.size();
  if (message.compare(start, literal.size(), literal) == 0)
    return message.replace(start, literal.size(), kPasswordMask);
  return message.substr(0, start) + kPasswordMask;
}

}  // namespace

bool TTalvernSrv::AddUser(const rt::Value& account_host, const rt::Value& cUserName,
                          const rt::Value& cUserPassword, const rt::Value& cDataBase,
                          const rt::Value& lCreateDB, const rt::Value& uPrivileges,
                          const rt::Value& cWith) {
  const std::string host = rt::ALLTRIM(TextOr(account_host, cHost)).AsString();
  const std::string user = rt::ALLTRIM(TextOr(cUserName, rt::Value(""))).AsString();
  const std::string database = rt::ALLTRIM(TextOr(cDataBase, rt::Value("*"))).AsString();
  if (host.empty() || user.empty() || database.empty()) return false;
  const std::string password = rt::ALLTRIM(TextOr(cUserPassword, rt::Value(""))).AsString();

  // With the creation asked for, the grant names the database DBCreate made (its name
  // normalised, as every database it makes).
  const bool create = lCreateDB.IsLogical() && lCreateDB.AsBool();
  // "*" is every database, none to make: quoted, it would make a database of that name.
  if (create && database != "*" && !DBExist(database)) DBCreate(database);
  const std::string scope = DatabaseScope(create ? T_LOWERCASE(database).AsString() : database);

  const sql::Dialect dialect = DialectOf(hMysql);
  const std::string head = "GRANT " + PrivilegeText(uPrivileges) + " ON " + scope + " TO " +
                           Account(user, host, dialect);
  std::string tail;
  if (cWith.IsString() && !Blank(cWith)) tail = " WITH " + cWith.AsString();
  if (password.empty()) return SqlQuery(head + tail);

  // The password goes to the server only: the debug hook sees the statement masked, and a
  // refusal is reported with the server's message masked (a syntax error quotes the statement
  // from the fault on, the password with it).
  const std::string literal = sql::Text(password, dialect);
  const std::string sql = head + " IDENTIFIED BY " + literal + tail;
  if (!bDebug.IsNil())
    rt::EVAL(bDebug, head + " IDENTIFIED BY " + kPasswordMask + tail, "TTALVERNSRV:ADDUSER",
             static_cast<int>(std::source_location::current().line()));
  if (MYSQLQUERY(hMysql, sql, rt::Value(static_cast<long long>(sql.size()))).AsInt() == 0)
    return true;
  const rt::Value number = MYSQLGETERRNO(hMysql);
  if (number.AsInt() == kServerGoneAway || number.AsInt() == kServerLost || number.AsInt() == 0) {
    CheckError();  // the connection's own message: no statement text in it
    return false;
  }
  const std::string message = MaskedMessage(MYSQLERROR(hMysql).AsString(), literal);
  // A statement that succeeds clears the connection's message, which would show the password
  // to whoever reads ErrorTxt; the masked one goes with the report.
  const std::string clear = "DO 0";
  MYSQLQUERY(hMysql, clear, rt::Value(static_cast<long long>(clear.size())));
  CheckError(number, message);
  return false;
}

bool TTalvernSrv::DropUser(const rt::Value& account_user) {
  return SqlQuery("DROP USER " + (account_user.IsString() ? account_user.AsString() : std::string()));
}

bool TTalvernSrv::RenameUser(const rt::Value& account_user, const rt::Value& account_host,
                             const rt::Value& cNewUser) {
  // The names keep their letter case, as AddUser writes them: an account made with capitals
  // can be renamed.
  const sql::Dialect dialect = DialectOf(hMysql);
  const auto literal = [&dialect](const rt::Value& v) {
    return sql::Value(v.IsString() ? v : rt::Value(""), "C", {}, dialect);
  };
  const std::string host = literal(account_host);
  return SqlQuery("RENAME USER " + literal(account_user) + "@" + host + " TO " + literal(cNewUser) + "@" +
                  host);
}

rt::Value TTalvernSrv::GetPrivileges(const rt::Value& nContext) {
  const std::int64_t filter = nContext.IsNil() ? 2 : nContext.IsNumeric() ? nContext.AsInt() : 0;
  rt::Value names = rt::NewArray();
  const rt::Ref<TTalvernQry> query = TTalvernQry::Create();
  const internal::EndOnExit end(*query);
  query->New("SHOW PRIVILEGES", rt::Value(rt::Ref<TTalvernSrv>(this)));
  const rt::Value oQuery(query);
  while (!query->Eof()) {
    const std::string context = rt::UPPER(rt::Send(oQuery, "Context")).AsString();
    const bool admitted = filter == 1   ? context.find("ADMIN") != std::string::npos
                          : filter == 2 ? context.find("SERVER") == std::string::npos
                          : filter == 3 ? context.find("TABLE") != std::string::npos
                                        : filter == 4;
    // Trimmed: with the pad-right setting the name comes padded to its column's width.
    if (admitted) names.mutable_items().push_back(rt::UPPER(rt::ALLTRIM(query->FieldGet(1))));
    query->Skip();
  }
  return names;
}

bool TTalvernSrv::RevokePrivileges(const rt::Value& account_host, const rt::Value& cUserName,
                                   const rt::Value& cDataBase, const rt::Value& uPrivileges) {
  const std::string host = rt::ALLTRIM(TextOr(account_host, cHost)).AsString();
  const std::string user = rt::ALLTRIM(TextOr(cUserName, rt::Value(""))).AsString();
  if (host.empty() || user.empty()) return false;
  // As AddUser writes it, so that a revoke names the database the grant named.
  const std::string database = rt::ALLTRIM(TextOr(cDataBase, rt::Value("*"))).AsString();
  return SqlQuery("REVOKE " + PrivilegeText(uPrivileges) + " ON " + DatabaseScope(database) +
                  " FROM " + Account(user, host, DialectOf(hMysql)));
}

}  // namespace talvern
