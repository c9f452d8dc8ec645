// Writes one query to every file format the export object knows, with a progress line.
// Usage: export_formats OUTDIR
#include <iostream>
#include <string>

#include "connection.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: export_formats OUTDIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  try {
    auto server = ConnectRemote("talvern_examples");
    server->SqlQuery("DROP TABLE IF EXISTS items");
    server->SqlQuery(
        "CREATE TABLE items (id INT PRIMARY KEY, label VARCHAR(20), price DECIMAL(8,2), "
        "added DATE)");
    const rt::Value columns = rt::ArrayOf("id", "label", "price", "added");
    for (int i = 1; i <= 250; ++i)
      server->Insert("items", columns,
                     rt::ArrayOf(i, "item " + std::to_string(i), i * 1.25, "2026-12-21"));
    auto items = server->Query("SELECT * FROM items");
    const long long total = items->LastRec();

    struct Format {
      int type;
      const char* file;
    };
    // The export object's kinds: 1 text, 3 DBF, 4 HTML, 6 SQL script.
    for (const Format& f : {Format{1, "items.txt"}, Format{3, "items.dbf"},
                            Format{4, "items.html"}, Format{6, "items.sql"}}) {
      const std::string path = dir + "/" + f.file;
      items->GoTop();  // the text, DBF and HTML exports write from the current row on
      rt::Value exporter = items->Export(f.type, path);
      long long row = 0;
      // bOnRow runs once per row written.
      rt::Send(exporter, "_bOnRow", rt::NewBlock([&](rt::Args) {
                 if (++row % 50 == 0 || row == total)
                   std::cout << '\r' << path << ": " << row << '/' << total << std::flush;
                 return rt::Value();
               }));
      rt::Send(exporter, "Start");
      std::cout << '\n';
    }
    return 0;
  } catch (const rt::Failure& failure) {
    std::cerr << failure.SubSystem() << '/' << failure.SubCode() << ": "
              << failure.Description() << '\n';
    return 1;
  }
}
