// The README's example: connect to a remote server or start the embedded one, make a table,
// walk its rows, change one chosen row, and catch the library's error.
// Usage: readme_example remote HOST PORT USER   (the password in MYPROGRAM_PASSWORD)
//        readme_example embedded DATADIR        (a data directory from mariadb-install-db)
#include <cstdlib>
#include <iostream>
#include <string>

#include <talvern/talvern.h>

int main(int argc, char** argv) {
  using talvern::TTalvernSrv;
  const std::string how = argc > 1 ? argv[1] : "";
  try {
    rt::Ref<TTalvernSrv> oServer;
    if (how == "remote" && argc == 5) {
      const char* password = std::getenv("MYPROGRAM_PASSWORD");  // never on the command line
      oServer = TTalvernSrv::Create()->New(argv[2], argv[4], password ? password : "",
                                           std::stoi(argv[3]));
    } else if (how == "embedded" && argc == 3) {
      // The embedded server's options, as the server's command line would take them.
      rt::Value aOptions = rt::ArrayOf("myprogram", "--datadir=" + std::string(argv[2]),
                                       "--skip-innodb", "--default-storage-engine=MyISAM");
      rt::Value aGroups = rt::ArrayOf("myprogram", rt::Value());
      oServer = TTalvernSrv::Create()->Embedded(rt::Value(), aOptions, aGroups);
    } else {
      std::cerr << "usage: readme_example remote HOST PORT USER | embedded DATADIR\n";
      return 2;
    }
    oServer->DBCreate("myprogram");
    oServer->SelectDB("myprogram");
    oServer->Execute("DROP TABLE IF EXISTS people");
    oServer->Execute("CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(20))");
    for (const rt::Value& row : {rt::ArrayOf(1, "Ann"), rt::ArrayOf(2, "Bob"),
                                 rt::ArrayOf(3, "Cid")})
      oServer->Insert("people", rt::ArrayOf("id", "name"), row);

    auto oQry = oServer->Query("SELECT * FROM people ORDER BY id");
    for (oQry->GoTop(); !oQry->Eof(); oQry->Skip())
      std::cout << oQry->FieldGet("id").AsInt() << ' '
                << rt::ALLTRIM(oQry->FieldGet("name")).AsString() << '\n';

    // Change a chosen row: after the walk the query stands at Eof, on the last row.
    oQry->GoTo(2);
    oQry->FieldPut("name", "Bert");     // typed call ...
    rt::Send(oQry, "_name", "Robert");  // ... or the column message by name, as the runtime would
    if (!oQry->Save().AsBool()) std::cout << "row 2 was not saved\n";
    std::cout << "row 2 is now " << rt::ALLTRIM(oQry->FieldGet("name")).AsString() << '\n';

    // Every failure takes the error road; with the default error block it arrives as an
    // rt::Failure carrying the error object.
    try {
      rt::Send(oQry, "nosuchcolumn");
    } catch (const rt::Failure& f) {
      std::cout << "caught " << f.SubSystem() << '/' << f.SubCode() << ": " << f.Description()
                << '\n';
    }
    talvern::_CLOSEHOSTS("ALL");
    return 0;
  } catch (const rt::Failure& f) {
    std::cerr << "failed " << f.SubSystem() << '/' << f.SubCode() << ": " << f.Description()
              << '\n';
    return 1;
  }
}
