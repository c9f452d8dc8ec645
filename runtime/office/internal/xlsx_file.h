// Writes a worksheet model as an .xlsx file through libxlsxwriter.
#pragma once

#include <string>

#include "runtime/office/internal/sheet_model.h"

namespace rt::office {

// Writes `sheet` (named `sheet_name`) to `path`, through a temporary file beside it, so that a
// failed save leaves a file already there untouched. False with *error when it cannot.
[[nodiscard]] bool WriteXlsx(const SheetModel& sheet, const std::string& sheet_name,
                             const std::string& path, std::string* error);

}  // namespace rt::office
