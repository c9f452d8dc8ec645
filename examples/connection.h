// How the examples find their remote server: TALVERN_HOST, TALVERN_PORT, TALVERN_USER and
// TALVERN_PASSWORD from the environment (a password never belongs on a command line).
#pragma once

#include <cstdlib>
#include <string>

#include <talvern/talvern.h>

inline std::string Setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Connects, makes the database `name` if it is missing, and selects it.
inline rt::Ref<talvern::TTalvernSrv> ConnectRemote(const std::string& database) {
  auto server = talvern::TTalvernSrv::Create()->New(
      Setting("TALVERN_HOST", "127.0.0.1"), Setting("TALVERN_USER", "root"),
      Setting("TALVERN_PASSWORD", ""), std::atoi(Setting("TALVERN_PORT", "3306").c_str()));
  server->DBCreate(database);
  server->SelectDB(database);
  return server;
}
