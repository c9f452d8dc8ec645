// testemb1_data: fills the demonstration's database "ttalvern" with its table "test", through the
// library itself (embedded server, SqlQuery, Insert). Run from the folder that holds ./dbdir/
// (system tables already made by mariadb-install-db) and ./sysdir/spanish/: scripts/demo-data
// prepares both and then runs this. The table is made anew on every run, always with the same
// rows, so screens of the demonstration can be compared from one run to the next.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "runtime/rt.h"
#include "source/talvern.h"

namespace {

constexpr int kRows = 100;

// Names with accents, and a few in Asian scripts (two display cells per character), so that the
// browse's alignment by display width shows.
const char* const kFirstNames[] = {
    "José",   "María",   "Begoña", "Íñigo",  "Lucía",   "Ramón",   "Inés",    "Jesús",
    "Ángela", "Martín",  "Zoë",    "Óscar",  "Nuria",   "Álvaro",  "Sofía",   "Joaquín",
    "Marta",  "Sebastián", "Elena", "Andrés"};
const char* const kSurnames[] = {
    "Martínez", "Núñez",   "Ibáñez",  "Güell",  "Peña",     "Muñoz",   "Gómez",
    "Sánchez",  "Pérez",   "Rodríguez", "Calderón", "Fernández", "López", "Domínguez",
    "Castaño",  "Velázquez", "Ordóñez", "Díaz",  "Márquez",  "Jiménez"};
const char* const kAsianNames[] = {"山田太郎", "王小明", "김민준", "鈴木花子", "李娜", "佐藤健"};
const char* const kCities[] = {"Cádiz",  "Málaga", "A Coruña", "Logroño", "Córdoba",
                               "León",   "Ávila",  "Cáceres",  "Jaén",    "Almería",
                               "Bilbao", "Girona", "Donostia", "Alcalá",  "Pamplona"};
const char* const kAsianCities[] = {"東京", "北京", "서울", "大阪", "上海", "京都"};
// The first row's note is the longest: the browse fixes a column's width from its first value.
const char* const kNotes[] = {"Cliente habitual, paga a tiempo", "Pago pendiente",
                              "Llamar por la tarde",             "",
                              "Prefiere correo electrónico",     "Descuento del 5 %",
                              "Nuevo este año",                  "Revisar la dirección",
                              "Envío a la oficina",              "Sin observaciones"};

template <class T, std::size_t N>
constexpr std::size_t Count(const T (&)[N]) {
  return N;
}

// Row i (1-based) of the table, in column order.
std::vector<rt::Value> MakeRow(int i) {
  const bool asian = i % 17 == 5;  // rows 5, 22, 39, 56, 73, 90
  std::string name;
  std::string city;
  if (asian) {
    name = kAsianNames[(i / 17) % Count(kAsianNames)];
    city = kAsianCities[(i / 17) % Count(kAsianCities)];
  } else {
    // Steps prime to the list lengths, so every name and city comes up.
    name = std::string(kFirstNames[(i * 7) % Count(kFirstNames)]) + " " +
           kSurnames[(i * 11 + i / 20) % Count(kSurnames)];
    city = kCities[(i * 7 + 3) % Count(kCities)];
  }
  // Every seventh date is missing (a blank date is written as NULL).
  rt::Value born = rt::Value(rt::Date{});
  if (i % 7 != 0) born = rt::Date{rt::Date::FromYmd(1950, 1, 1).julian + i * 197 + (i * i) % 50};
  // Exact amounts with cents, every fifth one negative.
  rt::Int128 cents = static_cast<rt::Int128>(i) * 123457 % 9876543 + i;
  if (i % 5 == 0) cents = -cents;
  rt::Value amount = rt::Value::Decimal(cents, 2, 10);
  bool active = i % 3 != 0;
  rt::Value note = kNotes[(i - 1) % Count(kNotes)];
  return {rt::Value(i), rt::Value(name), rt::Value(city), born, amount, rt::Value(active), note};
}

void Fill() {
  // The demonstration program's own options, so the data is made by the server that reads it.
  rt::Value aOptions =
      rt::ArrayOf("Talvern_server_embedded", "--datadir=./dbdir/", "--language=./sysdir/spanish/",
                  "--skip-innodb", "--key-buffer-size=64MB", "--console");
  rt::Value aGroups = rt::ArrayOf("Talvern_server_embedded", rt::Value());
  rt::Ref<talvern::TTalvernSrv> server =
      talvern::TTalvernSrv::Create()->Embedded(rt::Value(), aOptions, aGroups);
  server->SqlQuery("CREATE DATABASE IF NOT EXISTS ttalvern CHARACTER SET utf8mb4");
  server->SqlQuery("USE ttalvern");
  server->SqlQuery("DROP TABLE IF EXISTS test");
  server->SqlQuery(
      "CREATE TABLE test ("
      " id INT NOT NULL PRIMARY KEY,"
      " nombre VARCHAR(30) NOT NULL,"
      " ciudad VARCHAR(20),"
      " nacido DATE NULL,"
      " saldo DECIMAL(10,2),"
      " activo TINYINT(1),"
      " notas TEXT"
      ") CHARACTER SET utf8mb4");
  rt::Value aColumns =
      rt::ArrayOf("id", "nombre", "ciudad", "nacido", "saldo", "activo", "notas");
  for (int i = 1; i <= kRows; ++i) server->Insert("test", aColumns, rt::Value(MakeRow(i)));
  // The embedded server ends with the process, closing the table cleanly.
  talvern::_CLOSEHOSTS("ALL");
  std::printf("testemb1_data: table ttalvern.test made with %d rows\n", kRows);
}

}  // namespace

int main() {
  // The default error block throws: every failure of the library ends here.
  try {
    Fill();
  } catch (const rt::Failure& f) {
    std::fprintf(stderr, "testemb1_data: %s\n",
                 f.error() ? rt::ErrorMessage(*f.error()).c_str() : f.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "testemb1_data: %s\n", e.what());
    return 1;
  }
  return 0;
}
