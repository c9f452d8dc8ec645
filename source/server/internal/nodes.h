// The nodes a server object may connect to (cHost as a list), and the connect that picks the
// first one that answers and is ready to serve.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/core/value.h"

namespace talvern::internal {

struct Node {
  rt::Value host;  // as for MYSQLCONNECT: NIL or text
  rt::Value port;  // numeric
};

// The nodes of cHost: a text "h1:3306,h2:3306" or an array of such texts. An entry without a
// ":port" takes nPort; blanks around entries and empty entries are dropped; "[::1]:3306" is an
// IPv6 address and its port. A value that names no node (NIL, "", not text) is one node with
// that host, as a single host always was.
std::vector<Node> NodesOf(const rt::Value& cHost, const rt::Value& nPort);

// "host:port" of a node ("localhost" for a node without a host).
std::string NodeText(const Node& node);

struct NodeConnection {
  rt::Value handle;       // MYSQLCONNECT's handle: check its error, as for a single host
  std::size_t index = 0;  // the node it is connected (or failed last) to
};

// Connects to nodes[first], then the following nodes in turn (wrapping round), and keeps the
// first that answers and is ready: a Galera node whose wsrep_ready is ON and that is Synced, or
// a server without wsrep. When every node that answered is not ready, the first of them is
// kept (its statements get the server's own refusal); when none answered, the handle of the
// last attempt, whose error tells why. A list of one node is connected to without the readiness
// question, as a single host always was. With sync_wait a number, "SET SESSION wsrep_sync_wait"
// to it is sent on the kept connection; a refusal is left as the connection's error.
// REQUIRES: !nodes.empty() and first < nodes.size().
NodeConnection ConnectToNodes(const std::vector<Node>& nodes, std::size_t first,
                              const rt::Value& user, const rt::Value& password,
                              const rt::Value& flags, const rt::Value& db,
                              const rt::Value& socket, const rt::Value& sync_wait);

}  // namespace talvern::internal
