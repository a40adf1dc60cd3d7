/*
 * Computes a CRC-32 byte by byte from a 256-entry table built at compile time, each entry the
 * result of eight shift-and-xor steps on its index.
 */
#include "common/Crc32.h"

#include <array>

namespace tx {
namespace {
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();
}  // namespace

int32_t Crc32OfString(std::string_view text) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : text) crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return static_cast<int32_t>(~crc);
}

}  // namespace tx
