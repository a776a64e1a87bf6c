#pragma once
// httplib servers that give every request one deadline for everything the
// client must send (the TLS handshake of a new connection, the request line, the
// headers and the body), instead of the library's timeout per read that a client
// trickling one byte at a time never reaches. Each connection runs on the
// server's task queue as before; between requests of a kept-alive connection the
// usual keep-alive wait applies. A connection that has not completed its TLS
// handshake and its request line within a much shorter time is closed, and the
// task queue grows a thread per waiting connection (up to a cap), so silent or
// trickling sockets never hold up the others.
#include <cstddef>
#include <memory>
#include <string>

namespace httplib {
class Server;
class TaskQueue;
} // namespace httplib

struct TConnectionLimits {
    int RequestDeadlineMs = 120000; // from the start of a request until its last byte arrived
    int FirstLineDeadlineMs = 10000; // a new connection's handshake and a request's first line
    int WriteTimeoutMs = 5000;      // one write of the answer without progress
};

// A task queue that starts a thread for a connection when none is idle, up to
// maxThreads (then connections wait in line); threads stay for the next ones.
// After binding: room for that many connections waiting to be accepted (the
// library's own queue of 5 drops a burst of new connections, which the clients
// then retry only a second later).
bool WidenListenBacklog(httplib::Server& server, int backlog);

// The caller (the server) owns the result.
httplib::TaskQueue* NewGrowingTaskQueue(size_t maxThreads);

// Called by a handler that answers without reading the request's body: the
// connection is closed after the answer instead of reading the next request
// from the unread body.
void CloseConnectionAfterAnswer();

// Called by a handler before it reads the body: the connection reads at most
// maxBytes more of this request (chunk framing and multipart parts included),
// then ends; RequestBodyLimitHit() tells afterwards whether it did.
void LimitRequestBody(long long maxBytes);
bool RequestBodyLimitHit();

std::unique_ptr<httplib::Server> MakeDeadlineServer(const TConnectionLimits& limits);
// HTTPS with the PEM certificate and key; check is_valid() on the result.
std::unique_ptr<httplib::Server> MakeDeadlineSslServer(const std::string& certFile, const std::string& keyFile,
                                                       const TConnectionLimits& limits);
