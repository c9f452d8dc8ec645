// Constants and little-endian helpers of the DBF and DBT file layouts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rt::dbf {

// Integers go to and from the files low byte first, one byte at a time, so neither the host's byte
// order nor the buffer's alignment matters.
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr std::size_t kMemoBlock = 512;
inline constexpr char kTerminator = 0x0D;
inline constexpr char kEndOfFile = 0x1A;

inline void PutLe16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
inline void PutLe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}
// The top byte is cast before its shift because p[3] promotes to int, where 0x80 shifted by 24
// reaches the sign bit.
inline std::uint32_t GetLe32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline unsigned GetLe16(const unsigned char* p) { return p[0] | (p[1] << 8); }

}  // namespace rt::dbf
