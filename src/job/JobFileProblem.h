#pragma once
// One thing wrong with a job file, or worth a look before the night: where
// it stands and what to do about it. A fault keeps the job from running; a
// warning is told before the job runs as written.
#include <cstdint>
#include <string>

namespace tx {

struct JobFileProblem {
    uint32_t line = 0;  // 1-based; 0 for the file as a whole
    std::string where;  // the section and key it is about ("[HTTP] LOCATON", "[HTPP]"); may be empty
    std::string text;   // what is wrong and, where it can be told, how to mend it
    bool fault = true;  // true: the job does not run; false: a warning

    bool operator==(const JobFileProblem&) const = default;
};

}  // namespace tx
