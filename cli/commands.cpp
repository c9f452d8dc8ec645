// The jobs: export, backup, restore, script, and the listings.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli/cli.h"
#include "runtime/console/runmain.h"
#include "runtime/dbf/workareas.h"

namespace talvern::cli {

namespace {

// The one statement a command reads: --query, or every row of TABLE.
std::string SourceStatement(const Options& options, const std::string& command) {
  const auto query = options.Value("query");
  if (query && !options.positional.empty())
    throw UsageError("give a TABLE or --query, not both");
  if (query) {
    if (query->empty()) throw UsageError("--query is empty");
    return *query;
  }
  if (options.positional.size() != 1)
    throw UsageError(command + " needs one TABLE or --query SQL");
  return "SELECT * FROM " + QuoteName(options.positional[0]);
}

void NoPositional(const Options& options) {
  if (!options.positional.empty())
    throw UsageError("unexpected argument '" + options.positional[0] + "'");
}

// Export formats: the export type of TTalvernExport and whether it is the CSV form of text.
struct Format {
  const char* name;
  int type;
  bool csv;
  const char* extensions;  // ";"-separated
};
constexpr Format kFormats[] = {
    {"text", 1, false, ";txt;text;"}, {"csv", 1, true, ";csv;"},   {"sql", 6, false, ";sql;"},
    {"html", 4, false, ";html;htm;"}, {"dbf", 3, false, ";dbf;"},  {"xlsx", 2, false, ";xlsx;"},
    {"docx", 5, false, ";docx;"},
};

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

// A file that a cancelled or failed job left cut short.
std::string RemovePartial(const std::string& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return "no file was written";
  if (std::filesystem::remove(file, error)) return "the partial file " + file + " was removed";
  return "the file " + file + " is cut short and could not be removed (" + error.message() + ")";
}

rt::Value ArrayOfTexts(const std::vector<std::string>& texts) {
  rt::Value array = rt::NewArray();
  for (const std::string& text : texts) array.mutable_items().push_back(rt::Value(text));
  return array;
}

std::vector<std::string> Texts(const rt::Value& array) {
  std::vector<std::string> texts;
  if (array.IsArray())
    for (const rt::Value& item : array.items()) texts.push_back(item.AsString());
  return texts;
}

}  // namespace

int RunExport(const Options& options) {
  const std::string statement = SourceStatement(options, "export");
  const auto file = options.Value("to");
  if (!file || file->empty()) throw UsageError("export needs --to FILE");
  const Format& format = FormatOf(options, *file);

  rt::Ref<TTalvernSrv> server = Connect(options);
  rt::Ref<TTalvernQry> query = server->Query(statement);
  rt::Ref<TTalvernExport> exporter =
      TTalvernExport::Create()->New(format.type, rt::Value(query), *file);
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
          : *file;
  try {
    query->GoTop();
    exporter->Start();
    if (format.type == 3) rt::DBCLOSEALL();
  } catch (const Interrupted&) {
    if (format.type == 3) rt::DBCLOSEALL();
    progress.Finish();
    std::cerr << "talvern: export cancelled after " << rows << " rows; " << RemovePartial(written)
              << "\n";
    return kExitInterrupted;
  } catch (...) {
    if (format.type == 3) rt::DBCLOSEALL();
    progress.Finish();
    std::cerr << "talvern: export failed; " << RemovePartial(written) << "\n";
    throw;
  }
  progress.Finish();
  std::cout << written << ": " << rows << " rows (" << format.name << ")\n";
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
  const long step = options.Value("step") ? std::stol(*options.Value("step")) : 0;
  const bool cancelled =
      server->Backup(ArrayOfTexts(tables), *file, options.create_db, options.overwrite,
                     step > 0 ? rt::Value(step) : rt::Value(), rt::Value(), rt::Value(), &cancel,
                     on_backup);
  progress.Finish();
  if (cancelled) {
    std::cerr << "talvern: backup cancelled in table " << current << " after about " << done
              << " of " << total << " rows; nothing kept: " << RemovePartial(*file) << "\n";
    return kExitInterrupted;
  }
  if (server->Failed()) return kExitFailed;
  std::cout << *file << ": " << tables.size() << " tables, " << total << " rows\n";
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
  std::cout << file << ": restored, " << total << " lines\n";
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
  try {
    const rt::Value result = server->ExecuteScript(file, on_statement);
    progress.Finish();
    if (result.IsLogical() && !result.AsBool()) return kExitFailed;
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
  std::cout << file << ": " << done << " statements run and committed\n";
  return kExitOk;
}

int RunTables(const Options& options) {
  NoPositional(options);
  rt::Ref<TTalvernSrv> server = Connect(options);
  if (rt::EMPTY(server->cDBName).AsBool()) throw UsageError("tables needs --database");
  const rt::Value tables = server->ListTables();
  if (server->Failed()) return kExitFailed;
  for (const std::string& name : Texts(tables)) std::cout << name << "\n";
  return kExitOk;
}

int RunDatabases(const Options& options) {
  NoPositional(options);
  rt::Ref<TTalvernSrv> server = Connect(options);
  const rt::Value databases = server->ListDBs();
  if (server->Failed()) return kExitFailed;
  for (const std::string& name : Texts(databases)) std::cout << name << "\n";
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
  for (int c = 1; c <= columns; ++c) head.push_back(query->FieldName(c).AsString());
  lines.push_back(head);
  for (std::int64_t r = 1; r <= query->LastRec(); ++r) {
    query->GetRow(r);
    std::vector<std::string> line;
    for (int c = 1; c <= columns; ++c) {
      const rt::Value v = query->FieldGet(c);
      line.push_back(v.IsNil() ? "NULL" : rt::ALLTRIM(rt::TRANSFORM(v, "")).AsString());
    }
    lines.push_back(line);
  }
  std::vector<std::size_t> widths(static_cast<std::size_t>(columns), 0);
  for (const auto& line : lines)
    for (std::size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], line[c].size());
  for (const auto& line : lines) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); ++c)
      text += line[c] + (c + 1 < line.size() ? std::string(widths[c] - line[c].size() + 2, ' ') : "");
    std::cout << text << "\n";
  }
  return kExitOk;
}

}  // namespace talvern::cli
