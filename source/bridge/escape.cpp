// Escaping through the client library.
#include "source/bridge/escape.h"

#include <string>

#include "source/bridge/internal/handles.h"

namespace talvern {

namespace client = internal::client;

namespace {

// One buffer of 2n+1 bytes (the library's worst case: every byte escaped, plus its terminator),
// kept between calls up to a size worth keeping, so that escaping short texts allocates only the
// result.
constexpr std::size_t kKeptBuffer = 64 * 1024;

template <class EscapeFn>
rt::Value EscapeWith(std::string_view text, EscapeFn escape) {
  if (text.empty()) return rt::Value("");
  thread_local std::string buffer;
  if (buffer.size() < 2 * text.size() + 1) buffer.resize(2 * text.size() + 1);
  const unsigned long n = escape(buffer.data(), text.data(), text.size());
  rt::Value result(std::string_view(buffer.data(), n));
  if (buffer.size() > kKeptBuffer) std::string().swap(buffer);  // a blob's buffer is not kept
  return result;
}

}  // namespace

rt::Value MYSQLESCAPE(const rt::Value& cText, const rt::Value& hMysql) {
  internal::Connection* c = internal::ConnectionOf(hMysql);
  if (!c) return VAL2ESCAPE(cText);
  return EscapeWith(cText.AsStringView(), [c](char* to, const char* from, unsigned long n) {
    return client::RealEscape(*c, to, from, n);
  });
}

rt::Value VAL2ESCAPE(const rt::Value& cText) {
  return EscapeWith(cText.AsStringView(), client::Escape);
}

sql::Dialect DialectOf(const rt::Value& hMysql) {
  internal::Connection* c = internal::ConnectionOf(hMysql);
  if (!c) return sql::Dialect::NoConnection();
  return sql::Dialect::ForConnection(client::CharacterSetName(*c), client::NoBackslashEscapes(*c));
}

}  // namespace talvern
