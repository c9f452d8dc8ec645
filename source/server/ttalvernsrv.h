// TTalvernSrv: one connection to a remote or the embedded MariaDB server, its settings blocks,
// the query registry, and the one error road (CheckError) of the library.
#pragma once

#include <source_location>
#include <string>

#include "runtime/core/object.h"

namespace talvern {

class TTalvernQry;

class TTalvernSrv : public rt::Object {
 public:
  // A fresh, unconnected and unregistered server object (the class function TTALVERNSRV).
  static rt::Ref<TTalvernSrv> Create();
  const rt::ClassDef& GetClass() const noexcept override;

  // ---- connection lifecycle ----
  // Connects over the client protocol and registers the server (as the default). A failed
  // connection is reported through CheckError; when the report returns, the object is still
  // registered, with lError .T. and hMysql 0. nPort NIL means 3306.
  rt::Ref<TTalvernSrv> New(const rt::Value& cHost = {}, const rt::Value& cUser = {},
                           const rt::Value& cPassword = {}, const rt::Value& nPort = {},
                           const rt::Value& nFlags = {}, const rt::Value& cDBName = {},
                           const rt::Value& bOnError = {}, const rt::Value& cNameHost = {});
  // Starts the embedded server (once per process) and connects to cDBName; registers as New.
  rt::Ref<TTalvernSrv> Embedded(const rt::Value& cDBName = {}, const rt::Value& aOptions = {},
                                const rt::Value& aGroups = {}, const rt::Value& bOnError = {},
                                const rt::Value& cNameHost = {});
  // A client connection with the stored parameters for NIL arguments; neither stored nor checked.
  rt::Value Connect(const rt::Value& cHost = {}, const rt::Value& cUser = {},
                    const rt::Value& cPassword = {}, const rt::Value& nPort = {},
                    const rt::Value& nFlags = {}, const rt::Value& cDBName = {});
  // A new connection with the stored parameters; every registered query is refreshed on it.
  void ReConnect();
  // Closes the connection, ends the queries, leaves the host registry. A second End does nothing.
  void End();

  // ---- statements and errors ----
  // Runs one statement; .T. on success. An empty statement is internal error 9006 and is not
  // sent. bDebug, when set, gets (statement, caller's name, caller's line) first.
  bool SqlQuery(const rt::Value& cQuery,
                std::source_location caller = std::source_location::current());
  bool Execute(const rt::Value& cQuery);
  // The error road: reads the connection's error (when nError is NIL) and a pending internal
  // code, then reconnects (2006 with lReConnect), calls bOnError, or raises the runtime error.
  void CheckError(const rt::Value& nError = {}, const rt::Value& cExtra = {});
  rt::Value ErrorTxt();
  rt::Value ErrorNo();
  bool Ping();
  // A new query made by TTalvernQry's New with cQuery and this server (loaded when cQuery is
  // not NIL).
  rt::Ref<TTalvernQry> Query(const rt::Value& cQuery = {});

  // ---- query registry ----
  rt::Value AddQuery(const rt::Value& oQuery);
  rt::Value GetQueryId();
  void CloseQuery(const rt::Value& nId);
  void CloseAllQuery();
  void SetNameServer(const rt::Value& cName);

  // ---- rows ----
  bool Insert(const rt::Value& cTable, const rt::Value& aColumns, const rt::Value& aValues);
  bool Update(const rt::Value& cTable, const rt::Value& aColumns, const rt::Value& aValues,
              const rt::Value& cWhere = {});

  // Sets nInternalError and runs CheckError: how every library failure is reported.
  void RaiseInternal(int code, const rt::Value& cExtra = {});
  // Whether lError is .T.
  bool Failed() const noexcept { return lError.AsBool(); }

  // Instance data, in declared order.
  rt::Value bOnError;
  rt::Value bOnBackUp;
  rt::Value bOnRestore;
  rt::Value bOnMultiQry;
  rt::Value bDebug;
  rt::Value cDBName;
  rt::Value cPassword;
  rt::Value cHost;
  rt::Value cUser;
  rt::Value cNameHost;
  rt::Value cBuild = "22-Sep-10 9:27:25 PM";
  rt::Value hMysql;
  rt::Value lReConnect;
  rt::Value Cargo;
  rt::Value lError;
  rt::Value nFlags;
  rt::Value nInternalError;
  rt::Value nPort;
  rt::Value aQueries;

 private:
  // Steps shared by New and Embedded after the connection attempt.
  rt::Ref<TTalvernSrv> FinishStart();
  void Register();
};

// Class data of TTalvernSrv (shared by every server object).
rt::Value& ServerQueryIdCounter();   // nQueryId
rt::Value& ServerNameCounter();      // nServerId

// ---- module functions of the server module ----
rt::Value SETSERVERDEFAULT(const rt::Value& oServer);
rt::Value GETSERVERDEFAULT();
rt::Value GETSERVERFROMNAME(const rt::Value& cName);
rt::Value _SELECTHOST(const rt::Value& uHost);
rt::Value _CLOSEHOSTS(const rt::Value& uHost);
// Builds the error object (subsystem TTALVERN or MYSQL) and hands it to the error block.
rt::Value TALVERN_DEFERROR(const rt::Value& oServer, const rt::Value& nError,
                           const rt::Value& lInternal, const rt::Value& cExtra);
rt::Value _INSERTMYSQL(const rt::Value& oServer, const rt::Value& cTable,
                       const rt::Value& aColumns, const rt::Value& aValues);
rt::Value _UPDATEMYSQL(const rt::Value& oServer, const rt::Value& cTable,
                       const rt::Value& aColumns, const rt::Value& aValues,
                       const rt::Value& cWhere);

// The server of a value: the object itself, or NIL for anything that is not a TTalvernSrv.
TTalvernSrv* AsServer(const rt::Value& v) noexcept;

// Registers TTALVERNSRV and the module functions in the runtime's function registry.
void RegisterServerFunctions();

}  // namespace talvern
