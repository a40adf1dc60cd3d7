#pragma once
// Text files read in pieces, with byte positions that survive closing and
// reopening the file.
#include <cstdint>
#include <string>

#include "platform/FileSystem.h"

namespace tx {

// Offset of the next byte a read would deliver; -1 when the file is not open.
int64_t GetTextPos(platform::File& f);
// The next read delivers the byte at offset; nothing changes when it cannot.
void SetTextPos(platform::File& f, int64_t offset);
// Up to maxLen bytes, stopping before a LF, CR or NUL (not taken).
void ReadTextPiece(platform::File& f, std::string& text, size_t maxLen = 255);
// The rest of the line and its line end: CR, LF, CR LF, LF CR or NUL.
// Characters beyond maxLen are dropped.
void SkipTextLine(platform::File& f, std::string& text, size_t maxLen = 255);

}  // namespace tx
