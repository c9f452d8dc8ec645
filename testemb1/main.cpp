// testemb1: the demonstration program. MAIN starts the embedded server on the database
// "ttalvern" (data in ./dbdir/, messages in ./sysdir/spanish/, both relative to the working
// directory), opens "SELECT * FROM test" and browses it full screen until Esc.
#include "runtime/console/runmain.h"
#include "runtime/rt.h"
#include "source/bridge/connection.h"  // MYSQLERROR
#include "source/query/ttalvernqry.h"
#include "source/talvern.h"
#include "testemb1/browse.h"

namespace testemb1 {

namespace {

// A failed start's error may come without its reason, which the bridge then keeps as the error
// of handle 0 (the server wrote it to stderr too, before the screen covered it): the report
// names it either way.
rt::Value StartServer(const rt::Value& aOptions, const rt::Value& aGroups) {
  try {
    return talvern::TTalvernSrv::Create()->Embedded("ttalvern", aOptions, aGroups, rt::Value(),
                                                    rt::Value());
  } catch (const rt::Failure& failure) {
    rt::Error* e = failure.error().get();
    if (e != nullptr && rt::ALLTRIM(e->description).AsStringView().empty())
      e->description = talvern::MYSQLERROR(0);
    throw;
  }
}

}  // namespace

void MAIN() {
  // The embedded start names a default engine for --skip-innodb and reads --language as the
  // messages' folder and language, as this server version needs them.
  rt::Value aOptions =
      rt::ArrayOf("Talvern_server_embedded", "--datadir=./dbdir/", "--language=./sysdir/spanish/",
                  "--skip-innodb", "--key-buffer-size=64MB", "--console");
  // The NIL ends the list of option groups.
  rt::Value aGroups = rt::ArrayOf("Talvern_server_embedded", rt::Value());
  rt::Value oServer = StartServer(aOptions, aGroups);
  rt::Value oQuery = talvern::TTalvernQry::Create()->New("SELECT * FROM test", rt::Value());
  TALVERNBRW(oQuery, "Test");
  // Ending the servers also ends the query: the program never closes it itself.
  talvern::_CLOSEHOSTS("ALL");
}

}  // namespace testemb1

// A failure nobody caught gets the runtime's default report (ALERT, then stderr) and exit code 1,
// with the terminal given back.
int main() { return rt::RunMain(testemb1::MAIN); }
