// MYSQLEMBEDDED: the in-process database server and its connections.
#pragma once

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// Starts the embedded server with the option array (its first element stands for a program name
// and is not read as an option) and the group array, then opens a connection to it with the
// character set utf8mb4 and the database cDBName (none when not a string).
// Returns the connection handle, or 0 when the start, the connection object or the connect
// failed; MYSQLGETERRNO and MYSQLERROR of handle 0 then say why (the server's own message where
// it gives one).
// The server starts once per process: with the server running, a call only opens another
// connection (the arrays are not read). A failed connect ends a server that this call started;
// a server that failed or was ended cannot start again in the process (libmariadbd crashes on a
// second start), so every later call returns 0.
// A running server is ended when the process ends normally (exit, or a return from main), after
// every connection and result still open is released; closing the last connection does not end
// it. The start keeps the process's umask, which the server would change for its own files.
rt::Value MYSQLEMBEDDED(const rt::Value& cDBName = rt::Value(),
                        const rt::Value& aOptions = rt::Value(),
                        const rt::Value& aGroups = rt::Value());

enum class EmbeddedServerState {
  kNotStarted,
  kRunning,
  kFailed,  // the start failed
  kEnded,   // started, then ended because the connect failed, or at the process's end
};
EmbeddedServerState EmbeddedState() noexcept;

}  // namespace talvern

TALVERN_PUBLIC_END
