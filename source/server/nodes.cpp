// The host list of a server object: parsing cHost into nodes, and the connect that takes the
// first ready node (source/server/internal/nodes.h).
#include <cassert>
#include <charconv>
#include <string>
#include <string_view>

#include "runtime/rtl/strings.h"
#include "source/bridge/connection.h"
#include "source/bridge/result.h"
#include "source/server/internal/nodes.h"

namespace talvern::internal {

namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "host:port" split when the text ends in a port that is a number from 1 to 65535.
bool SplitPort(std::string_view entry, std::string_view& host, long long& port) {
  std::string_view name;
  std::size_t colon;
  if (entry.starts_with('[')) {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos || close + 1 >= entry.size() || entry[close + 1] != ':')
      return false;
    name = entry.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = entry.find(':');
    // Two colons without brackets are an IPv6 address, not a port.
    if (colon == std::string_view::npos || entry.find(':', colon + 1) != std::string_view::npos)
      return false;
    name = entry.substr(0, colon);
  }
  const std::string_view digits = entry.substr(colon + 1);
  long long number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size() || number < 1 || number > 65535)
    return false;
  host = name;
  port = number;
  return true;
}

void AddEntry(std::string_view text, const rt::Value& nPort, std::vector<Node>& nodes) {
  const std::string_view entry = Trimmed(text);
  if (entry.empty()) return;
  std::string_view host = entry;
  long long port = 0;
  if (SplitPort(entry, host, port)) {
    nodes.push_back({rt::Value(std::string(host)), rt::Value(port)});
    return;
  }
  if (entry.starts_with('[') && entry.ends_with(']')) host = entry.substr(1, entry.size() - 2);
  nodes.push_back({rt::Value(std::string(host)), nPort});
}

// One row of SHOW's two columns: the value of the variable, "" when the server has none.
std::string ShowValue(const rt::Value& handle, const std::string& statement) {
  if (MYSQLQUERY(handle, statement, static_cast<long long>(statement.size())).AsInt() != 0)
    return {};
  const rt::Value result = MYSQLSTORERESULT(handle);
  if (result.AsInt() == 0) return {};
  const rt::Value row = MYSQLFETCHROW(result, 2);
  MYSQLFREERESULT(result);
  return row.at(2).IsString() ? row.at(2).AsString() : std::string();
}

enum class Readiness { kReady, kNotReady, kGone };

// A server without wsrep (a plain server, or one whose wsrep is off) serves as it is; a Galera
// node only once it has joined and caught up. SHOW never refuses a variable it does not know,
// so the connection keeps no error from asking.
Readiness ReadinessOf(const rt::Value& handle) {
  const std::string on = ShowValue(handle, "SHOW GLOBAL VARIABLES LIKE 'wsrep_on'");
  if (MYSQLGETERRNO(handle).AsInt() != 0) return Readiness::kGone;
  if (on != "ON") return Readiness::kReady;
  const std::string ready = ShowValue(handle, "SHOW GLOBAL STATUS LIKE 'wsrep_ready'");
  const std::string state = ShowValue(handle, "SHOW GLOBAL STATUS LIKE 'wsrep_local_state_comment'");
  if (MYSQLGETERRNO(handle).AsInt() != 0) return Readiness::kGone;
  return ready == "ON" && state == "Synced" ? Readiness::kReady : Readiness::kNotReady;
}

void ApplySyncWait(const rt::Value& handle, const rt::Value& sync_wait) {
  if (!sync_wait.IsNumeric() || MYSQLGETERRNO(handle).AsInt() != 0) return;
  const std::string statement =
      "SET SESSION wsrep_sync_wait = " + std::to_string(sync_wait.AsInt());
  (void)MYSQLQUERY(handle, statement, static_cast<long long>(statement.size()));
}

}  // namespace

std::vector<Node> NodesOf(const rt::Value& cHost, const rt::Value& nPort) {
  std::vector<Node> nodes;
  if (cHost.IsArray()) {
    for (const rt::Value& entry : cHost.items())
      if (entry.IsString()) AddEntry(entry.AsStringView(), nPort, nodes);
  } else if (cHost.IsString()) {
    std::string_view rest = cHost.AsStringView();
    for (;;) {
      const std::size_t comma = rest.find(',');
      AddEntry(rest.substr(0, comma), nPort, nodes);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (nodes.empty()) nodes.push_back({cHost, nPort});
  return nodes;
}

std::string NodeText(const Node& node) {
  std::string host = node.host.IsString() && !node.host.AsStringView().empty()
                         ? node.host.AsString()
                         : std::string("localhost");
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(node.port.IsNumeric() ? node.port.AsInt() : 3306);
}

NodeConnection ConnectToNodes(const std::vector<Node>& nodes, std::size_t first,
                              const rt::Value& user, const rt::Value& password,
                              const rt::Value& flags, const rt::Value& db,
                              const rt::Value& socket, const rt::Value& sync_wait) {
  assert(!nodes.empty() && first < nodes.size() && "a server has at least one node");
  if (nodes.size() == 1) {
    NodeConnection single{MYSQLCONNECT(nodes[0].host, user, password, nodes[0].port, flags, db, socket), 0};
    ApplySyncWait(single.handle, sync_wait);
    return single;
  }
  NodeConnection failed;     // the last node that did not answer
  NodeConnection not_ready;  // the first node that answered but was not ready
  auto drop = [](NodeConnection& c) {
    if (c.handle.AsInt() != 0) MYSQLCLOSE(c.handle);
    c.handle = rt::Value();
  };
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const std::size_t i = (first + k) % nodes.size();
    NodeConnection attempt{MYSQLCONNECT(nodes[i].host, user, password, nodes[i].port, flags, db, socket),
                           i};
    const Readiness readiness = MYSQLGETERRNO(attempt.handle).AsInt() != 0
                                    ? Readiness::kGone
                                    : ReadinessOf(attempt.handle);
    if (readiness == Readiness::kReady) {
      drop(failed);
      drop(not_ready);
      ApplySyncWait(attempt.handle, sync_wait);
      return attempt;
    }
    if (readiness == Readiness::kNotReady && not_ready.handle.IsNil()) {
      not_ready = attempt;
      continue;
    }
    drop(readiness == Readiness::kNotReady ? attempt : failed);
    if (readiness == Readiness::kGone) failed = attempt;
  }
  if (!not_ready.handle.IsNil()) {
    drop(failed);
    ApplySyncWait(not_ready.handle, sync_wait);
    return not_ready;
  }
  return failed;
}

}  // namespace talvern::internal
