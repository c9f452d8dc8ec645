// The host registry and the module functions that read and change it.
#include "source/server/hosts.h"

#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/per_thread.h"
#include "runtime/rtl/strings.h"
#include "source/common/errors.h"
#include "source/server/ttalvernsrv.h"

namespace talvern {

namespace {

// Keeps the process-wide list of named servers and one default server, and lets callers select,
// look up or end servers by name. Registering a server appends it and moves the default to it.
// Lookups scan from the front, so of several entries with the same name the oldest one is found.
// The list and the default are separate state: removing an entry does not touch the default.
struct HostEntry {
  rt::Value server;
  rt::Value name;
};

struct Hosts {
  std::vector<HostEntry> list;
  rt::Value default_server;
};

Hosts& Registry() {
  // Each thread's own: its servers hold values that only it may copy, and one thread's default
  // server or _CLOSEHOSTS("ALL") must never reach another's. The first thread's list is never
  // destroyed: servers still registered at exit must not be ended by a static destructor.
  thread_local rt::PerThread<Hosts> hosts;
  return *hosts;
}

bool SameName(const rt::Value& a, const rt::Value& b) {
  // Two NIL names do not match each other either, so a search for NIL finds nothing.
  if (!a.IsString() || !b.IsString()) return false;
  return rt::UPPER(a).AsStringView() == rt::UPPER(b).AsStringView();
}

// The result points into the vector, so it must be used before AddHost or RemoveHost changes the
// list.
HostEntry* FindEntry(const rt::Value& name) {
  for (HostEntry& e : Registry().list)
    if (SameName(e.name, name)) return &e;
  return nullptr;
}

}  // namespace

void AddHost(const rt::Value& server, const rt::Value& name) {
  Registry().list.push_back({server, name});
  Registry().default_server = server;
}

void RemoveHost(const rt::Value& name) {
  auto& list = Registry().list;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (SameName(it->name, name)) {
      // Erasing invalidates the iterator, so the loop has to stop here; a later entry of the same
      // name stays.
      list.erase(it);
      return;
    }
  }
}

bool RenameHost(const rt::Value& from, const rt::Value& to) {
  HostEntry* e = FindEntry(from);
  if (e == nullptr) return false;
  e->name = to;
  return true;
}

std::vector<rt::Value> RegisteredServers() {
  std::vector<rt::Value> servers;
  for (const HostEntry& e : Registry().list) servers.push_back(e.server);
  return servers;
}

rt::Value SETSERVERDEFAULT(const rt::Value& oServer) {
  Registry().default_server = oServer;
  return rt::Value();
}

rt::Value GETSERVERDEFAULT() { return Registry().default_server; }

rt::Value GETSERVERFROMNAME(const rt::Value& cName) {
  if (cName.IsNil()) return rt::Value();
  HostEntry* e = FindEntry(cName);
  return e != nullptr ? e->server : rt::Value();
}

rt::Value _SELECTHOST(const rt::Value& uHost) {
  bool failed = false;
  // A query selects the server it holds in oServer. A value that is neither object nor string,
  // such as NIL, changes nothing and just gets the current default's name.
  if (rt::Object* o = uHost.object()) {
    if (o->IsKindOf("TTALVERNQRY"))
      Registry().default_server = rt::Send(uHost, "oServer");
    else if (o->IsKindOf("TTALVERNSRV"))
      Registry().default_server = uHost;
    else
      failed = true;
  } else if (uHost.IsString()) {
    rt::Value found = GETSERVERFROMNAME(uHost);
    if (found.IsNil())
      failed = true;
    else
      Registry().default_server = found;
  }
  if (failed) {
    // The default is still the earlier one here. The report may throw; if it comes back, the
    // caller gets NIL.
    TALVERN_DEFERROR(rt::Value(), kErrUnknownHost, true, rt::Value());
    return rt::Value();
  }
  // Without any default server there is no name to give: NIL.
  TTalvernSrv* srv = AsServer(Registry().default_server);
  return srv != nullptr ? srv->cNameHost : rt::Value();
}

rt::Value _CLOSEHOSTS(const rt::Value& uHost) {
  if (uHost.IsObject()) {
    rt::Send(uHost, "End");
  } else if (uHost.IsString()) {
    // Trimmed and upper-cased, " all " also means every server, so the name ALL cannot pick out a
    // single one.
    rt::Value name = rt::UPPER(rt::ALLTRIM(uHost));
    if (name.AsStringView() == "ALL") {
      for (const rt::Value& srv : RegisteredServers()) rt::Send(srv, "End");
    } else {
      rt::Value srv = GETSERVERFROMNAME(name);
      if (srv.IsNil()) {
        TALVERN_DEFERROR(rt::Value(), kErrUnknownHost, true, rt::Value());
        return rt::Value();
      }
      rt::Send(srv, "End");
    }
  }
  return rt::Value();
}

}  // namespace talvern
