// bench_office: a query's rows exported through the export object against direct writers of
// the same files, interleaved in one process on the embedded server:
//   xlsx: 200,000 rows of 8 mixed columns through TTalvernExport type 2 (clipboard blocks,
//         Paste, the sheet model, SaveAs) against a plain C loop over the stored result that
//         writes the same cells, widths and formats straight through libxlsxwriter;
//   docx: 10,000 rows through type 5 against a direct writer of the same table (the
//         document's XML built in one string and zipped with libzip).
// Both sides run the statement and store its result inside the measurement. Ends with one line
// per format:
//   office format=F rows=N lib_s=... direct_s=... time_ratio=... mem_ratio=...
// Usage: bench_office [--xlsx-rows N] [--docx-rows N] [--repeat R] [--direct-constant-memory 1]
//   (the direct loop uses libxlsxwriter's default mode, which keeps every cell until the
//   workbook closes; the flag makes it stream rows as the export's SaveAs does)
// The direct sides are the limit here, so this program alone sees libxlsxwriter's, libzip's
// and MariaDB's headers outside their layers. Memory is the heap's peak growth during a run.
#include <mysql.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_data_dir.h"
#include "bench/heap_accounting.h"
#include "runtime/office/automation.h"
#include "runtime/rt.h"
#include "source/talvern.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  long long heap_bytes = 0;
};

template <class Body>
Run Measure(Body body) {
  const long long base = bench::heap_now.load();
  bench::heap_peak.store(base);
  const auto start = Clock::now();
  body();
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.heap_bytes = bench::heap_peak.load() - base;
  return r;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Must(talvern::TTalvernSrv& srv, const std::string& sql) {
  if (!srv.SqlQuery(sql)) std::exit(1);
}

std::string TableOf(int rows) { return "o_" + std::to_string(rows); }

// id INT, name VARCHAR(40), town VARCHAR(30), born DATE with every tenth NULL, amount
// DECIMAL(12,2), qty INT, flag TINYINT(1), note VARCHAR(60).
void MakeTable(talvern::TTalvernSrv& srv, int rows) {
  const std::string t = TableOf(rows), n = std::to_string(rows);
  Must(srv, "DROP TABLE IF EXISTS " + t);
  Must(srv, "CREATE TABLE " + t +
                " (id INT PRIMARY KEY, name VARCHAR(40), town VARCHAR(30), born DATE NULL, "
                "amount DECIMAL(12,2), qty INT, flag TINYINT(1), note VARCHAR(60)) "
                "ENGINE=MyISAM CHARACTER SET utf8mb4");
  Must(srv, "INSERT INTO " + t + " SELECT seq, CONCAT('Name', LPAD(seq * 7919 % " + n +
                ", 7, '0')), ELT(1 + seq % 5, 'Oslo', 'Bergen', 'Trondheim', 'Stavanger', "
                "'Troms\xC3\xB8'), IF(seq % 10 = 0, NULL, DATE('1950-01-01') + INTERVAL seq % "
                "20000 DAY), (seq % 100000) / 100 + 0.25, seq % 1000, seq % 2, "
                "CONCAT('a note on row ', seq, ', somewhat longer') FROM seq_1_to_" +
                n);
}

bool direct_constant_memory = false;

const char* const kNames[8] = {"id", "name", "town", "born", "amount", "qty", "flag", "note"};

// ---- the library -----------------------------------------------------------------------------

Run LibraryExport(const rt::Value& server, int rows, int type, const std::string& file) {
  return Measure([&] {
    auto q = talvern::TTalvernQry::Create()->New("SELECT * FROM " + TableOf(rows), server);
    auto e = talvern::TTalvernExport::Create()->New(type, rt::Value(q), file);
    e->Start();
    q->End();
  });
}

// ---- direct writers --------------------------------------------------------------------------

MYSQL_RES* Store(MYSQL* mysql, int rows) {
  const std::string sql = "SELECT * FROM " + TableOf(rows);
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
    std::fprintf(stderr, "bench_office: %s\n", mysql_error(mysql));
    std::exit(1);
  }
  return mysql_store_result(mysql);
}

// The same workbook as the export writes: header in bold with a medium bottom border, the
// widths and formats of the columns, numbers as numbers, dates as dates, logicals as logicals.
Run DirectXlsx(MYSQL* mysql, int rows, const std::string& file) {
  return Measure([&] {
    MYSQL_RES* res = Store(mysql, rows);
    lxw_workbook_options options{};
    options.constant_memory = direct_constant_memory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_bottom(head, LXW_BORDER_MEDIUM);
    lxw_format* number = workbook_add_format(wb);
    format_set_num_format(number, "0");
    format_set_align(number, LXW_ALIGN_RIGHT);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "mm/dd/yy");
    format_set_align(date, LXW_ALIGN_RIGHT);
    const double widths[8] = {13, 42, 32, 12, 16, 13, 6, 62};
    lxw_format* column_formats[8] = {number, nullptr, nullptr, date,
                                     number, number,  nullptr, nullptr};
    for (int c = 0; c < 8; ++c) {
      worksheet_set_column(ws, c, c, widths[c], column_formats[c]);
      worksheet_write_string(ws, 0, c, kNames[c], head);
    }
    lxw_row_t r = 1;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      worksheet_write_number(ws, r, 0, std::strtod(row[0], nullptr), number);
      worksheet_write_string(ws, r, 1, row[1], nullptr);
      worksheet_write_string(ws, r, 2, row[2], nullptr);
      if (row[3]) {
        lxw_datetime d{};
        std::sscanf(row[3], "%d-%d-%d", &d.year, &d.month, &d.day);
        worksheet_write_datetime(ws, r, 3, &d, date);
      }
      worksheet_write_number(ws, r, 4, std::strtod(row[4], nullptr), number);
      worksheet_write_number(ws, r, 5, std::strtod(row[5], nullptr), number);
      worksheet_write_boolean(ws, r, 6, row[6][0] != '0', nullptr);
      worksheet_write_string(ws, r, 7, row[7], nullptr);
      ++r;
    }
    if (workbook_close(wb) != LXW_NO_ERROR) std::fprintf(stderr, "bench_office: direct xlsx\n");
    mysql_free_result(res);
  });
}

void AppendXml(std::string& out, const char* text) {
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += *p;
    }
  }
}

// The same table as the export writes (the values as its cells show them), in a package of
// the parts a reader needs.
Run DirectDocx(MYSQL* mysql, int rows, const std::string& file) {
  return Measure([&] {
    MYSQL_RES* res = Store(mysql, rows);
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:tbl>"
        "<w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>"
        "<w:tblGrid>";
    for (int c = 0; c < 8; ++c) body += "<w:gridCol w:w=\"1134\"/>";
    body += "</w:tblGrid>";
    auto cell = [&](const char* text) {
      body +=
          "<w:tc><w:tcPr><w:tcW w:w=\"1134\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t "
          "xml:space=\"preserve\">";
      AppendXml(body, text ? text : "");
      body += "</w:t></w:r></w:p></w:tc>";
    };
    body += "<w:tr>";
    for (const char* name : kNames) cell(name);
    body += "</w:tr>";
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      body += "<w:tr>";
      for (int c = 0; c < 8; ++c) cell(row[c]);
      body += "</w:tr>";
    }
    body += "</w:tbl><w:p/><w:sectPr/></w:body></w:document>";
    const std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
        "Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override "
        "PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [name, data] :
         {std::pair<const char*, const std::string*>{"[Content_Types].xml", &types},
          {"_rels/.rels", &rels},
          {"word/document.xml", &body}})
      zip_file_add(z, name, zip_source_buffer(z, data->data(), data->size(), 0), 0);
    if (zip_close(z) != 0) std::fprintf(stderr, "bench_office: direct docx\n");
    mysql_free_result(res);
  });
}

struct Figures {
  std::vector<double> lib_s, direct_s, time_ratio, mem_ratio;
  std::vector<long long> lib_mem, direct_mem;
};

}  // namespace

int main(int argc, char** argv) {
  int xlsx_rows = 200000, docx_rows = 10000, repeat = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--xlsx-rows") == 0) xlsx_rows = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--docx-rows") == 0) docx_rows = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--direct-constant-memory") == 0)
      direct_constant_memory = std::atoi(argv[i + 1]) != 0;
  }
  const fs::path datadir = bench::MakeDataDir("bench_office");
  const fs::path out = fs::temp_directory_path() / ("bench_office_out_" + std::to_string(getpid()));
  fs::create_directories(out);
  const rt::Value options = rt::ArrayOf(
      "bench_office", "--no-defaults", "--datadir=" + datadir.string(), "--skip-innodb",
      "--default-storage-engine=MyISAM", "--lc-messages-dir=/usr/share/mysql",
      "--key-buffer-size=64M", "--performance-schema=OFF", "--character-set-server=utf8mb4");
  auto srv = talvern::TTalvernSrv::Create()->Embedded(rt::Value(), options,
                                                      rt::ArrayOf("bench_office_server"));
  if (srv->Failed()) return 1;
  Must(*srv, "CREATE DATABASE IF NOT EXISTS bench");
  Must(*srv, "USE bench");
  MakeTable(*srv, xlsx_rows);
  if (docx_rows != xlsx_rows) MakeTable(*srv, docx_rows);
  rt::office::SetInterfaceLanguage(1033);

  MYSQL* raw = mysql_init(nullptr);
  mysql_options(raw, MYSQL_OPT_USE_EMBEDDED_CONNECTION, nullptr);
  mysql_options(raw, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(raw, nullptr, nullptr, nullptr, "bench", 0, nullptr, 0)) {
    std::fprintf(stderr, "bench_office: raw connection: %s\n", mysql_error(raw));
    return 1;
  }
  const rt::Value server(srv);
  struct Format {
    const char* name;
    int type;
    int rows;
    Run (*direct)(MYSQL*, int, const std::string&);
  } formats[] = {{"xlsx", 2, xlsx_rows, DirectXlsx}, {"docx", 5, docx_rows, DirectDocx}};
  std::printf("%-6s %8s %4s %9s %9s %12s %12s\n", "format", "rows", "run", "lib_s", "direct_s",
              "lib_heap_MiB", "dir_heap_MiB");
  Figures figures[2];
  for (int run = 0; run < repeat; ++run) {
    for (int f = 0; f < 2; ++f) {
      const Format& fm = formats[f];
      const std::string lib_file = (out / (std::string("lib.") + fm.name)).string();
      const std::string direct_file = (out / (std::string("direct.") + fm.name)).string();
      // Alternate which side goes first, so neither always finds a warmer cache.
      Run lib, direct;
      if (run % 2 == 0) {
        lib = LibraryExport(server, fm.rows, fm.type, lib_file);
        direct = fm.direct(raw, fm.rows, direct_file);
      } else {
        direct = fm.direct(raw, fm.rows, direct_file);
        lib = LibraryExport(server, fm.rows, fm.type, lib_file);
      }
      Figures& g = figures[f];
      g.lib_s.push_back(lib.seconds);
      g.direct_s.push_back(direct.seconds);
      g.time_ratio.push_back(lib.seconds / direct.seconds);
      g.mem_ratio.push_back(static_cast<double>(lib.heap_bytes) /
                            static_cast<double>(direct.heap_bytes));
      std::printf("%-6s %8d %4d %9.3f %9.3f %12.1f %12.1f\n", fm.name, fm.rows, run + 1,
                  lib.seconds, direct.seconds, lib.heap_bytes / 1048576.0,
                  direct.heap_bytes / 1048576.0);
      std::fflush(stdout);
    }
  }
  // The ratios are medians of each run's pair, which ran back to back on a machine in the same
  // state.
  for (int f = 0; f < 2; ++f)
    std::printf(
        "office format=%s rows=%d lib_s=%.3f direct_s=%.3f time_ratio=%.2f mem_ratio=%.2f\n",
        formats[f].name, formats[f].rows, Median(figures[f].lib_s), Median(figures[f].direct_s),
        Median(figures[f].time_ratio), Median(figures[f].mem_ratio));
  mysql_close(raw);
  srv->End();
  std::error_code ignored;
  fs::remove_all(datadir, ignored);
  fs::remove_all(out, ignored);
  return 0;
}
