// The automation layer that stands in for the office applications: CREATEOBJECT,
// GETACTIVEOBJECT and OLE2TXTERROR over in-process instances of "Excel.Application" and
// "Word.Application", whose object models save real .xlsx and .docx files. Entry point for the
// registry: RegisterOfficeFunctions().
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "../core/value.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// A new running instance of the application named by cId ("Excel.Application" or
// "Word.Application", any case); it runs until its Quit. Another identifier, or an instance the
// fault seam refuses, raises the automation error (subsystem "WINOLE") with OLE2TXTERROR's text
// set, and returns what the error block gave.
Value CREATEOBJECT(const Value& cId = {});
// The running instance of cId that started first; when none runs, the automation error.
Value GETACTIVEOBJECT(const Value& cId = {});
// The text of the last automation error; "S_OK" before any, and after a successful
// CREATEOBJECT or GETACTIVEOBJECT.
Value OLE2TXTERROR();

// Registers CREATEOBJECT, GETACTIVEOBJECT and OLE2TXTERROR. Idempotent.
void RegisterOfficeFunctions();

namespace office {

// The interface language of instances made from now on, as a Windows language identifier.
// By default it is the process locale's (setlocale(LC_MESSAGES), or the environment's when the
// process has none set: es_ES gives 3082, de_DE 1031, en_US 1033, ...). nullopt goes back to
// the locale's. The process locale itself is never changed.
void SetInterfaceLanguage(std::optional<int> language_id);
int InterfaceLanguage();
// The Windows language identifier of a locale name such as "pt_BR.UTF-8" ("C" and unknown
// names give 1033).
int LanguageIdOfLocale(std::string_view locale_name);

// Instances of cId that run now.
int RunningInstances(std::string_view cId);

// Fault seam: while set, CREATEOBJECT asks it first, and an identifier for which it returns a
// text fails with that text (as a machine without the application would).
using CreateFault = std::function<std::optional<std::string>(std::string_view cId)>;
void TEST_SetCreateFault(CreateFault fault);

}  // namespace office
}  // namespace rt

TALVERN_PUBLIC_END
