// The three module settings (case sensitivity of names, right padding of text, logical values
// of TINYINT(1)), read by every class of the library.
#pragma once

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// Each returns the setting as it was; exactly one logical argument sets it.
rt::Value T_SETCASESENSITIVE(rt::Args args);
rt::Value T_SETPADRIGHT(rt::Args args);
rt::Value T_LOGICALVALUE(rt::Args args);
// C++ readers of the settings (no runtime call).
bool CaseSensitive() noexcept;
bool PadRight() noexcept;
bool LogicalValue() noexcept;
// Back to the initial settings (false, true, true); for tests.
void ResetModuleSettings() noexcept;

}  // namespace talvern

TALVERN_PUBLIC_END
