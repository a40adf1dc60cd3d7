#include "report/TransferStats.h"

namespace tx {

void TransferStats::AddUpload(int64_t bytes, int64_t seconds) {
    ++UploadCount;
    UploadBytes += bytes;
    UploadSeconds += seconds;
}

void TransferStats::AddDownload(int64_t bytes, int64_t seconds) {
    ++DownloadCount;
    DownloadBytes += bytes;
    DownloadSeconds += seconds;
}

int64_t TransferStats::UploadCps() const { return UploadSeconds <= 0 ? UploadBytes : UploadBytes / UploadSeconds; }
int64_t TransferStats::DownloadCps() const {
    return DownloadSeconds <= 0 ? DownloadBytes : DownloadBytes / DownloadSeconds;
}

}  // namespace tx
