// testemb1: the demonstration program. MAIN starts the embedded server on the database
// "ttalvern" (data in ./dbdir/, messages in ./sysdir/spanish/, both relative to the working
// directory), opens "SELECT * FROM test" and browses it full screen until Esc.
#include "runtime/console/runmain.h"
#include "runtime/rt.h"
#include "source/query/ttalvernqry.h"
#include "source/talvern.h"
#include "testemb1/browse.h"

namespace testemb1 {

void MAIN() {
  // The embedded start names a default engine for --skip-innodb and reads --language as the
  // messages' folder and language, as this server version needs them.
  rt::Value aOptions =
      rt::ArrayOf("Talvern_server_embedded", "--datadir=./dbdir/", "--language=./sysdir/spanish/",
                  "--skip-innodb", "--key-buffer-size=64MB", "--console");
  // The NIL ends the list of option groups.
  rt::Value aGroups = rt::ArrayOf("Talvern_server_embedded", rt::Value());
  rt::Value oServer =
      talvern::TTalvernSrv::Create()->Embedded("ttalvern", aOptions, aGroups, rt::Value(),
                                               rt::Value());
  rt::Value oQuery = talvern::TTalvernQry::Create()->New("SELECT * FROM test", rt::Value());
  TALVERNBRW(oQuery, "Test");
  // Ending the servers also ends the query: the program never closes it itself.
  talvern::_CLOSEHOSTS("ALL");
}

}  // namespace testemb1

// A failure nobody caught gets the runtime's default report (ALERT, then stderr) and exit code 1,
// with the terminal given back.
int main() { return rt::RunMain(testemb1::MAIN); }
