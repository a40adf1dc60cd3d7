#pragma once
// The login's password never appears in what the robot writes: every text
// that could hold it (a server's reply, a name from a listing, a path from
// a TRANSFER line) goes through MaskSecret before it reaches the window,
// the job log or the debug log. The robot's own words are never masked.
#include <string>
#include <string_view>

namespace tx {

// What stands in the place of the password.
inline constexpr std::string_view kSecretMask = "****";

// The text with every occurrence of `secret` (taken from the left, not
// overlapping) replaced by "****"; the text unchanged when secret is empty.
std::string MaskSecret(std::string_view text, std::string_view secret);

}  // namespace tx
