// The jobs: export, backup, restore, script, and the listings.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>  // mkdtemp
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "cli/cli.h"
#include "runtime/console/runmain.h"
#include "runtime/dbf/workareas.h"
#include "runtime/rtl/strings.h"

namespace talvern::cli {

namespace {

// The one statement a command reads: --query, or every row of TABLE.
std::string SourceStatement(const Options& options, const std::string& command) {
  const auto query = options.Value("query");
  if (query && !options.positional.empty())
    throw UsageError("give a TABLE or --query, not both");
  if (query) {
    // "--query=" counts as given with an empty value, so it is refused here instead of being sent
    // to the server.
    if (query->empty()) throw UsageError("--query is empty");
    return *query;
  }
  if (options.positional.size() != 1)
    throw UsageError(command + " needs one TABLE or --query SQL");
  return "SELECT * FROM " + QuoteName(options.positional[0]);
}

// Called before Connect, so a stray word fails without a password prompt or a connection.
void NoPositional(const Options& options) {
  if (!options.positional.empty())
    throw UsageError("unexpected argument '" + options.positional[0] + "'");
}

// Export formats: the export type of TTalvernExport and whether it is the CSV form of text.
struct Format {
  const char* name;
  int type;
  bool csv;
  // The semicolons at both ends let a search match whole extensions only: ";htm;" is not found
  // inside ";html;".
  const char* extensions;  // ";"-separated
};
// "text" and "csv" share export type 1 and differ only in the csv flag, so code that tests for
// type 1 covers both.
constexpr Format kFormats[] = {
    {"text", 1, false, ";txt;text;"}, {"csv", 1, true, ";csv;"},   {"sql", 6, false, ";sql;"},
    {"html", 4, false, ";html;htm;"}, {"dbf", 3, false, ";dbf;"},  {"xlsx", 2, false, ";xlsx;"},
    {"docx", 5, false, ";docx;"},
};

// A given --format decides alone and must match a name exactly; the extension is not looked at
// then. Otherwise the extension is compared in lower case without its dot: "Report.HTM" becomes
// ";htm;" and selects html. A file without an extension matches nothing and ends in the usage
// error.
const Format& FormatOf(const Options& options, const std::string& file) {
  if (auto name = options.Value("format")) {
    for (const Format& f : kFormats)
      if (*name == f.name) return f;
    throw UsageError("unknown format '" + *name + "'");
  }
  std::string extension = std::filesystem::path(file).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Format& f : kFormats)
    if (!extension.empty() && std::string(f.extensions).find(";" + extension + ";") != std::string::npos)
      return f;
  throw UsageError("cannot tell the format from '" + file + "': give --format");
}

// Whether something stands at the path (a link counts, whatever it points to).
bool Stands(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// An export finished while Ctrl-C was pressed: a new file goes again; one that replaced an
// earlier file stays, the earlier one being gone already.
std::string Saved(const std::string& file, bool stood_before) {
  std::error_code error;
  if (stood_before) return "it finished first, and " + file + " holds it in place of the earlier file";
  if (std::filesystem::remove(file, error)) return "its file " + file + " was removed";
  return "its file " + file + " could not be removed (" + error.message() + ")";
}

// What a job that did not finish left at its target. The library writes every file under a
// temporary name and puts it in place only when it is whole, so the tool removes nothing: what
// stood there before the run is still there.
std::string Left(const std::string& file, bool stood_before) {
  if (stood_before) return "the earlier file " + file + " is unchanged";
  return "no file was written";
}

// After a DBF export that did not finish: its files are the library's to discard, and what a
// close of them could still report is not this run's news.
void CloseTables(const Format& format) noexcept {
  if (format.type != 3) return;
  try {
    rt::DBCLOSEALL();
  } catch (...) {
  }
}

rt::Value ArrayOfTexts(const std::vector<std::string>& texts) {
  rt::Value array = rt::NewArray();
  for (const std::string& text : texts) array.mutable_items().push_back(rt::Value(text));
  return array;
}

// A value that is not an array gives an empty list, so the result alone does not tell a failed
// listing from an empty one.
std::vector<std::string> Texts(const rt::Value& array) {
  std::vector<std::string> texts;
  if (array.IsArray())
    for (const rt::Value& item : array.items()) texts.push_back(item.AsString());
  return texts;
}

}  // namespace

// `--to -`: the export goes to a file of its own in a private temporary folder and is then
// copied to stdout, since every export writes a named regular file.
class StdoutTarget {
 public:
  explicit StdoutTarget(const Format& format) {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvern-export-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw ToolError("cannot make a temporary folder for the export: " +
                      std::string(std::strerror(errno)));
    folder_ = pattern;
    const char* first = format.extensions + 1;
    file_ = (folder_ / ("export." + std::string(first, std::strchr(first, ';')))).string();
  }
  StdoutTarget(const StdoutTarget&) = delete;
  StdoutTarget& operator=(const StdoutTarget&) = delete;
  ~StdoutTarget() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& file() const { return file_; }
  void CopyToStdout() const {
    std::ifstream in(file_, std::ios::binary);
    std::cout << in.rdbuf();
    std::cout.flush();
    if (!in || !std::cout) throw ToolError("the export could not be written to stdout");
  }

 private:
  std::filesystem::path folder_;
  std::string file_;
};

int RunExport(const Options& options) {
  const std::string statement = SourceStatement(options, "export");
  const auto to = options.Value("to");
  if (!to || to->empty()) throw UsageError("export needs --to FILE (or - for stdout)");
  const bool to_stdout = *to == "-";
  // To stdout the format cannot come from a name: CSV unless --format says otherwise.
  const Format& format = to_stdout && !options.Value("format") ? kFormats[1] : FormatOf(options, *to);
  if (to_stdout && format.type == 3)
    throw UsageError("a DBF table may come with a memo file: export it to a FILE, not to -");
  if (to_stdout && (format.type == 2 || format.type == 5) && isatty(STDOUT_FILENO) == 1)
    throw UsageError(std::string("an ") + format.name +
                     " export is a binary file: send stdout to a file or a program, not the terminal");
  std::optional<StdoutTarget> temporary;
  if (to_stdout) temporary.emplace(format);
  const std::string file = to_stdout ? temporary->file() : *to;

  rt::Ref<TTalvernSrv> server = Connect(options);
  rt::Ref<TTalvernQry> query = server->Query(statement);
  rt::Ref<TTalvernExport> exporter =
      TTalvernExport::Create()->New(format.type, rt::Value(query), file);
  if (exporter->oExport.IsNil())
    throw ToolError(std::string("the ") + format.name +
                    " export is not available in this build of the library");
  if (format.type == 1) {
    rt::Send(exporter->oExport, "_lCsv", format.csv);
    if (!format.csv) rt::Send(exporter->oExport, "_lAddHeader", true);
  }

  Progress progress(options.progress, "rows");
  progress.SetTotal(query->LastRec());
  std::int64_t rows = 0;
  InstallInterruptHandler();
  exporter->bOnRow = rt::NewBlock([&](rt::Args) -> rt::Value {
    progress.Update(++rows);
    if (InterruptRequested()) throw Interrupted{};
    return rt::Value();
  });
  // The DBF worker may name the file with ".dbf" added.
  const std::string written =
      format.type == 3 && rt::Send(exporter, "cFileName").IsString()
          ? rt::Send(exporter, "cFileName").AsString()
          : file;
  const std::string shown = to_stdout ? "stdout" : written;
  const bool stood = !to_stdout && Stands(written);
  bool saved = false;  // the export's file is complete and in place
  try {
    query->GoTop();
    exporter->Start();
    if (format.type == 3) rt::DBCLOSEALL();
    saved = true;
    // Ctrl-C after the last row, while the file was saved (a workbook's save takes a while):
    // no row callback came to see it, and the run must not report a success.
    if (InterruptRequested()) throw Interrupted{};
  } catch (const Interrupted&) {
    CloseTables(format);
    progress.Finish();
    std::cerr << "talvern: export cancelled after " << rows << " rows; "
              << (to_stdout ? std::string("nothing was written to stdout")
                  : saved   ? Saved(written, stood)
                            : Left(written, stood))
              << "\n";
    return kExitInterrupted;
  } catch (...) {
    CloseTables(format);
    progress.Finish();
    std::cerr << "talvern: export failed; "
              << (to_stdout ? std::string("nothing was written to stdout") : Left(written, stood))
              << "\n";
    throw;
  }
  progress.Finish();
  if (to_stdout) temporary->CopyToStdout();
  Summary(options, shown + ": " + std::to_string(rows) + " rows (" + format.name + ")");
  return kExitOk;
}

int RunBackup(const Options& options) {
  const auto file = options.Value("to");
  if (!file || file->empty()) throw UsageError("backup needs --to FILE");
  rt::Ref<TTalvernSrv> server = Connect(options);
  std::vector<std::string> tables = options.positional;
  if (tables.empty()) {
    if (rt::EMPTY(server->cDBName).AsBool())
      throw UsageError("backup needs --database");
    tables = Texts(server->ListTables());
    if (tables.empty()) throw ToolError("the database " + server->cDBName.AsString() +
                                        " has no tables to back up");
  }
  // The rows of each table, for the bar's total.
  std::vector<std::int64_t> counts;
  std::int64_t total = 0;
  for (const std::string& table : tables) {
    counts.push_back(server->GetRowsFromTable(table).AsInt());
    total += counts.back();
  }

  Progress progress(options.progress, "rows");
  progress.SetTotal(total);
  rt::Value cancel = false;
  std::int64_t before = 0, done = 0;  // rows of the tables finished, and all so far
  std::int64_t position = 0;
  std::string current;
  InstallInterruptHandler();
  const rt::Value on_backup = rt::NewBlock([&](rt::Args args) -> rt::Value {
    const auto event = rt::Arg(args, 0).AsInt();
    if (event == 2) {
      if (position > 0) before += counts[static_cast<std::size_t>(position - 1)];
      position = rt::Arg(args, 3).AsInt();
      current = rt::Arg(args, 1).AsString();
    } else if (event == 4) {
      done = before + rt::Arg(args, 4).AsInt();
      progress.Update(done);
    }
    if (InterruptRequested()) cancel = true;
    return rt::Value();
  });
  const long step = StepOption(options).value_or(0);
  const bool stood = Stands(*file);
  bool cancelled = false;
  try {
    cancelled =
        server->Backup(ArrayOfTexts(tables), *file, options.create_db, options.overwrite,
                       step > 0 ? rt::Value(step) : rt::Value(), rt::Value(), rt::Value(),
                       &cancel, on_backup);
  } catch (...) {
    progress.Finish();
    std::cerr << "talvern: backup failed; " << Left(*file, stood) << "\n";
    throw;
  }
  progress.Finish();
  if (cancelled) {
    // The library keeps a cancelled run's file only where no earlier file stood.
    std::cerr << "talvern: backup cancelled in table " << current << " after about " << done
              << " of " << total << " rows; "
              << (stood ? Left(*file, true)
                        : "the partial file " + *file + " is kept (it ends where the run stopped)")
              << "\n";
    return kExitInterrupted;
  }
  if (server->Failed()) {
    std::cerr << "talvern: backup failed; " << Left(*file, stood) << "\n";
    return kExitFailed;
  }
  Summary(options, *file + ": " + std::to_string(tables.size()) + " tables, " +
                       std::to_string(total) + " rows");
  return kExitOk;
}

int RunRestore(const Options& options) {
  if (options.positional.size() != 1) throw UsageError("restore needs one FILE");
  const std::string file = options.positional[0];
  if (!std::filesystem::is_regular_file(file)) throw ToolError(file + ": no such file");
  rt::Ref<TTalvernSrv> server = Connect(options);
  Progress progress(options.progress, "lines");
  rt::Value cancel = false;
  std::int64_t line = 0, total = 0;
  InstallInterruptHandler();
  const rt::Value on_restore = rt::NewBlock([&](rt::Args args) -> rt::Value {
    if (rt::Arg(args, 0).AsInt() == 3) {
      total = rt::Arg(args, 2).AsInt();
      line = rt::Arg(args, 3).AsInt();
      progress.SetTotal(total);
      progress.Update(line);
    }
    if (InterruptRequested()) cancel = true;
    return rt::Value();
  });
  // A failing line is reported and the restore goes on with the next one, as the library runs
  // it; each report is one line here, and the run counts as failed.
  int failures = 0;
  const rt::ErrorBlockGuard report(rt::NewBlock([&](rt::Args args) -> rt::Value {
    const rt::Value error = rt::Arg(args, 0);
    if (auto* e = dynamic_cast<rt::Error*>(error.IsObject() ? error.object() : nullptr)) {
      progress.Finish();
      std::cerr << "talvern: " << rt::ErrorReportLine(*e) << "\n";
    }
    ++failures;
    return rt::Value();
  }));
  const bool whole = server->Restore(file, &cancel, on_restore);
  progress.Finish();
  if (cancel.AsBool()) {
    std::cerr << "talvern: restore cancelled at line " << line << " of " << total
              << "; the lines before it were run and are kept (the table in progress may be "
                 "partly filled)\n";
    return kExitInterrupted;
  }
  if (!whole || failures > 0) return kExitFailed;
  Summary(options, file + ": restored, " + std::to_string(total) + " lines");
  return kExitOk;
}

int RunScript(const Options& options) {
  if (options.positional.size() != 1) throw UsageError("script needs one FILE");
  const std::string file = options.positional[0];
  if (!std::filesystem::is_regular_file(file))
    throw ToolError(file + ": no such file");
  rt::Ref<TTalvernSrv> server = Connect(options);
  Progress progress(options.progress, "statements");
  std::int64_t done = 0;
  InstallInterruptHandler();
  const rt::Value on_statement = rt::NewBlock([&](rt::Args args) -> rt::Value {
    done = rt::Arg(args, 0).AsInt();
    progress.SetTotal(rt::Arg(args, 1).AsInt() + 1);
    progress.Update(done);
    // The batch's own handler rolls the transaction back on the way out.
    if (InterruptRequested()) throw Interrupted{};
    return rt::Value();
  });
  // Split where statements end, not at every ";": a literal or comment may hold one (the
  // tool's own SQL export does).
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) throw ToolError(file + ": cannot be read");
  rt::Value statements = ArrayOfTexts(SplitScript(text.str()));
  if (statements.items().empty()) throw ToolError(file + ": no statements");
  try {
    const bool whole = server->MultiQuery(statements, rt::Value(), on_statement);
    progress.Finish();
    if (!whole) return kExitFailed;
  } catch (const Interrupted&) {
    progress.Finish();
    std::cerr << "talvern: script cancelled after " << done
              << " statements; the transaction was rolled back\n";
    return kExitInterrupted;
  } catch (const rt::Failure& e) {
    progress.Finish();
    std::string why = e.error() ? rt::ErrorReportLine(*e.error()) : std::string(e.what());
    while (!why.empty() && why.back() == ' ') why.pop_back();
    throw ToolError("script failed and its transaction was rolled back: " + why);
  }
  Summary(options, file + ": " + std::to_string(done) + " statements run and committed");
  return kExitOk;
}

int RunTables(const Options& options) {
  NoPositional(options);
  rt::Ref<TTalvernSrv> server = Connect(options);
  if (rt::EMPTY(server->cDBName).AsBool()) throw UsageError("tables needs --database");
  const rt::Value tables = server->ListTables();
  if (server->Failed()) return kExitFailed;
  for (const std::string& name : Texts(tables)) std::cout << Printable(name) << "\n";
  return kExitOk;
}

int RunDatabases(const Options& options) {
  NoPositional(options);
  rt::Ref<TTalvernSrv> server = Connect(options);
  const rt::Value databases = server->ListDBs();
  if (server->Failed()) return kExitFailed;
  for (const std::string& name : Texts(databases)) std::cout << Printable(name) << "\n";
  return kExitOk;
}

int RunDescribe(const Options& options) {
  if (options.positional.size() != 1) throw UsageError("describe needs one TABLE");
  rt::Ref<TTalvernSrv> server = Connect(options);
  rt::Ref<TTalvernQry> query = server->Query("SHOW COLUMNS FROM " + QuoteName(options.positional[0]));
  // Field, Type, Null, Key, Default, Extra, in columns as wide as their widest value.
  std::vector<std::vector<std::string>> lines;
  const auto columns = query->FCount();
  std::vector<std::string> head;
  for (int c = 1; c <= columns; ++c) head.push_back(Printable(query->FieldName(c).AsString()));
  lines.push_back(head);
  for (std::int64_t r = 1; r <= query->LastRec(); ++r) {
    query->GetRow(r);
    std::vector<std::string> line;
    for (int c = 1; c <= columns; ++c) {
      const rt::Value v = query->FieldGet(c);
      line.push_back(v.IsNil() || query->FieldIsNull(c).AsBool()
                         ? "NULL"
                         : Printable(rt::ALLTRIM(rt::TRANSFORM(v, "")).AsString()));
    }
    lines.push_back(line);
  }
  std::vector<std::size_t> widths(static_cast<std::size_t>(columns), 0);
  for (const auto& line : lines)
    for (std::size_t c = 0; c < line.size(); ++c)
      widths[c] = std::max(widths[c], rt::Utf8Length(line[c]));
  for (const auto& line : lines) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); ++c)
      text += line[c] + (c + 1 < line.size()
                             ? std::string(widths[c] - rt::Utf8Length(line[c]) + 2, ' ')
                             : "");
    std::cout << text << "\n";
  }
  return kExitOk;
}

}  // namespace talvern::cli
