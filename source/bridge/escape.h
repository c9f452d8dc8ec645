// Escaping text for SQL string literals (the client library's rules; no quotes are added).
#pragma once

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"
#include "../common/sql_text.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// Escapes cText for the connection's character set. Without a connection (0, stale, foreign)
// it escapes as VAL2ESCAPE does. "" for an empty or non-string text, without calling the
// library.
rt::Value MYSQLESCAPE(const rt::Value& cText = rt::Value(), const rt::Value& hMysql = rt::Value());
// Escapes cText without a connection. "" for an empty or non-string text.
rt::Value VAL2ESCAPE(const rt::Value& cText = rt::Value());

// How connection `hMysql` reads literals now (its character set, NO_BACKSLASH_ESCAPES), for
// sql_text; sql::Dialect::NoConnection() for a 0, stale or foreign handle. Ask it once per
// statement: a SET NAMES or SET sql_mode run on the connection changes it.
sql::Dialect DialectOf(const rt::Value& hMysql);

}  // namespace talvern

TALVERN_PUBLIC_END
