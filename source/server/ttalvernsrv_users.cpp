// TTalvernSrv: user accounts and their privileges (GRANT, REVOKE, DROP USER, RENAME USER) and
// the server's list of privilege names.
#include <source_location>
#include <string>

#include "runtime/core/array.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/escape.h"
#include "source/query/ttalvernqry.h"
#include "source/server/conversion.h"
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

// 'user'@'host', both escaped for this connection (the escaping of VAL2ESCAPE would end the
// literal early under NO_BACKSLASH_ESCAPES).
std::string Account(const std::string& user, const std::string& host, const rt::Value& hMysql) {
  return "'" + MYSQLESCAPE(user, hMysql).AsString() + "'@'" + MYSQLESCAPE(host, hMysql).AsString() +
         "'";
}

// Restores bDebug however the statement ends (an error report may throw).
class DebugHookAside {
 public:
  explicit DebugHookAside(rt::Value& hook) : hook_(hook), saved_(hook) { hook_ = rt::Value(); }
  DebugHookAside(const DebugHookAside&) = delete;
  DebugHookAside& operator=(const DebugHookAside&) = delete;
  ~DebugHookAside() { hook_ = saved_; }
  const rt::Value& saved() const noexcept { return saved_; }

 private:
  rt::Value& hook_;
  rt::Value saved_;
};

}  // namespace

bool TTalvernSrv::AddUser(const rt::Value& cHost_, const rt::Value& cUserName,
                          const rt::Value& cUserPassword, const rt::Value& cDataBase,
                          const rt::Value& lCreateDB, const rt::Value& uPrivileges,
                          const rt::Value& cWith) {
  const std::string host = rt::ALLTRIM(TextOr(cHost_, cHost)).AsString();
  const std::string user = rt::ALLTRIM(TextOr(cUserName, rt::Value(""))).AsString();
  // Normalised like every database name, so that the grant lands on the database DBCreate made.
  const std::string database = T_LOWERCASE(TextOr(cDataBase, rt::Value("*"))).AsString();
  if (host.empty() || user.empty() || database.empty()) return false;
  const std::string password = rt::ALLTRIM(TextOr(cUserPassword, rt::Value(""))).AsString();

  if (lCreateDB.IsLogical() && lCreateDB.AsBool() && !DBExist(database)) DBCreate(database);

  const std::string head = "GRANT " + PrivilegeText(uPrivileges) + " ON " + database + ".* TO " +
                           Account(user, host, hMysql);
  std::string tail;
  if (cWith.IsString() && !Blank(cWith)) tail = " WITH " + cWith.AsString();
  if (password.empty()) return SqlQuery(head + tail);

  // The password goes to the server only: the debug hook sees it masked.
  const std::string identified =
      " IDENTIFIED BY '" + MYSQLESCAPE(password, hMysql).AsString() + "'";
  const DebugHookAside aside(bDebug);
  if (!aside.saved().IsNil())
    rt::EVAL(aside.saved(), head + " IDENTIFIED BY " + kPasswordMask + tail, "TTALVERNSRV:ADDUSER",
             static_cast<int>(std::source_location::current().line()));
  return SqlQuery(head + identified + tail);
}

bool TTalvernSrv::DropUser(const rt::Value& cUser_) {
  return SqlQuery("DROP USER " + (cUser_.IsString() ? cUser_.AsString() : std::string()));
}

bool TTalvernSrv::RenameUser(const rt::Value& cUser_, const rt::Value& cHost_,
                             const rt::Value& cNewUser) {
  const auto literal = [this](const rt::Value& v) {
    const rt::Value text = v.IsString() ? v : rt::Value("");
    return T_LOWERCASE(CLIPVALUE2SQL(MYSQLESCAPE(text, hMysql), "C")).AsString();
  };
  const std::string host = literal(cHost_);
  return SqlQuery("RENAME USER " + literal(cUser_) + "@" + host + " TO " + literal(cNewUser) + "@" +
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
    if (admitted) names.items().push_back(rt::UPPER(rt::ALLTRIM(query->FieldGet(1))));
    query->Skip();
  }
  return names;
}

bool TTalvernSrv::RevokePrivileges(const rt::Value& cHost_, const rt::Value& cUserName,
                                   const rt::Value& cDataBase, const rt::Value& uPrivileges) {
  const std::string host = rt::ALLTRIM(TextOr(cHost_, cHost)).AsString();
  const std::string user = rt::ALLTRIM(TextOr(cUserName, rt::Value(""))).AsString();
  if (host.empty() || user.empty()) return false;
  // Normalised as AddUser writes it, so that a revoke names the database the grant named.
  const std::string database = T_LOWERCASE(TextOr(cDataBase, rt::Value("*"))).AsString();
  return SqlQuery("REVOKE " + PrivilegeText(uPrivileges) + " ON " + database + ".* FROM " +
                  Account(user, host, hMysql));
}

}  // namespace talvern
