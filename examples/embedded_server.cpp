// Runs the embedded server inside this process on a data directory of its own (made once with
// `mariadb-install-db --datadir=DIR`), writes and reads a table, and ends the servers cleanly.
// Usage: embedded_server DATADIR
#include <iostream>
#include <string>

#include <talvern/talvern.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: embedded_server DATADIR\n";
    return 2;
  }
  try {
    // The server's options, as its command line takes them. MyISAM keeps the start small.
    const rt::Value options =
        rt::ArrayOf("embedded_server", "--datadir=" + std::string(argv[1]), "--skip-innodb",
                    "--default-storage-engine=MyISAM");
    const rt::Value groups = rt::ArrayOf("embedded_server", rt::Value());
    auto server = talvern::TTalvernSrv::Create()->Embedded("mysql", options, groups);
    server->DBCreate("notes");
    server->SelectDB("notes");
    server->SqlQuery(
        "CREATE TABLE IF NOT EXISTS note (id INT AUTO_INCREMENT PRIMARY KEY, body TEXT)");
    server->Insert("note", rt::ArrayOf("body"), rt::ArrayOf("written by the embedded server"));
    auto notes = server->Query("SELECT COUNT(*) AS n FROM note");
    std::cout << "notes: " << notes->FieldGet("n").AsInt() << '\n';
    talvern::_CLOSEHOSTS("ALL");  // ends every server object of the process
    return 0;
  } catch (const rt::Failure& failure) {
    std::cerr << failure.SubSystem() << '/' << failure.SubCode() << ": "
              << failure.Description() << '\n';
    return 1;
  }
}
