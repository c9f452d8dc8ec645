// The export object against both servers: the worker chosen by type number, the empty file
// name, forwarding of other messages to the worker, and Write.
#include "source/export/ttalvernexport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/registry.h"
#include "runtime/office/automation.h"
#include "runtime/rtl/internal/file_system.h"
#include "source/talvern.h"
#include "tests/source/export/export_fixture.h"

namespace talvern::testing {
namespace {

using ExportObjectTest = ExportTest;

// An export object, its worker and the query they hold are freed with the application's last
// reference: a lasting back link from the worker would keep the three alive for good.
TEST_P(ExportObjectTest, ThePairIsFreedWithTheApplicationsLastReference) {
  MakePeople(2);
  auto q = Open("SELECT * FROM people");
  const int before = q->RefCount();
  {
    auto e = TTalvernExport::Create()->New(1, rt::Value(q), Path("pair.txt"));
    rt::Value worker = e->oExport;
    rt::Value seen;
    e->bOnStart = rt::NewBlock([&](rt::Args) -> rt::Value {
      seen = rt::Send(worker, "oMain");
      return rt::Value();
    });
    e->Start();
    EXPECT_TRUE(seen.Same(rt::Value(e)));  // lent while it runs
    e->bOnStart = rt::Value();
  }
  EXPECT_EQ(q->RefCount(), before);
}

TEST_P(ExportObjectTest, TypeNumberChoosesTheWorker) {
  MakePeople(1);
  auto q = Open("SELECT * FROM people");
  struct Case {
    rt::Value type;
    const char* worker;  // "" for none
    const char* file;
  } cases[] = {
      {rt::Value(), "TTALVERNTOTEXT", "a.txt"},
      {1, "TTALVERNTOTEXT", "a.txt"},
      {2, "TTALVERNTOEXCEL", "a.xlsx"},
      {3, "TTALVERNTODBF", "a.dbf"},
      {4, "TTALVERNTOHTML", "a.html"},
      {5, "TTALVERNTOWORD", "a.docx"},
      {6, "TTALVERNTOSQL", "a.sql"},
      {7, "", "a.txt"},
      {0, "", "a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.worker);
    auto e = TTalvernExport::Create()->New(c.type, rt::Value(q), Path(c.file));
    EXPECT_EQ(e->nType.AsInt(), c.type.IsNil() ? 1 : c.type.AsInt());
    if (*c.worker == 0) {
      EXPECT_TRUE(e->oExport.IsNil());
      continue;
    }
    ASSERT_TRUE(e->oExport.IsObject());
    EXPECT_EQ(e->oExport.object()->ClassName(), c.worker);
    EXPECT_TRUE(e->oExport.object()->IsKindOf("TTalvernExport"));
    // The worker reaches its export object while the export object runs it, not for good.
    EXPECT_TRUE(rt::Send(e->oExport, "oMain").IsNil());
    EXPECT_TRUE(e->oMain.IsNil());
    // The worker's own copies of the export object's members stay NIL.
    EXPECT_TRUE(rt::Send(e->oExport, "oQuery").IsNil());
    EXPECT_TRUE(rt::Send(e->oExport, "cFileName").IsNil());
  }
  EXPECT_TRUE(log_.entries.empty());
  // The office workers started an instance each, which runs until an export ends it.
  for (const char* id : {"Excel.Application", "Word.Application"}) {
    EXPECT_EQ(rt::office::RunningInstances(id), 1) << id;
    rt::Send(rt::GETACTIVEOBJECT(id), "Quit");
  }
  // No worker: Start is a message sent to NIL, the runtime's error.
  auto none = TTalvernExport::Create()->New(7, rt::Value(q), Path("a.txt"));
  try {
    none->Start();
    ADD_FAILURE() << "no error";
  } catch (const rt::Failure& f) {
    EXPECT_EQ(f.SubSystem(), "BASE");
  }
}

TEST_P(ExportObjectTest, QueryExportMessageMakesTheExportObject) {
  MakePeople(2);
  auto q = Open("SELECT id, name FROM people");
  rt::Value columns = rt::ArrayOf("id");
  rt::Value e = rt::Send(rt::Value(q), "Export", rt::Value(), Path("q.txt"), columns);
  ASSERT_TRUE(e.IsObject());
  EXPECT_EQ(e.object()->ClassName(), "TTALVERNEXPORT");
  EXPECT_EQ(rt::Send(e, "nType").AsInt(), 1);
  EXPECT_TRUE(rt::Send(e, "oQuery").Same(rt::Value(q)));
  EXPECT_TRUE(rt::Send(e, "aColumns").Same(columns));
  EXPECT_TRUE(rt::Send(e, "aPictures").IsNil());
  rt::Send(e, "Start");
  EXPECT_EQ(ReadFile(Path("q.txt")), "1\r\n2\r\n");
}

TEST_P(ExportObjectTest, ClassFunctionsAreRegistered) {
  RegisterLibraryFunctions();
  for (const char* name :
       {"TTALVERNEXPORT", "TTALVERNTOTEXT", "TTALVERNTOSQL", "TTALVERNTOHTML", "TTALVERNTODBF",
        "TTALVERNTOEXCEL", "TTALVERNTOWORD"}) {
    const rt::Value made = rt::CallFunction(name, {});
    ASSERT_TRUE(made.IsObject()) << name;
    EXPECT_EQ(made.object()->ClassName(), name);
    EXPECT_TRUE(rt::Send(made, "oMain").IsNil());
  }
}

TEST_P(ExportObjectTest, EmptyFileNameIsError9027AndCreationGoesOn) {
  MakePeople(1);
  auto q = Open("SELECT * FROM people");
  for (const rt::Value& name : {rt::Value(), rt::Value(""), rt::Value("   ")}) {
    auto e = TTalvernExport::Create()->New(1, rt::Value(q), name);
    EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{9027});
    EXPECT_TRUE(e->cFileName.Same(name));
    EXPECT_TRUE(e->oExport.IsObject());
  }
}

TEST_P(ExportObjectTest, OtherMessagesAreForwardedToTheWorker) {
  MakePeople(1);
  auto q = Open("SELECT * FROM people");
  rt::Value e(TTalvernExport::Create()->New(1, rt::Value(q), Path("a.txt")));
  EXPECT_EQ(rt::Send(e, "cFieldDelimiter").AsString(), ";");
  EXPECT_EQ(rt::Send(e, "_cFieldDelimiter", ",").AsString(), ",");
  EXPECT_EQ(rt::Send(rt::Send(e, "oExport"), "cFieldDelimiter").AsString(), ",");
  // Only the first argument goes on.
  EXPECT_EQ(rt::Send(e, "_cRowDelimiter", "\n", "dropped").AsString(), "\n");
  // Members the export object has are its own.
  rt::Send(e, "_lAddHeader", true);
  EXPECT_FALSE(rt::Send(rt::Send(e, "oExport"), "lAddHeader").AsBool());
  EXPECT_TRUE(rt::Send(e, "lAddHeader").AsBool());
  // A message the worker does not know either is the runtime's error, about the worker.
  try {
    rt::Send(e, "NoSuchMessage");
    ADD_FAILURE() << "no error";
  } catch (const rt::Failure& f) {
    EXPECT_EQ(f.GenCode(), 13);
  }
}

TEST_P(ExportObjectTest, WriteAddsTheLineEndUnlessTold) {
  auto e = TTalvernExport::Create();
  e->hFile = rt::FCREATE(Path("w.txt"));
  e->Write("a");
  e->Write("b", true);
  e->Write("c", rt::Value());
  e->Write(rt::Value(std::string("z\0z", 3)), true);
  e->Close();
  EXPECT_EQ(ReadFile(Path("w.txt")), std::string("a\r\nbc\r\nz\0z", 10));
}

// Failures of the target file were reported as success: a missing folder, /proc, a folder that
// refuses the file (reported as "No such file" once), a full disk (a refused write through the
// file seam), a failed close, and the kernel's /dev/full, which is no file to replace. Each is
// 9046 with the file and the system's reason, and the export stops: no end hook, no rows after
// it.
TEST_P(ExportObjectTest, FileFailuresAreReportedWithTheFileAndTheReason) {
  MakePeople(5);
  struct Guard {
    ~Guard() { rt::internal::Files() = rt::internal::SystemFiles(); }
  } guard;
  enum class Break { kNone, kOpen, kWrite, kClose };
  struct Case {
    int type;
    std::string file;
    Break seam;
    std::string extra;  // the start of the report's text
    bool start_hook;    // whether bOnStart ran
  };
  const std::string missing = Path("no/such/folder/out.");
  std::vector<Case> cases;
  for (const char* kind : {"1", "4", "6"}) {
    const int type = std::atoi(kind);
    const std::string ext = type == 1 ? "txt" : type == 4 ? "html" : "sql";
    cases.push_back({type, missing + ext, Break::kNone,
                     "cannot create " + missing + ext + ": No such file or directory", false});
    cases.push_back({type, "/proc/talvern_out." + ext, Break::kNone,
                     "cannot create /proc/talvern_out." + ext + ": ", false});
    cases.push_back({type, Path("denied." + ext), Break::kOpen,
                     "cannot create " + Path("denied." + ext) + ": Permission denied", false});
    cases.push_back({type, Path("full." + ext), Break::kWrite,
                     "cannot write " + Path("full." + ext) + ": No space left on device", true});
    cases.push_back({type, Path("close." + ext), Break::kClose,
                     "cannot write " + Path("close." + ext) + ": Input/output error", true});
    cases.push_back({type, "/dev/full", Break::kNone,
                     "cannot write /dev/full: not a regular file (a device)", false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto q = Open("SELECT * FROM people");
    auto e = MakeExport(c.type, q, c.file);
    TakeErrors();  // 9030 for /dev/full as an HTML name
    int starts = 0, ends = 0;
    e->bOnStart = rt::NewBlock([&](rt::Args) {
      ++starts;
      return rt::Value();
    });
    e->bOnEnd = rt::NewBlock([&](rt::Args) {
      ++ends;
      return rt::Value();
    });
    if (c.seam == Break::kOpen)
      rt::internal::Files().open = [](const char*, int, unsigned) {
        errno = EACCES;
        return -1;
      };
    if (c.seam == Break::kWrite)
      rt::internal::Files().write = [](int, const void*, std::size_t) -> long long {
        errno = ENOSPC;
        return -1;
      };
    if (c.seam == Break::kClose)
      rt::internal::Files().close = [](int fd) {
        rt::internal::SystemFiles().close(fd);
        errno = EIO;
        return -1;
      };
    EXPECT_TRUE(e->Start().IsNil());
    rt::internal::Files() = rt::internal::SystemFiles();
    ASSERT_EQ(log_.entries.size(), 1u);
    EXPECT_EQ(log_.entries[0].number, 9046);
    EXPECT_TRUE(log_.entries[0].internal);
    EXPECT_EQ(log_.entries[0].extra.AsString().substr(0, c.extra.size()), c.extra);
    log_.entries.clear();
    EXPECT_EQ(starts, c.start_hook ? 1 : 0);
    // A close fails after the end hook; every other failure comes before it.
    EXPECT_EQ(ends, c.seam == Break::kClose ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ExportObjectTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
