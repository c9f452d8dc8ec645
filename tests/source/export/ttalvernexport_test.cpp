// The export object against both servers: the worker chosen by type number, the empty file
// name, forwarding of other messages to the worker, and Write.
#include "source/export/ttalvernexport.h"

#include <gtest/gtest.h>

#include "runtime/core/registry.h"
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
      {2, "", "a.xlsx"},
      {3, "TTALVERNTODBF", "a.dbf"},
      {4, "TTALVERNTOHTML", "a.html"},
      {5, "", "a.docx"},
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
  // No worker: Start is a message sent to NIL, the runtime's error.
  auto none = TTalvernExport::Create()->New(2, rt::Value(q), Path("a.xlsx"));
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
       {"TTALVERNEXPORT", "TTALVERNTOTEXT", "TTALVERNTOSQL", "TTALVERNTOHTML", "TTALVERNTODBF"}) {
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

INSTANTIATE_TEST_SUITE_P(Servers, ExportObjectTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
