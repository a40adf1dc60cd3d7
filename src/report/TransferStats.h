#pragma once
// Files, bytes and whole seconds moved by one protocol in one job. Counts
// and totals are kept in wide fields, so a long night never wraps them.
#include <cstdint>

namespace tx {

class TransferStats {
public:
    void AddUpload(int64_t bytes, int64_t seconds);
    void AddDownload(int64_t bytes, int64_t seconds);
    // Total bytes over total seconds (toward zero); the bytes when no whole second passed.
    int64_t UploadCps() const;
    int64_t DownloadCps() const;

    uint32_t UploadCount = 0;
    int64_t UploadBytes = 0, UploadSeconds = 0;
    uint32_t DownloadCount = 0;
    int64_t DownloadBytes = 0, DownloadSeconds = 0;
};

}  // namespace tx
