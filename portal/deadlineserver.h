#pragma once
// httplib servers that give every request one deadline for everything the
// client must send (the TLS handshake of a new connection, the request line, the
// headers and the body), instead of the library's timeout per read that a client
// trickling one byte at a time never reaches. Each connection runs on the
// server's task queue as before; between requests of a kept-alive connection the
// usual keep-alive wait applies.
#include <memory>
#include <string>

namespace httplib {
class Server;
}

struct TConnectionLimits {
    int RequestDeadlineMs = 120000; // from the start of a request until its last byte arrived
    int WriteTimeoutMs = 5000;      // one write of the answer without progress
};

std::unique_ptr<httplib::Server> MakeDeadlineServer(const TConnectionLimits& limits);
// HTTPS with the PEM certificate and key; check is_valid() on the result.
std::unique_ptr<httplib::Server> MakeDeadlineSslServer(const std::string& certFile, const std::string& keyFile,
                                                       const TConnectionLimits& limits);
