// TTalvernQry: creation and registration, loading and release, the class table and the module
// functions. Parts and rebuilding are in ttalvernqry_parts.cpp, rows and fields in
// ttalvernqry_nav.cpp, editing in ttalvernqry_edit.cpp.
#include "source/query/ttalvernqry.h"

#include <new>

#include "runtime/core/array.h"
#include "runtime/core/hash.h"
#include "runtime/core/no_destructor.h"
#include "runtime/core/registry.h"
#include "source/bridge/connection.h"
#include "source/bridge/result.h"
#include "source/bridge/result_structure.h"
#include "source/common/client_codes.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/server/internal/server_link.h"
#include "source/common/settings.h"
#include "source/export/ttalvernexport.h"
#include "source/query/internal/column_plan.h"
#include "source/query/ttalvernrow.h"

namespace talvern {

rt::Ref<TTalvernQry> TTalvernQry::Create() { return rt::MakeRef<TTalvernQry>(); }

TTalvernQry* AsQuery(const rt::Value& v) noexcept {
  return v.IsObject() ? dynamic_cast<TTalvernQry*>(v.object()) : nullptr;
}

// ---- the server's side ------------------------------------------------------------------------

bool TTalvernQry::ServerSqlQuery(const rt::Value& statement, std::source_location caller) {
  return internal::ServerLink(oServer).SqlQuery(statement, caller);
}

void TTalvernQry::RaiseInternal(int code, const rt::Value& cExtra) {
  internal::ServerLink(oServer).RaiseInternal(code, cExtra);
}

rt::Value TTalvernQry::ServerConnection() { return internal::ServerLink(oServer).Connection(); }

// An allocation of the query's own that failed (the row index, the descriptors, a row's
// values): the server's road, as the client library's own shortage (2008), with the operation.
[[gnu::cold]] void TTalvernQry::ReportOutOfMemory(const char* operation) {
  const rt::Value connection = ServerConnection();
  MarkOutOfMemory(connection);
  internal::ServerLink(oServer).CheckError(rt::Value(), rt::Value(operation));
}

void TTalvernQry::CheckError(const rt::Value& nError) {
  internal::ServerLink(oServer).CheckError(nError);
}

rt::Value TTalvernQry::Export(const rt::Value& nType, const rt::Value& cFileName,
                              const rt::Value& aColumns, const rt::Value& aPictures) {
  return rt::Value(TTalvernExport::Create()->New(nType, rt::Value(rt::Ref<TTalvernQry>(this)),
                                                 cFileName, aColumns, aPictures));
}

// ---- creation and release ---------------------------------------------------------------------

rt::Ref<TTalvernQry> TTalvernQry::New(const rt::Value& statement, const rt::Value& server) {
  rt::Ref<TTalvernQry> self(this);
  if (server.IsNil()) {
    oServer = internal::ServerLink::Default();
  } else if (server.IsObject()) {
    oServer = server;
  } else if (server.IsString()) {
    oServer = internal::ServerLink::Named(server);
  } else {
    oServer = rt::Value();
  }
  if (oServer.IsNil()) {
    internal::RaiseInternal(rt::Value(), kErrNoServer);
    return nullptr;
  }

  cQuery = statement;
  const rt::Value me(self);
  internal::ServerLink link(oServer);
  nQryId = link.GetQueryId();
  link.AddQuery(me);

  nRecCount = 0;
  nRecNo = 0;
  nFCount = 0;
  aColumns = rt::NewArray();
  aTables = rt::NewArray();
  cWhere = "";
  cGroup = "";
  cHaving = "";
  cOrder = "";
  cLimit = "";
  aRow = rt::NewArray();
  aOldRow = rt::NewArray();
  lPagination = false;
  hRow = rt::NewHash();
  hOldRow = rt::NewHash();
  lEof = true;
  lBof = true;
  lAppend = false;
  lCheckChanged = false;

  if (!statement.IsNil()) LoadQuery();
  return self;
}

void TTalvernQry::End() {
  rt::Ref<TTalvernQry> keep(this);  // the registry may hold the last other reference
  internal::ServerLink(oServer).CloseQuery(nQryId);
  oRow = rt::Value();
}

// ---- loading ----------------------------------------------------------------------------------

void TTalvernQry::ResetRowHashes() {
  for (rt::Value* h : {&hRow, &hOldRow}) {
    if (!h->IsHash()) *h = rt::NewHash();
    h->hash()->set_case_match(false);
  }
  // Every column gets an entry in both hashes; entries of columns an earlier load had and this
  // one has not stay. The entries are set by position, which is SetData by the column's name
  // without the 9012 a column with an empty name would raise.
  for (Column& c : *plan_) StoreCell(c, rt::Value());
}

void TTalvernQry::LoadQuery(const rt::Value& lParse) {
  const bool parse = lParse.IsNil() || lParse.AsBool();
  if (!bOnLoadQuery.IsNil()) rt::EVAL(bOnLoadQuery, rt::Value(rt::Ref<TTalvernQry>(this)));
  if (!ServerSqlQuery(cQuery)) return;  // the server reported it; the previous result stays
  if (parse) BuildDatas();

  if (hResult.AsInt() != 0) {
    MYSQLFREERESULT(hResult);
    hResult = 0;
  }
  const rt::Value connection = ServerConnection();
  try {
    StoreAndDescribe(connection);
  } catch (const std::bad_alloc&) {
    // Whatever was held goes, so that no move reads a half-made plan: the query holds no rows.
    if (hResult.AsInt() != 0) MYSQLFREERESULT(hResult);
    hResult = 0;
    nRecCount = 0;
    nRecNo = 0;
    lBof = lEof = true;
    try {
      aStructure = rt::NewArray();
      nFCount = 0;
      plan_->Sync(aStructure);
    } catch (const std::bad_alloc&) {
      // Nothing reads the plan without a result.
    }
    ReportOutOfMemory("TTalvernQry:LoadQuery");
  }
}

void TTalvernQry::StoreAndDescribe(const rt::Value& connection) {
  hResult = MYSQLSTORERESULT(connection);
  if (hResult.AsInt() == 0) {
    if (MYSQLFIELDCOUNT(connection).AsInt() == 0) {
      CheckError();
    } else if (MYSQLGETERRNO(connection).AsInt() != 0) {
      // The statement has result columns but its rows could not be stored: the connection
      // says why (out of memory, lost connection), and that goes the error road.
      CheckError();
    } else {
      // Storing failed without a word from the client library: it comes down to memory.
      internal::ServerLink(oServer).CheckError(kClientOutOfMemory, "the result could not be stored");
    }
    return;
  }

  aStructure = MYSQLRESULTSTRUCTURE(hResult, CaseSensitive(), LogicalValue());
  nRecCount = MYSQLNUMROWS(hResult);
  if (nRecNo.AsInt() < 1) nRecNo = 1;
  nFCount = static_cast<long long>(aStructure.items().size());
  const bool rows = nRecCount.AsInt() > 0;
  lEof = !rows;
  lBof = true;
  plan_->Sync(aStructure);  // a new array: the plan is made again
  ResetRowHashes();
  GetRow();
}

rt::Value TTalvernQry::Refresh(const rt::Value& lParse) {
  // A statement with neither columns nor tables was never split into parts (SHOW TABLES, or
  // a load the server refused before splitting): rebuilt, it would be "SELECT *", which no
  // server runs. Such a query runs its own statement again.
  const bool split = !aColumns.items().empty() || !aTables.items().empty();
  if (split)
    cQuery = Rebuilt(BUILDQUERY(aColumns, aTables, cWhere, cGroup, cHaving, cOrder, cLimit));
  LoadQuery(lParse.IsNil() ? rt::Value(false) : lParse);
  return cQuery;
}

// ---- class table ------------------------------------------------------------------------------

const rt::ClassDef& TTalvernQry::GetClass() const noexcept {
  static const rt::NoDestructor<rt::ClassDef> def([] {
    rt::ClassDef d("TTalvernQry", &rt::HBObjectClass(), true);
    using Q = TTalvernQry;
    using ByValue = rt::Value (Q::*)(const rt::Value&);  // FieldGet's, not its C++ integer form
    d.AddMember("aColumns", rt::SlotOf<&Q::aColumns>)
        .AddMember("aTables", rt::SlotOf<&Q::aTables>)
        .AddMember("aRow", rt::SlotOf<&Q::aRow>)
        .AddMember("aStructure", rt::SlotOf<&Q::aStructure>)
        .AddMember("aOldRow", rt::SlotOf<&Q::aOldRow>)
        .AddMember("bBof", rt::SlotOf<&Q::bBof>)
        .AddMember("bEof", rt::SlotOf<&Q::bEof>)
        .AddMember("bOnFillArray", rt::SlotOf<&Q::bOnFillArray>)
        .AddMember("bOnChangePage", rt::SlotOf<&Q::bOnChangePage>)
        .AddMember("bOnLoadQuery", rt::SlotOf<&Q::bOnLoadQuery>)
        .AddMember("cQuery", rt::SlotOf<&Q::cQuery>)
        .AddMember("cWhere", rt::SlotOf<&Q::cWhere>)
        .AddMember("cGroup", rt::SlotOf<&Q::cGroup>)
        .AddMember("cHaving", rt::SlotOf<&Q::cHaving>)
        .AddMember("cOrder", rt::SlotOf<&Q::cOrder>)
        .AddMember("cLimit", rt::SlotOf<&Q::cLimit>)
        .AddMember("Cargo", rt::SlotOf<&Q::Cargo>)
        .AddMember("hOldRow", rt::SlotOf<&Q::hOldRow>)
        .AddMember("hResult", rt::SlotOf<&Q::hResult>)
        .AddMember("hRow", rt::SlotOf<&Q::hRow>)
        .AddMember("lBof", rt::SlotOf<&Q::lBof>)
        .AddMember("lEof", rt::SlotOf<&Q::lEof>)
        .AddMember("lAppend", rt::SlotOf<&Q::lAppend>)
        .AddMember("lPagination", rt::SlotOf<&Q::lPagination>)
        .AddMember("nFCount", rt::SlotOf<&Q::nFCount>)
        .AddMember("nRecCount", rt::SlotOf<&Q::nRecCount>)
        .AddMember("nRecNo", rt::SlotOf<&Q::nRecNo>)
        .AddMember("nQryId", rt::SlotOf<&Q::nQryId>)
        .AddMember("nCurrentPage", rt::SlotOf<&Q::nCurrentPage>)
        .AddMember("nTotalRows", rt::SlotOf<&Q::nTotalRows>)
        .AddMember("nPageStep", rt::SlotOf<&Q::nPageStep>)
        .AddMember("nMaxPages", rt::SlotOf<&Q::nMaxPages>)
        .AddMember("nCurrentLimit", rt::SlotOf<&Q::nCurrentLimit>)
        .AddMember("oServer", rt::SlotOf<&Q::oServer>)
        .AddMember("oRow", rt::SlotOf<&Q::oRow>)
        .AddMember("lCheckChanged", rt::SlotOf<&Q::lCheckChanged>);
    // Messages in class order. The hidden messages (FieldToNum, SetData) are sent only from
    // inside the class, so they are C++ calls and not in the table.
    d.AddMethod("New", rt::MethodOf<&Q::New>)
        .AddMethod("End", rt::MethodOf<&Q::End>)
        .AddMethod("Bof", rt::MethodOf<&Q::Bof>)
        .AddMethod("BuildDatas", rt::MethodOf<&Q::BuildDatas>)
        .AddMethod("BuildDataWhere", rt::MethodOf<&Q::BuildDataWhere>)
        .AddMethod("BuildQuery", rt::MethodOf<&Q::BuildQuery>)
        .AddMethod("CheckError", rt::MethodOf<&Q::CheckError>)
        .AddMethod("Delete", rt::MethodOf<&Q::Delete>)
        .AddMethod("Export", rt::MethodOf<&Q::Export>)
        .AddMethod("Eof", rt::MethodOf<&Q::Eof>)
        .AddMethod("FCount", rt::MethodOf<&Q::FCount>)
        .AddMethod("FieldLen", rt::MethodOf<&Q::FieldLen>)
        .AddMethod("FieldDec", rt::MethodOf<&Q::FieldDec>)
        .AddMethod("FieldName", rt::MethodOf<&Q::FieldName>)
        .AddMethod("FieldPos", rt::MethodOf<&Q::FieldPos>)
        .AddMethod("FieldGet", rt::MethodOf<static_cast<ByValue>(&Q::FieldGet)>)
        .AddMethod("FieldIsNull", rt::MethodOf<&Q::FieldIsNull>)
        .AddMethod("FieldType", rt::MethodOf<&Q::FieldType>)
        .AddMethod("FieldMySqlType", rt::MethodOf<&Q::FieldMySqlType>)
        .AddMethod("FieldPut", rt::MethodOf<&Q::FieldPut>)
        .AddMethod("FillArray", rt::MethodOf<&Q::FillArray>)
        .AddMethod("FirstPage", rt::MethodOf<&Q::FirstPage>)
        .AddMethod("Find", rt::MethodOf<&Q::Find>)
        .AddMethod("GetBlankRow", rt::MethodOf<&Q::GetBlankRow>)
        .AddMethod("GetRow", rt::MethodOf<&Q::GetRow>)
        .AddMethod("GoTo", rt::MethodOf<&Q::GoTo>)
        .AddMethod("GetRowObj", rt::MethodOf<&Q::GetRowObj>)
        .AddMethod("GoBottom", rt::MethodOf<&Q::GoBottom>)
        .AddMethod("GoTop", rt::MethodOf<&Q::GoTop>)
        .AddMethod("IsEqual", rt::MethodOf<&Q::IsEqual>)
        .AddMethod("IsSingleTable", rt::MethodOf<&Q::IsSingleTable>)
        .AddMethod("IsCommand", rt::MethodOf<&Q::IsCommand>)
        .AddMethod("LastPage", rt::MethodOf<&Q::LastPage>)
        .AddMethod("LastRec", rt::MethodOf<&Q::LastRec>)
        .AddMethod("LoadQuery", rt::MethodOf<&Q::LoadQuery>)
        .AddMethod("Locate", rt::MethodOf<&Q::Locate>)
        .AddMethod("MakePrimaryKeyWhere", rt::MethodOf<&Q::MakePrimaryKeyWhere>)
        .AddMethod("GoToPage", rt::MethodOf<&Q::GoToPage>)
        .AddMethod("NextPage", rt::MethodOf<&Q::NextPage>)
        .AddMethod("PrevPage", rt::MethodOf<&Q::PrevPage>)
        .AddMethod("RecNo", rt::MethodOf<&Q::RecNo>)
        .AddMethod("RecCount", rt::MethodOf<&Q::RecCount>)
        .AddMethod("Refresh", rt::MethodOf<&Q::Refresh>)
        .AddMethod("Save", rt::MethodOf<&Q::Save>)
        .AddMethod("Seek", rt::MethodOf<&Q::Seek>)
        .AddMethod("SetNewFilter", rt::MethodOf<&Q::SetNewFilter>)
        .AddMethod("SetWhere", rt::MethodOf<&Q::SetWhere>)
        .AddMethod("SetGroup", rt::MethodOf<&Q::SetGroup>)
        .AddMethod("SetHaving", rt::MethodOf<&Q::SetHaving>)
        .AddMethod("SetOrder", rt::MethodOf<&Q::SetOrder>)
        .AddMethod("SetLimit", rt::MethodOf<&Q::SetLimit>)
        .AddMethod("SetPages", rt::MethodOf<&Q::SetPages>)
        .AddMethod("Skip", rt::MethodOf<&Q::Skip>)
        .AddMethod("VerifyValue", rt::MethodOf<&Q::VerifyValue>)
        .AddMethod("Undo", rt::MethodOf<&Q::Undo>)
        .AddMethod("Zap", rt::MethodOf<&Q::Zap>);
    // Every other message is a column's name or its assignment form.
    d.SetErrorHandler([](rt::Object& self, std::string_view message, rt::Args args) {
      return static_cast<Q&>(self).OnError(message, args);
    });
    return d;
  }());
  return *def;
}

// ---- module functions -------------------------------------------------------------------------

rt::Value VERIFYVALUE(const rt::Value& oQuery, const rt::Value& nPos, const rt::Value& uValue) {
  TTalvernQry* q = AsQuery(oQuery);
  return q ? q->VerifyValue(nPos, uValue) : rt::Value();
}

void RegisterQueryFunctions() {
  static const rt::FunctionTable table({
      {"TTALVERNQRY", [](rt::Args) { return rt::Value(TTalvernQry::Create()); }},
      {"TTALVERNROW", [](rt::Args) { return rt::Value(TTalvernRow::Create()); }},
      {"VERIFYVALUE", rt::Adapt<&VERIFYVALUE>},
  });
  (void)table;
}

}  // namespace talvern
