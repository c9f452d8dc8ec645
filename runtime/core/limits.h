// Sizes the runtime refuses to build from a length it was given (SPACE(2^40), ASIZE(a, 2^40)):
// such a request fails on the error road instead of reaching the allocator, which would throw
// std::bad_alloc, or succeed by overcommitting and get the process killed when it is touched.
#pragma once

#include <cstddef>
#include <string_view>

#include "value.h"
#include "visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// The longest text a runtime function or operator makes: 4 GiB - 1 (the longest text a column
// holds) unless lowered for testing.
std::size_t MaxTextLength() noexcept;
// The most items an array is sized to by a call (ARRAY, ASIZE): as many as fit that many bytes.
std::size_t MaxArrayLength() noexcept;
// Lowers both limits (0 restores them), for tests and fuzz targets that must not allocate
// gigabytes when asked to.
void TEST_SetSizeLimit(std::size_t text_bytes) noexcept;

// The runtime's errors for those requests, with the call's arguments; they return what the
// error block gave. A text: BASE/1234 genCode 3 "String overflow". An array: BASE/1131 genCode 2
// "Bound error", as for a negative dimension.
Value StringOverflow(std::string_view operation, Args args);
Value ArrayTooLarge(std::string_view operation, Args args);

}  // namespace rt

TALVERN_PUBLIC_END
