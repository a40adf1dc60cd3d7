#pragma once
// Short strings and numbers. Every text of the system is a short string:
// at most 255 single-byte characters, positions 1-based, 0 = not found,
// letter case ASCII only. Values put into a smaller field are cut with
// CutTo, the one place where a text meets its capacity.
#include <cstdint>
#include <string>
#include <string_view>

namespace tx {

inline constexpr size_t kShortMax = 255;

// The text cut to at most `capacity` characters.
inline std::string CutTo(std::string_view text, size_t capacity = kShortMax) {
    return std::string(text.substr(0, capacity < text.size() ? capacity : text.size()));
}

// The text cut to at most `capacity` characters by taking out its middle,
// for names in messages: the start and the end stay, joined by "...", so a
// long URL or path still shows where it begins and how it ends (and a
// message's reason after it is not lost). Cuts fall between UTF-8
// characters. Below 5 characters of capacity it cuts as CutTo does.
std::string CutMiddle(std::string_view text, size_t capacity = kShortMax);

std::string UpperCase(std::string_view text);
void Trim(std::string& text);  // blanks and NULs at both ends; tabs stay
std::string IntToText(int64_t value);

// The integer syntax of the job file: optional leading blanks, then an
// optional sign and decimal digits, or "$", "x", "X", "0x", "0X" and up to
// eight hexadecimal digits. Nothing may follow. False when the text is not
// such an integer or does not fit 32 bits (value untouched).
[[nodiscard]] bool ParseInt(std::string_view text, int32_t& value);
int32_t TextToInt(std::string_view text);  // 0 when not an integer

std::string TwoDigits(uint32_t value);  // "07", "42", "125"
std::string PadLeft(std::string_view text, size_t width, char fill);  // exactly width chars
std::string Replicate(char c, size_t count);
size_t LastPos(std::string_view text, char c);  // length + 1 when absent
std::string AfterLast(std::string_view text, char c, int n);
std::string UpToLast(std::string_view text, char c, int n);
std::string SplitAt(std::string& text, char c);      // peels the first field off the front
std::string SplitAtLast(std::string& text, char c);  // peels the last field off the back
void ReplaceChars(std::string& text, std::string_view set, char replacement);
bool Contains(std::string_view text, std::string_view part);
bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

std::string HexByte(uint8_t value);
std::string HexWord(uint16_t value);
std::string HexLong(uint32_t value);
// 0..9 for "0".."9", 10..15 for "A".."F" and "a".."f"; -1 for anything else.
int HexDigitValue(char c);
int HexByteValue(std::string_view text);  // -1 when a digit is not hexadecimal

}  // namespace tx
