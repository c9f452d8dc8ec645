// The running instances of the office applications in this process.
#pragma once

#include <string_view>

#include "runtime/core/object.h"

namespace rt::office {

enum class AppKind { kExcel, kWord };

// New application objects (excel.cpp, word.cpp), speaking `language_id`.
Ref<Object> NewExcelApplication(int language_id);
Ref<Object> NewWordApplication(int language_id);

// An application's Quit takes it off the list of running instances.
void InstanceEnded(const Object* application);

}  // namespace rt::office
