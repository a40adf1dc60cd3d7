#pragma once
// The login's password never appears in what the robot writes: the PASS
// command is logged as "PASS ****", and what a server says (a reply, a
// reason quoting one) goes through MaskSecret before it reaches the window,
// the job log or the debug log. The password is masked where it stands as a
// whole word only: a short or common password ("ftp", "a") must not star
// the letters of other words. Names the user wrote (the user name, the task
// name, paths, patterns) and names from a listing are written as they are.
#include <string>
#include <string_view>

namespace tx {

// What stands in the place of the password.
inline constexpr std::string_view kSecretMask = "****";

// The text with every whole-word occurrence of `secret` replaced by "****";
// the text unchanged when secret is empty. A word is bounded by the text's
// ends, white space, or the quotes, brackets and punctuation that stand
// around a word in a sentence ("'`()[]<>{},;:!?, and "." at a sentence's
// end), "=" and "@" (as in
// "password=X", "user:X@host"); "/" and the other
// characters of paths and names are part of the word, so a path that holds
// the password as one of its parts stays as it is.
std::string MaskSecret(std::string_view text, std::string_view secret);

}  // namespace tx
