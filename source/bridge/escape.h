// Escaping text for SQL string literals (the client library's rules; no quotes are added).
#pragma once

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// Escapes cText for the connection's character set. Without a connection (0, stale, foreign)
// it escapes as VAL2ESCAPE does. "" for an empty or non-string text, without calling the
// library.
rt::Value MYSQLESCAPE(const rt::Value& cText = rt::Value(), const rt::Value& hMysql = rt::Value());
// Escapes cText without a connection. "" for an empty or non-string text.
rt::Value VAL2ESCAPE(const rt::Value& cText = rt::Value());

}  // namespace talvern

TALVERN_PUBLIC_END
