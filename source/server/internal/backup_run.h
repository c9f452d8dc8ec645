// What Backup and Restore share: the callback and cancel flag rules, and telling a lost
// connection from another failure.
#pragma once

#include <string>
#include <string_view>

#include "runtime/core/value.h"
#include "source/server/ttalvernsrv.h"

namespace talvern::internal {

inline bool Cancelled(const rt::Value* flag) {
  return flag != nullptr && flag->IsLogical() && flag->AsBool();
}

// Events go to the block only: with no callback installed there is nobody to tell.
template <class... A>
void Notify(const rt::Value& block, const A&... args) {
  if (block.IsBlock()) rt::EVAL(block, args...);
}

// Whether the connection's last error is a lost connection.
bool ConnectionLost(const TTalvernSrv& srv);

// Turns the server's lReConnect off for its scope and puts it back on every path.
class NoReconnect {
 public:
  explicit NoReconnect(TTalvernSrv& srv) : srv_(srv), saved_(srv.lReConnect) {
    srv.lReConnect = false;
  }
  NoReconnect(const NoReconnect&) = delete;
  NoReconnect& operator=(const NoReconnect&) = delete;
  ~NoReconnect() { srv_.lReConnect = saved_; }

 private:
  TTalvernSrv& srv_;
  rt::Value saved_;
};

}  // namespace talvern::internal
