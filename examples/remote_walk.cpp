// Connects to a remote server, fills a small table, walks it, changes one chosen row and saves
// it, and shows how a failure arrives: as rt::Failure, with the error's code and text.
#include <iostream>

#include "connection.h"

int main() {
  try {
    auto server = ConnectRemote("talvern_examples");
    server->SqlQuery("DROP TABLE IF EXISTS people");
    server->SqlQuery(
        "CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(40), town VARCHAR(30))");
    const rt::Value columns = rt::ArrayOf("id", "name", "town");
    server->Insert("people", columns, rt::ArrayOf(1, "Ana", "Lugo"));
    server->Insert("people", columns, rt::ArrayOf(2, "Bo", "Vigo"));
    server->Insert("people", columns, rt::ArrayOf(3, "Cy", "Ourense"));

    auto people = server->Query("SELECT id, name, town FROM people ORDER BY id");
    for (people->GoTop(); !people->Eof(); people->Skip())
      std::cout << people->FieldGet("id").AsInt() << ' '
                << rt::ALLTRIM(people->FieldGet("name")).AsString() << '\n';

    // Edit a chosen row, not whatever row the walk ended on: find it first.
    if (people->Locate(rt::ArrayOf(2), rt::ArrayOf("id")) == 0) {
      std::cerr << "row 2 not found\n";
      return 1;
    }
    people->FieldPut("town", "Santiago");
    people->Save();
    auto check = server->Query("SELECT town FROM people WHERE id = 2");
    std::cout << "row 2 now lives in " << rt::ALLTRIM(check->FieldGet("town")).AsString() << '\n';

    people->FieldGet("no_such_column");  // reported: the default error block throws
    std::cerr << "no failure was reported\n";
    return 1;
  } catch (const rt::Failure& failure) {
    // The expected end of this example: the unknown column above.
    std::cout << "caught " << failure.SubSystem() << '/' << failure.SubCode() << ": "
              << failure.Description() << '\n';
    return failure.SubCode() == 9012 ? 0 : 1;
  }
}
