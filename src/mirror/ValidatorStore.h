#pragma once
// The validators (Last-Modified, ETag) of the files a mirror holds, kept in
// its state folder from one run to the next, so that a later IFMOD run can
// ask the server for each file only if it changed (a conditional request)
// and, when it has not, knows which file holds it and whether it is a page.
//
// The file is text, one record a line, fields separated by tabs: the visit
// key of the URL that was asked for, the kind of file ("page",
// "stylesheet", "file"), the local file below the location, the URL the
// body came from, the Last-Modified value and the ETag as the server wrote
// them. Lines beginning with "#" and lines that do not read as a record
// (a field missing, a local file that would leave the location) are passed
// over; the file is the crawl's own, but never trusted to name a file
// outside the mirror. No field holds a tab or a line end: a record whose
// texts would is not kept.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/TextStore.h"

namespace tx {

enum class StoredKind : uint8_t { File, Page, Stylesheet };

struct ValidatorRecord {
    StoredKind kind = StoredKind::File;
    std::string localFile;     // below the location, "/" separators ("docs/a.html")
    std::string url;           // the URL the body came from, as FetchOutcome::finalUrl names it
    std::string lastModified;  // as the server wrote it; empty when it sent none
    std::string entityTag;     // as the server wrote it; empty when it sent none

    bool operator==(const ValidatorRecord&) const = default;
};

class ValidatorStore {
public:
    // The file's name in the state folder.
    static constexpr std::string_view kFileName = "validators";

    // The records of a file's text.
    static ValidatorStore Parse(std::string_view text);
    // The text of the file: a heading line, then the records by key.
    std::string Text() const;

    std::optional<ValidatorRecord> Find(std::string_view key) const;
    // Keeps record under key, replacing what was there; a record without
    // any validator, or with a text a line cannot hold, takes the key's
    // record away.
    void Set(std::string_view key, const ValidatorRecord& record);
    void Clear();
    size_t Count() const { return lines_.size(); }
    // True once Set or Clear changed what Parse read.
    bool Changed() const { return changed_; }

private:
    // Adds a record's line (without its key) under key, when it reads.
    bool Take(std::string_view key, std::string_view rest);

    TextStore texts_;
    std::unordered_map<std::string_view, std::string_view> lines_;  // key -> the rest of its line
    bool changed_ = false;
};

}  // namespace tx
