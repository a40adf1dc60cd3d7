/*
 * Counts and totals grow through relaxed atomic additions on the plain fields, so a Snapshot taken
 * on another thread reads each field whole while the worker adds. The fields are still read one by
 * one rather than together, so a snapshot may pair a newer count with older bytes.
 */
#include "report/TransferStats.h"

namespace tx {
namespace {

template <class T>
void Add(T& field, T amount) {
    std::atomic_ref<T>(field).fetch_add(amount, std::memory_order_relaxed);
}

template <class T>
T Read(const T& field) {
    // atomic_ref needs a reference it could write through; it only loads here.
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

}  // namespace

void TransferStats::AddUpload(int64_t bytes, int64_t seconds) {
    Add(UploadCount, 1u);
    Add(UploadBytes, bytes);
    Add(UploadSeconds, seconds);
}

void TransferStats::AddDownload(int64_t bytes, int64_t seconds) {
    Add(DownloadCount, 1u);
    Add(DownloadBytes, bytes);
    Add(DownloadSeconds, seconds);
}

// With 300 bytes and 0 seconds the result is 300; with 1200 bytes over 4 seconds it is also 300.
int64_t TransferStats::UploadCps() const { return UploadSeconds <= 0 ? UploadBytes : UploadBytes / UploadSeconds; }
int64_t TransferStats::DownloadCps() const {
    return DownloadSeconds <= 0 ? DownloadBytes : DownloadBytes / DownloadSeconds;
}

TransferStats TransferStats::Snapshot() const {
    TransferStats copy;
    copy.UploadCount = Read(UploadCount);
    copy.UploadBytes = Read(UploadBytes);
    copy.UploadSeconds = Read(UploadSeconds);
    copy.DownloadCount = Read(DownloadCount);
    copy.DownloadBytes = Read(DownloadBytes);
    copy.DownloadSeconds = Read(DownloadSeconds);
    return copy;
}

}  // namespace tx
