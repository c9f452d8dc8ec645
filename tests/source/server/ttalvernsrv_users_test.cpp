// Users and privileges against both servers: the statements sent (through bDebug) and what the
// server made of them (SHOW GRANTS, mysql.user, logging in with the new account).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/server/ttalvernsrv.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {
namespace {

// Every test here runs once per server kind and calls the account methods of srv_ directly. A
// typical one reserves a name with User(), installs the recording hook with Trace(), makes the
// call and compares the recorded text on both servers; only where KeepsAccounts() holds does it go
// on to ask the server about the account. Errors collect in log_ until TakeErrors() empties it, so
// a check sees just those since the last emptying. The names in made_ are what TearDown drops, so
// a test that alters a name after User() must add the altered one itself.
constexpr const char* kHost = "127.0.0.1";

class UsersTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // A skip or fatal failure inside the base SetUp returns from that function only, so it has to
    // be tested here before srv_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The embedded server has no host of its own; the accounts are made for the loopback.
    if (srv_->cHost.IsNil()) srv_->cHost = kHost;
  }

  void TearDown() override {
    // After a skipped or failed SetUp there may be no object or no connection, and then there is
    // nothing to drop.
    if (srv_ && srv_->hMysql.AsInt() != 0) {
      // The hook appends to sent_ through a captured this; clearing it first keeps the drops out
      // of the trace.
      srv_->bDebug = rt::Value();
      // IF EXISTS is needed because a listed name may have been renamed or dropped by the test, or
      // never created.
      for (const std::string& name : made_)
        srv_->SqlQuery("DROP USER IF EXISTS '" + name + "'@'" + kHost + "'");
    }
    ServerTest::TearDown();
  }

  // The embedded server runs without access checks: it takes account statements and keeps no
  // accounts, so what the server made of them is seen on the remote server only.
  bool KeepsAccounts() const { return GetParam() == ServerKind::kRemote; }

  // A user name of this process, dropped at the end of the test.
  std::string User(const std::string& stem) {
    // Only records the name; the test creates the account. In process 4711 the stem "ua" gives
    // "ua_4711", the same on every call, so tests keep to different stems.
    made_.push_back(ProcessUniqueName(stem));
    return made_.back();
  }

  // Returns a reference to the live list, so a test can take it once and see later statements in
  // it. Calling this does not clear what was recorded before.
  std::vector<std::string>& Trace() {
    srv_->bDebug = rt::NewBlock([this](rt::Args args) -> rt::Value {
      sent_.push_back(rt::Arg(args, 0).AsString());
      return rt::Value();
    });
    return sent_;
  }
  // The placeholder keeps back() off an empty vector and makes a failed comparison readable.
  std::string LastSent() const { return sent_.empty() ? "<nothing>" : sent_.back(); }

  // A database name as a grant writes it: its wildcards _ and % escaped.
  static std::string Exact(std::string name) {
    for (std::size_t i = 0; i < name.size(); ++i)
      if (name[i] == '_' || name[i] == '%') name.insert(i++, 1, '\\');
    return name;
  }

  // Reads and empties: a second call in a row returns nothing, so keep the result if it is needed
  // twice.
  std::vector<std::int64_t> TakeErrors() {
    std::vector<std::int64_t> out;
    for (const auto& e : log_.entries) out.push_back(e.number);
    log_.entries.clear();
    return out;
  }

  // The account's grants, one line each.
  std::string Grants(const std::string& user) {
    std::string all;
    for (const auto& row : Rows("SHOW GRANTS FOR '" + user + "'@'" + kHost + "'"))
      all += row[0] + "\n";
    return all;
  }

  // Matches the user name under any host and wants exactly one row, so the same name under two
  // hosts would count as not existing.
  bool Exists(const std::string& user) {
    return One("SELECT COUNT(*) FROM mysql.user WHERE user = '" + user + "'") == "1";
  }

  // Whether the account logs in to the remote server with this password.
  bool LogsIn(const std::string& user, const std::string& password) {
    // A refused login is an expected outcome for some callers; its error goes to this separate log
    // so that checks on log_ do not see it.
    ErrorLog quiet;
    auto other =
        TTalvernSrv::Create()->New(remote_.host, user, password, static_cast<int>(remote_.port),
                                   rt::Value(), rt::Value(), quiet.Block(), "login");
    const bool ok = !other->Failed() && other->hMysql.AsInt() != 0;
    other->End();
    return ok;
  }

  std::vector<std::string> made_;
  std::vector<std::string> sent_;
};

// ---- AddUser ----------------------------------------------------------------------------------

TEST_P(UsersTest, AddUserStatementsAndWhatTheServerGranted) {
  const std::string user = User("ua");
  ASSERT_TRUE(srv_->SqlQuery("CREATE USER '" + user + "'@'" + kHost + "'"));
  Trace();
  struct Case {
    const char* id;
    rt::Value database, privileges, with;
    std::string sent;     // after "GRANT "
    std::string granted;  // in SHOW GRANTS
  };
  const std::string acct = "'" + user + "'@'" + kHost + "'";
  const std::vector<Case> cases = {
      {"defaults", {}, {}, {}, "ALL PRIVILEGES ON *.* TO " + acct, "GRANT ALL PRIVILEGES ON *.*"},
      {"array lowered",
       rt::Value(" " + db_ + " "),
       rt::ArrayOf("Select", " UPDATE"),
       {},
       "select, update ON `" + Exact(db_) + "`.* TO " + acct,
       "GRANT SELECT, UPDATE ON `" + Exact(db_) + "`.*"},
      {"text as given with WITH", rt::Value(db_), "INSERT", "GRANT OPTION",
       "INSERT ON `" + Exact(db_) + "`.* TO " + acct + " WITH GRANT OPTION", "WITH GRANT OPTION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(srv_->AddUser({}, " " + user + " ", {}, c.database, {}, c.privileges, c.with));
    EXPECT_EQ(LastSent(), "GRANT " + c.sent);
    if (KeepsAccounts()) {
      EXPECT_NE(Grants(user).find(c.granted), std::string::npos) << Grants(user);
    }
  }
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(UsersTest, AddUserCreatesTheAccountWithAnEscapedMaskedPassword) {
  const std::string user = User("ub");
  const std::string password = "it's a \"secret\" \\";
  auto& sent = Trace();
  EXPECT_TRUE(srv_->AddUser(kHost, user, " " + password + " ", db_, {}, "SELECT"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "GRANT SELECT ON `" + Exact(db_) + "`.* TO '" + user + "'@'" + kHost +
                         "' IDENTIFIED BY '********'");
  EXPECT_FALSE(srv_->bDebug.IsNil());  // the hook is back in place
  EXPECT_TRUE(TakeErrors().empty());
  if (KeepsAccounts()) {
    EXPECT_TRUE(Exists(user));
    EXPECT_TRUE(LogsIn(user, password));
    EXPECT_FALSE(LogsIn(user, "it"));
  }
}

TEST_P(UsersTest, AddUserPasswordStaysOneLiteralUnderNoBackslashEscapes) {
  if (!KeepsAccounts()) GTEST_SKIP() << "the embedded server keeps no accounts";
  // In this mode a backslash is an ordinary character, so a quote can only be kept inside a
  // literal by doubling it; backslash escaping would end the literal early. The setting affects
  // this connection, not the one LogsIn opens.
  ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"));
  const std::string user = User("uc");
  const std::string password = "a\\' OR '1";
  EXPECT_TRUE(srv_->AddUser(kHost, user, password, db_));
  EXPECT_TRUE(Exists(user));
  EXPECT_TRUE(LogsIn(user, password));
}

TEST_P(UsersTest, AddUserWithoutHostUserOrDatabaseSendsNothing) {
  auto& sent = Trace();
  EXPECT_FALSE(srv_->AddUser({}, {}));
  EXPECT_FALSE(srv_->AddUser({}, "  "));
  // An empty host is refused and does not fall back to cHost as nil does; likewise an empty
  // database is refused, although nil stands for *.*.
  EXPECT_FALSE(srv_->AddUser("", "x"));
  EXPECT_FALSE(srv_->AddUser({}, "x", {}, ""));
  srv_->cHost = rt::Value();
  EXPECT_FALSE(srv_->AddUser({}, "x"));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(UsersTest, AddUserCreatesTheDatabaseFirstAndGrantsOnItAndWhenThatFails) {
  const std::string user = User("ud");
  const std::string other = db_ + "_made";
  std::string mixed = other;
  mixed[0] = 'S';
  auto& sent = Trace();
  EXPECT_TRUE(srv_->AddUser(kHost, user, "pw", " " + mixed, true, "SELECT"));
  EXPECT_TRUE(srv_->DBExist(other));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "CREATE DATABASE IF NOT EXISTS `" + other + "`");
  // The grant names the database that was made, not another one differing in case.
  EXPECT_EQ(sent[1].rfind("GRANT SELECT ON `" + Exact(other) + "`.* TO", 0), 0u) << sent[1];
  EXPECT_TRUE(srv_->RevokePrivileges(kHost, user, other + " ", "SELECT"));
  EXPECT_EQ(LastSent().rfind("REVOKE SELECT ON `" + Exact(other) + "`.* FROM", 0), 0u)
      << LastSent();
  EXPECT_TRUE(srv_->SqlQuery("DROP DATABASE " + other));

  // "*" is every database: there is none to make (a quoted `*` would make one of that name).
  sent.clear();
  EXPECT_TRUE(srv_->AddUser(kHost, user, {}, {}, true, "SELECT"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("GRANT SELECT ON *.*", 0), 0u) << sent[0];
  EXPECT_FALSE(srv_->DBExist("*"));
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(UsersTest, RefusedGrantWithAPasswordNeverShowsIt) {
  const std::string user = User("uk");
  struct Case {
    const char* id;
    std::string password;
    const char* privileges;
    const char* with;
  };
  // A syntax error quotes the statement from the fault onwards. In the first two cases the fault
  // is the privilege name, so the password follows it and would be quoted; in the third the fault
  // comes after the password.
  const std::vector<Case> cases = {
      {"whole in the message", "s3cr3t'x", "NO_SUCH_PRIVILEGE", ""},
      {"cut short in the message", std::string(120, 'p'), "NO_SUCH_PRIVILEGE", ""},
      {"fault after it", "s3cr3t", "SELECT", "NO_SUCH_OPTION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_FALSE(srv_->AddUser(kHost, user, c.password, db_, {}, c.privileges, c.with));
    ASSERT_EQ(log_.entries.size(), 1u);
    const std::string reported = log_.entries[0].extra.AsString();
    EXPECT_EQ(log_.entries[0].number, 1064);
    // Looking for the first six characters also catches a password that was cut short or had its
    // quote escaped: "s3cr3t'x" is sought as "s3cr3t".
    EXPECT_EQ(reported.find(c.password.substr(0, 6)), std::string::npos) << reported;
    EXPECT_EQ(srv_->ErrorTxt().AsString().find(c.password.substr(0, 6)), std::string::npos);
    log_.entries.clear();
  }
  EXPECT_TRUE(srv_->Failed());
  EXPECT_TRUE(srv_->AddUser(kHost, user, "s3cr3t", db_, {}, "SELECT"));  // the connection goes on
}

TEST_P(UsersTest, RefusedGrantIsReportedAndFalse) {
  const std::string user = User("ue");
  EXPECT_FALSE(srv_->AddUser(kHost, user, {}, db_, {}, "NO_SUCH_PRIVILEGE"));
  EXPECT_FALSE(TakeErrors().empty());
  EXPECT_FALSE(Exists(user));
}

// In a GRANT's database name _ and % are wildcards, backticks or not: a grant on aud_x read
// audYx.secret too. Escaped, it reaches aud_x alone, and the revoke takes back that grant.
TEST_P(UsersTest, AGrantOnADatabaseWithAWildcardReachesThatDatabaseOnly) {
  const std::string user = User("uw");
  const std::string exact = ProcessUniqueName("aud_x");
  std::string other = exact;
  other[3] = 'Y';  // audYx_...
  for (const std::string& db : {exact, other}) {
    ASSERT_TRUE(srv_->SqlQuery("CREATE DATABASE `" + db + "`"));
    ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE `" + db + "`.secret (n INT)"));
  }
  auto& sent = Trace();
  EXPECT_TRUE(srv_->AddUser(kHost, user, "pw", exact, {}, "SELECT"));
  EXPECT_EQ(sent.back().rfind("GRANT SELECT ON `" + Exact(exact) + "`.* TO", 0), 0u) << sent.back();
  if (KeepsAccounts()) {
    ErrorLog quiet;
    auto account = TTalvernSrv::Create()->New(remote_.host, user, "pw",
                                              static_cast<int>(remote_.port), rt::Value(),
                                              rt::Value(), quiet.Block(), "wild");
    EXPECT_TRUE(account->Execute("SELECT n FROM `" + exact + "`.secret"));
    EXPECT_FALSE(account->Execute("SELECT n FROM `" + other + "`.secret"));
    ASSERT_FALSE(quiet.entries.empty());
    EXPECT_EQ(quiet.entries.back().number, 1142);  // SELECT command denied
    account->End();
  }
  EXPECT_TRUE(srv_->RevokePrivileges(kHost, user, exact, "SELECT"));
  EXPECT_EQ(LastSent().rfind("REVOKE SELECT ON `" + Exact(exact) + "`.* FROM", 0), 0u);
  if (KeepsAccounts()) {
    EXPECT_EQ(Grants(user).find("SELECT ON"), std::string::npos) << Grants(user);
  }
  for (const std::string& db : {exact, other}) srv_->SqlQuery("DROP DATABASE `" + db + "`");
  EXPECT_TRUE(TakeErrors().empty());
}

// ---- RevokePrivileges, RenameUser, DropUser ---------------------------------------------------

TEST_P(UsersTest, RevokeTakesBackWhatItNames) {
  const std::string user = User("uf");
  ASSERT_TRUE(srv_->AddUser(kHost, user, "pw", db_, {}, rt::ArrayOf("select", "update")));
  auto& sent = Trace();
  EXPECT_TRUE(srv_->RevokePrivileges({}, " " + user + " ", db_, rt::ArrayOf("UPDATE")));
  EXPECT_EQ(LastSent(),
            "REVOKE update ON `" + Exact(db_) + "`.* FROM '" + user + "'@'" + kHost + "'");
  if (KeepsAccounts()) {
    const std::string grants = Grants(user);
    EXPECT_NE(grants.find("GRANT SELECT ON `" + Exact(db_) + "`"), std::string::npos) << grants;
    EXPECT_EQ(grants.find("UPDATE"), std::string::npos) << grants;
  }
  EXPECT_TRUE(srv_->RevokePrivileges({}, user, db_));  // ALL PRIVILEGES by default
  EXPECT_EQ(LastSent(),
            "REVOKE ALL PRIVILEGES ON `" + Exact(db_) + "`.* FROM '" + user + "'@'" + kHost + "'");
  if (KeepsAccounts()) {
    EXPECT_EQ(Grants(user).find(db_), std::string::npos) << Grants(user);
  }

  sent.clear();
  EXPECT_FALSE(srv_->RevokePrivileges({}, ""));
  EXPECT_FALSE(srv_->RevokePrivileges("", user));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(TakeErrors().empty());

  if (KeepsAccounts()) {
    EXPECT_FALSE(srv_->RevokePrivileges({}, User("ug_none"), db_));  // no such account
    EXPECT_EQ(TakeErrors().size(), 1u);
  }
}

// Names keep their case as AddUser writes them: an account with capitals can be renamed, and
// to a name with capitals.
TEST_P(UsersTest, RenameUserKeepsTheCaseOfTheNamesAndTheHost) {
  std::string user = User("uh");
  user[0] = 'U';
  // User() recorded the lower-case name, which the drop in TearDown would not match, so the
  // altered one is recorded too.
  made_.push_back(user);
  std::string renamed = User("ui");
  renamed[1] = 'I';
  made_.push_back(renamed);
  ASSERT_TRUE(srv_->AddUser(kHost, user, "pw", db_, {}, "SELECT"));
  Trace();
  EXPECT_TRUE(srv_->RenameUser(" " + user, kHost, " " + renamed));
  EXPECT_EQ(LastSent(),
            "RENAME USER '" + user + "'@'" + kHost + "' TO '" + renamed + "'@'" + kHost + "'");
  if (KeepsAccounts()) {
    EXPECT_FALSE(Exists(user));
    EXPECT_TRUE(Exists(renamed));
  }
  // An empty new name is written as an unquoted NULL and still sent. The result is kept in a
  // variable because it is judged on the remote server only.
  const bool renamed_to_null = srv_->RenameUser(renamed, kHost, "");
  EXPECT_EQ(LastSent(), "RENAME USER '" + renamed + "'@'" + kHost + "' TO NULL@'" + kHost + "'");
  if (KeepsAccounts()) {
    EXPECT_FALSE(renamed_to_null);
    EXPECT_EQ(TakeErrors().size(), 1u);
    EXPECT_TRUE(Exists(renamed));
  }
}

// The database of a grant keeps its case (the account reads AudCaps.t on a case-sensitive
// server) and is a name: SQL in it stays inside the identifier.
TEST_P(UsersTest, TheDatabaseOfAGrantIsANameWithItsCase) {
  const std::string user = User("ul");
  const std::string caps = "AudCaps_" + db_;
  ASSERT_TRUE(srv_->SqlQuery("CREATE DATABASE `" + caps + "`"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE `" + caps + "`.t (n INT)"));
  auto& sent = Trace();
  EXPECT_TRUE(srv_->AddUser(kHost, user, "pw", " " + caps + " ", {}, "SELECT"));
  EXPECT_EQ(sent.back().rfind("GRANT SELECT ON `" + Exact(caps) + "`.* TO", 0), 0u) << sent.back();
  const std::string evil = ProcessUniqueName("evil");
  made_.push_back(evil);
  srv_->AddUser(kHost, user, {}, "x.* TO '" + evil + "'@'127.0.0.1' IDENTIFIED BY 'evil' #", {},
                "SELECT");
  EXPECT_EQ(sent.back().find("ON `x.* TO '"), std::string("GRANT SELECT ").size()) << sent.back();
  if (KeepsAccounts()) {
    EXPECT_FALSE(Exists(evil));
    ErrorLog quiet;
    auto account = TTalvernSrv::Create()->New(remote_.host, user, "pw",
                                              static_cast<int>(remote_.port), rt::Value(),
                                              rt::Value(), quiet.Block(), "reader");
    EXPECT_TRUE(account->Execute("SELECT n FROM `" + caps + "`.t"));
    account->End();
    EXPECT_TRUE(quiet.entries.empty()) << quiet.entries[0].number;
    EXPECT_TRUE(srv_->RevokePrivileges(kHost, user, caps, "SELECT"));
    EXPECT_EQ(Grants(user).find(caps), std::string::npos) << Grants(user);
  }
  EXPECT_TRUE(srv_->SqlQuery("DROP DATABASE `" + caps + "`"));
  TakeErrors();
}

TEST_P(UsersTest, RenameUserKeepsAQuoteInsideTheLiteral) {
  Trace();
  const bool renamed = srv_->RenameUser("no' OR '1", kHost, "x");
  // Passes for backslash escaping (no\' OR \'1); an unescaped or doubled quote would leave the
  // sought text in the statement.
  EXPECT_EQ(LastSent().find("' OR '"), std::string::npos) << LastSent();
  if (KeepsAccounts()) {
    EXPECT_FALSE(renamed);
    EXPECT_EQ(TakeErrors().size(), 1u);  // no such account
  }
}

TEST_P(UsersTest, DropUserSendsTheAccountAsWritten) {
  const std::string user = User("uj");
  ASSERT_TRUE(srv_->AddUser(kHost, user, "pw", db_, {}, "SELECT"));
  Trace();
  // DropUser takes the whole account as one text and adds no quotes, so the caller writes them.
  const std::string account = "'" + user + "'@'" + kHost + "'";
  EXPECT_TRUE(srv_->DropUser(account));
  EXPECT_EQ(LastSent(), "DROP USER " + account);
  if (KeepsAccounts()) {
    EXPECT_FALSE(Exists(user));
    EXPECT_FALSE(srv_->DropUser(account));
    // 1396 is the server's number for an account operation that failed, here because the account
    // is already gone.
    EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{1396});
  }
}

// ---- GetPrivileges ----------------------------------------------------------------------------

TEST_P(UsersTest, GetPrivilegesFiltersByContextAndEndsItsQuery) {
  std::vector<std::vector<std::string>> listed = Rows("SHOW PRIVILEGES");
  ASSERT_FALSE(listed.empty());
  const auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // Builds the expected list from the server's own listing, in its order, so the test holds
  // whatever privileges a server version has. The filter sees the upper-cased context column.
  const auto expected = [&](auto admits) {
    std::vector<std::string> names;
    for (const auto& row : listed)
      if (admits(upper(row[1]))) names.push_back(upper(row[0]));
    return names;
  };
  const auto has = [](const std::string& s, const char* w) {
    return s.find(w) != std::string::npos;
  };
  const auto got = [&](const rt::Value& filter) {
    std::vector<std::string> names;
    const rt::Value array = srv_->GetPrivileges(filter);  // items() borrows from it
    for (const rt::Value& v : array.items()) names.push_back(v.AsString());
    return names;
  };
  EXPECT_EQ(got(1), expected([&](const std::string& c) { return has(c, "ADMIN"); }));
  EXPECT_EQ(got({}), expected([&](const std::string& c) { return !has(c, "SERVER"); }));
  EXPECT_EQ(got(3), expected([&](const std::string& c) { return has(c, "TABLE"); }));
  EXPECT_EQ(got(4), expected([](const std::string&) { return true; }));
  EXPECT_EQ(got(4).size(), listed.size());
  EXPECT_TRUE(got(7).empty());
  // The filter must be a number: the text "2" selects nothing, just as the unknown 7 does.
  EXPECT_TRUE(got("2").empty());
  // Guards the check for 3 above, which would also pass if every privilege had a table context.
  EXPECT_NE(got(4), got(3));
  EXPECT_EQ(srv_->aQueries.items().size(), 0u);
  EXPECT_TRUE(TakeErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, UsersTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
