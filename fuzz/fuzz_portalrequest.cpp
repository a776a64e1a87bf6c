// A raw HTTP request to the portal's transfer endpoint, read exactly as the portal
// reads it: the HTTP library parses request line, headers and the multipart body,
// then the portal's own code decodes the protocol cookies, collects the upload
// parts and decides the exchange. The request is handed over through an
// in-memory stream, so no socket is involved.
#include "fuzz/fuzzsupport.h"
#include "portal/transferrequest.h"

#include <httplib.h>

#include <algorithm>
#include <cstring>

namespace {

class TMemoryStream : public httplib::Stream {
public:
    TMemoryStream(const char* data, size_t size) : Data(data), Size(size) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, Size - Pos);
        std::memcpy(ptr, Data + Pos, n);
        Pos += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 443;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    const char* Data;
    size_t Size;
    size_t Pos = 0;
};

// The server's request processing is protected; a harness server opens it up.
class THarnessServer : public httplib::Server {
public:
    THarnessServer() {
        set_payload_max_length(1024 * 1024);
        const auto handler = [](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& reader) {
            const QVector<TTransferPart> parts = ReadTransferParts(q, reader);
            const QString cookie = QString::fromStdString(q.get_header_value("Cookie"));
            QMap<QString, QString> cookies;
            QStringList bad;
            DecodeProtocolCookies(cookie, cookies, bad);
            const TPortalExchange ex = ClassifyTransferPost(cookie, parts);
            FUZZ_CHECK(ex == TPortalExchange::Enrol || ex == TPortalExchange::File || ex == TPortalExchange::Upload,
                       "exchange of a POST");
            if (ex == TPortalExchange::Enrol)
                FUZZ_CHECK(parts.isEmpty() && cookies.contains(QStringLiteral("Name")), "enrolment without a Name");
            for (const TTransferPart& p : parts)
                (void)p.Content.size();
            r.set_content("OK\r\n", "text/plain");
        };
        Post("/tools/webtools.dll/transfer", handler);
    }
    void process(const char* data, size_t size) {
        TMemoryStream stream(data, size);
        bool closed = false;
        process_request(stream, true, closed, [](httplib::Request&) {});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static THarnessServer server;
    server.process(reinterpret_cast<const char*>(data), size);

    // The cookie decoding alone, on the raw input as a Cookie header.
    const QString header = QString::fromUtf8(FuzzBytes(data, size));
    QMap<QString, QString> cookies;
    QStringList bad;
    DecodeProtocolCookies(header, cookies, bad);
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
        FUZZ_CHECK(!bad.contains(it.key()) || header.count(it.key()) > 1, "a cookie both decoded and bad");
    return 0;
}
