// Helpers of the fuzz targets: reading typed pieces out of the fuzzer's bytes, and running a
// call under a breaking error block, so that the runtime's errors (the error road working)
// end the call quietly and only crashes, sanitizer reports and escaping exceptions are findings.
#pragma once

#include <stdlib.h>  // mkdtemp

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/limits.h"
#include "runtime/core/settings.h"
#include "runtime/core/value.h"

namespace fuzz {

// The fuzzer's bytes, taken from the front. Past the end every read gives zeros or "".
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const noexcept { return rest_.empty(); }
  std::uint8_t Byte() noexcept {
    if (rest_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return b;
  }
  template <class T>
  T Bits() noexcept {
    T v{};
    std::size_t n = std::min(sizeof v, rest_.size());
    std::memcpy(&v, rest_.data(), n);
    rest_.remove_prefix(n);
    return v;
  }
  // Bytes up to the next zero byte (which is used up), or the rest.
  std::string_view Text() noexcept {
    std::size_t end = rest_.find('\0');
    std::string_view t = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return t;
  }
  std::string_view Rest() noexcept { return std::exchange(rest_, std::string_view()); }

  // A value of any kind the runtime has, arrays a few levels deep.
  rt::Value AnyValue(int depth = 0) {
    switch (Byte() % 9) {
      case 0: return rt::Value();
      case 1: return rt::Value(Text());
      case 2: return rt::Value(static_cast<long long>(Bits<std::int64_t>()));
      case 3: return rt::Value::Int(Bits<std::int32_t>(), Byte(), Byte() % 40);
      case 4: return rt::Value::Double(Bits<double>(), Byte(), Byte() % 40);
      case 5: {
        rt::Int128 m = Bits<rt::Int128>();
        return rt::Value::Decimal(m % rt::kMaxDecimalMantissa, Byte() % 39, Byte());
      }
      case 6: return rt::Value(rt::Date{Bits<std::int32_t>()});
      case 7: return rt::Value(Byte() % 2 == 1);
      default: {
        std::vector<rt::Value> items;
        if (depth < 3)
          for (int n = Byte() % 5; n > 0; --n) items.push_back(AnyValue(depth + 1));
        return rt::Value(std::move(items));
      }
    }
  }

 private:
  std::string_view rest_;
};

// A path in a temporary folder of this process's own, made at the first call.
inline std::string ScratchPath(std::string_view name) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/talvern-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    return std::string(tmpl);
  }();
  return dir + "/" + std::string(name);
}

// Replaces the file at path with bytes.
inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Runs call with a breaking error block and the runtime's default settings; a runtime error
// ends it. Sizes stay small, so that a legitimate SPACE(4e9) is not taken for a leak.
template <class F>
void Guarded(F&& call) {
  rt::TEST_SetSizeLimit(std::size_t{1} << 20);
  rt::ResetSettings();
  rt::Sequence([&] { call(); });
  rt::ResetSettings();
}

}  // namespace fuzz
