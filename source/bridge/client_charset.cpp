// The client library's character set records, apart from client.cpp: the server headers they
// need (my_global.h) define macros that the rest of the seam must not see.
#ifdef TALVERN_CLIENT_ONLY
#include <mysql.h>
#else
#include <my_global.h>
#include <m_ctype.h>
// Declared in my_sys.h, which brings in much more of the server.
extern "C" CHARSET_INFO* get_charset(uint cs_number, myf flags);
#endif

#include "source/bridge/internal/client.h"

namespace talvern::internal::client {

unsigned CharsetMaxBytes(unsigned charsetnr) noexcept {
#ifdef TALVERN_CLIENT_ONLY
  const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(charsetnr);
  return cs ? cs->char_maxlen : 0;
#else
  const CHARSET_INFO* cs = get_charset(charsetnr, MYF(0));
  return cs ? cs->mbmaxlen : 0;
#endif
}

}  // namespace talvern::internal::client
