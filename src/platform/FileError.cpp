/*
 * Maps the stored errno, and whether a missing entry was a folder, to the predicates and the text
 * declared with FileError.
 */
#include "platform/FileError.h"

#include <cstring>

namespace platform {

bool FileError::AccessDenied() const {
    switch (systemError_) {
        case EACCES:
        case EPERM:
        case EROFS:
        // These count as refused even though they are not permission errors: an entry of the wrong
        // kind, a taken name, a non-empty folder or a busy file stands in the way.
        case EISDIR:
        case EEXIST:
        case ENOTEMPTY:
        case EBUSY:
        case ETXTBSY:
            return true;
        default:
            return false;
    }
}

bool FileError::AlreadyExists() const { return systemError_ == EEXIST; }

std::string FileError::Text() const {
    if (systemError_ == 0) return "no error";
    std::string text;
    if (systemError_ == ENOENT) {
        text = folderMissing_ ? "folder not found" : "file not found";
    } else {
        // The system's own words; a sentence of ours goes on after them, so
        // the capital of strerror's text goes.
        char buffer[256];
        text = strerror_r(systemError_, buffer, sizeof buffer);
        // Only the first letter is lowered, and only when the second is not also a capital, so a
        // leading acronym keeps its case: "Permission denied" becomes "permission denied".
        if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
            text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    if (operation_ == FileOperation::Close) text += " when closing";
    return text;
}

}  // namespace platform
