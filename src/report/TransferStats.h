#pragma once
// Files, bytes and whole seconds moved by one protocol in one job. Counts
// and totals are kept in wide fields, so a long night never wraps them.
//
// The job adds on its worker thread; a stop signal's summary may read a
// Snapshot on another thread meanwhile. Each addition changes its fields
// as atomic steps, and Snapshot reads them so; every other read is the
// worker's own, or comes once the worker adds no more.
#include <atomic>
#include <cstdint>

namespace tx {

class TransferStats {
public:
    void AddUpload(int64_t bytes, int64_t seconds);
    void AddDownload(int64_t bytes, int64_t seconds);
    // Total bytes over total seconds (toward zero); the bytes when no whole second passed.
    int64_t UploadCps() const;
    int64_t DownloadCps() const;
    // A copy that may be taken on another thread while the worker adds.
    TransferStats Snapshot() const;

    alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t UploadCount = 0;
    alignas(std::atomic_ref<int64_t>::required_alignment) int64_t UploadBytes = 0;
    alignas(std::atomic_ref<int64_t>::required_alignment) int64_t UploadSeconds = 0;
    alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t DownloadCount = 0;
    alignas(std::atomic_ref<int64_t>::required_alignment) int64_t DownloadBytes = 0;
    alignas(std::atomic_ref<int64_t>::required_alignment) int64_t DownloadSeconds = 0;
};

}  // namespace tx
