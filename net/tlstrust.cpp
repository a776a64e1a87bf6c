/*
 * Sets up libcurl's global state once and gives each handle strict peer checks plus an optional
 * extra CA file. The merged certificates are cached for the whole process under a mutex and
 * rebuilt when the path or modification time differs, so an edited file is picked up without a
 * restart.
 */
#include "net/tlstrust.h"
#include "common/settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <curl/curl.h>
#include <mutex>

namespace {

struct TrustCache {
    std::mutex Lock;
    QString Path;
    QDateTime Modified;
    QByteArray Blob;
};

TrustCache& Cache() {
    static TrustCache cache;
    return cache;
}

QByteArray ReadAll(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The system bundle libcurl would use by default, followed by the extra file.
// CURLOPT_CAINFO would replace the system store, so both go into one blob.
QByteArray BuildBlob(CURL* curl, const QString& extraFile) {
    QByteArray blob;
    char* defaultBundle = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &defaultBundle) == CURLE_OK && defaultBundle)
        blob = ReadAll(QFile::decodeName(defaultBundle));
    // Without this newline the END line of one file would run into the BEGIN line of the next.
    if (!blob.isEmpty() && !blob.endsWith('\n'))
        blob.append('\n');
    blob.append(ReadAll(extraFile));
    return blob;
}

} // namespace

void EnsureCurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void ApplyTLSTrust(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QString extra = TamberSetting("TAMBER_CA_FILE");
    if (extra.isEmpty())
        return;
    const QFileInfo info(extra);
    if (!info.isFile())
        return; // an unreadable extra file leaves the system store alone
    TrustCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    // An empty blob is never kept as valid, so reading is tried again for the next handle.
    if (cache.Path != extra || cache.Modified != info.lastModified() || cache.Blob.isEmpty()) {
        cache.Path = extra;
        cache.Modified = info.lastModified();
        cache.Blob = BuildBlob(curl, extra);
    }
    // The handle gets its own copy, since another thread may rebuild the cache once the lock is
    // released.
    curl_blob blob{cache.Blob.data(), static_cast<size_t>(cache.Blob.size()), CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
}
