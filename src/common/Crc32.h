#pragma once
// CRC-32 of ISO-HDLC (zlib, Ethernet) over the bytes of a text.
#include <cstdint>
#include <string_view>

namespace tx {

// The CRC's bits as a signed value: "abc" gives 0x352441C2, "" gives 0.
int32_t Crc32OfString(std::string_view text);

}  // namespace tx
