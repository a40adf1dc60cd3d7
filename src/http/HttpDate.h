#pragma once
// The date of a Last-Modified field, in any letter case, in the three forms
// servers write: "Sun, 06 Nov 1994 08:49:37 GMT" (the usual one),
// "Sunday, 06-Nov-94 08:49:37 GMT" (two-digit years: above 80 are 19xx,
// 0 to 80 are 20xx) and "Sun Nov  6 08:49:37 1994" (the C library's form).
// The zone word is not read: the time is kept as written.
#include <cstdint>
#include <string_view>

namespace tx {

// The packed DOS date and time; 0 when the value is none of the forms or
// names an impossible day or time.
uint32_t ParseHttpDate(std::string_view value);

}  // namespace tx
