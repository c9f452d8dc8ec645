// The export macros. The libraries are compiled with hidden visibility, so a shared build
// exports only what a public header declares between TALVERN_PUBLIC_BEGIN and TALVERN_PUBLIC_END;
// helpers a public header must name but nobody outside may call go between
// TALVERN_INTERNAL_BEGIN and TALVERN_INTERNAL_END. A static build is unaffected.
#pragma once

// A region, not a mark per declaration: every declaration of a public header is API, and a
// region cannot forget one. The first declaration's visibility holds for the definition.
#define TALVERN_PUBLIC_BEGIN _Pragma("GCC visibility push(default)")
#define TALVERN_PUBLIC_END _Pragma("GCC visibility pop")
#define TALVERN_INTERNAL_BEGIN _Pragma("GCC visibility push(hidden)")
#define TALVERN_INTERNAL_END _Pragma("GCC visibility pop")
// One member of a public class that takes a private type: not exported.
#define TALVERN_HIDDEN __attribute__((visibility("hidden")))
