// The job-file reader with its TRANSFER lines: any bytes load or are
// refused, and nothing loaded holds a NUL; every line of the input, read
// as a TRANSFER value, gives a line or ends the list.
#include "FuzzInput.h"
#include "job/TransferLine.h"
#include "job/JobFile.h"

using namespace tx;

namespace {

void CheckText(std::string_view text) { FUZZ_CHECK(text.find('\0') == std::string_view::npos); }

void CheckTransfers(const FtpAssignment& assignment) {
    int64_t maxSize = 0;
    for (const std::string& value : assignment.Transfer) {
        if (value.empty()) break;
        CheckText(value);
        std::optional<TransferLine> line = ParseTransferLine(value, maxSize);
        FUZZ_CHECK(line.has_value());  // only an empty value ends the list
        maxSize = line->maxSizeKb;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = txfuzz::AsText(data, size);
    JobFileResult result = LoadJobFile(txfuzz::WriteScratchFile("job.ini", text));
    FUZZ_CHECK(result.status != JobFileStatus::CannotOpen);
    if (result.status == JobFileStatus::Loaded) {
        for (const HttpAssignment& a : result.job.http) {
            for (const std::string* t : {&a.Name, &a.Url, &a.Location, &a.Exclude, &a.Condition}) CheckText(*t);
            FUZZ_CHECK(a.Url.size() <= kWholeValueMax && a.Location.size() <= kWholeValueMax + 1);
            FUZZ_CHECK(a.Level >= 1 && a.Port != 0);
        }
        for (const FtpAssignment& a : result.job.ftp) {
            for (const std::string* t : {&a.Name, &a.Url, &a.User, &a.Password, &a.Condition}) CheckText(*t);
            CheckTransfers(a);
        }
    } else {
        FUZZ_CHECK(result.job.http.empty() && result.job.ftp.empty());
    }
    // Every line as a TRANSFER value of its own.
    int64_t maxSize = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (std::optional<TransferLine> parsed = ParseTransferLine(line, maxSize)) maxSize = parsed->maxSizeKb;
        else FUZZ_CHECK(line.empty());
    }
    return 0;
}
