/*
 * Serves httplib connections over non-blocking sockets whose waits are bounded by separate limits
 * for the handshake and request line, the whole request, and a write. A server made here wraps
 * each connection in a stream, performs the TLS handshake if needed and lets httplib process one
 * request after another until the connection ends. Thread-local variables link this loop with the
 * free functions meant for handlers, so those must be called on the thread that serves the
 * request. A separate task queue supplies the worker threads and adds more under load, up to a
 * maximum.
 */
#include "portal/deadlineserver.h"

#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <type_traits>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Set by a handler that leaves the request's body unread.
thread_local bool tCloseAfterAnswer = false;

class TDeadlineStream;
// The connection the current thread serves (for LimitRequestBody).
thread_local TDeadlineStream* tStream = nullptr;

// Milliseconds left in the form poll expects. A time already past gives 0, an immediate check; a
// negative number would make poll wait without limit.
int msUntil(Clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

// Gives one end of the connection in numeric form, so no name lookup can delay the thread. On
// failure ip is empty and port is 0.
void address(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                        : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ip.clear();
    port = 0;
    if (rc != 0)
        return;
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), serv, sizeof(serv),
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(serv);
    }
}

// A connection's socket (non-blocking), optionally with TLS, whose reads end at
// ReadDeadline and whose writes end when one of them makes no progress for the
// write timeout.
class TDeadlineStream final : public httplib::Stream {
public:
    TDeadlineStream(int fd, SSL* ssl, int writeTimeoutMs) : Fd(fd), Ssl(ssl), WriteTimeoutMs(writeTimeoutMs) {}

    Clock::time_point ReadDeadline; // the whole request
    Clock::time_point LineDeadline; // the handshake and the request's first line
    bool AwaitingLine = true;       // the first line of the request has not arrived yet
    long long ReadCount = 0;        // bytes of this request read so far
    long long ReadLimit = -1;       // no more of this request than that (-1: no limit)
    bool LimitHit = false;

    // Until the first newline arrives the earlier of the two limits counts. With 10 seconds for
    // the line and 60 for the request, a silent client is dropped after 10, while one that has
    // sent its first line has the rest of the 60.
    Clock::time_point Deadline() const { return AwaitingLine ? std::min(ReadDeadline, LineDeadline) : ReadDeadline; }

    bool is_readable() const override { return buffered() || waitFor(POLLIN, Deadline()); }
    bool is_writable() const override {
        return waitFor(POLLOUT, Clock::now() + std::chrono::milliseconds(WriteTimeoutMs));
    }

    ssize_t read(char* ptr, size_t size) override {
        if (size == 0)
            return 0;
        // Once the limit is used up a further read fails and sets LimitHit; before that the size
        // is cut to what is left. With a limit of 1300 and 1200 bytes read, a read of 4096 is
        // reduced to 100. Input that ends exactly at the limit does not set the flag unless more
        // is asked for.
        if (ReadLimit >= 0) {
            if (ReadCount >= ReadLimit) {
                LimitHit = true;
                return -1;
            }
            size = static_cast<size_t>(std::min<long long>(static_cast<long long>(size), ReadLimit - ReadCount));
        }
        if (Ssl) {
            for (;;) {
                // SSL_get_error also looks at the thread's error queue, so an entry left by an
                // earlier call could make a mere wait look like a failure.
                ERR_clear_error();
                const int n = SSL_read(Ssl, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
                if (n > 0) {
                    sawBytes(ptr, static_cast<size_t>(n));
                    return n;
                }
                const int e = SSL_get_error(Ssl, n);
                if (e == SSL_ERROR_ZERO_RETURN)
                    return 0;
                if (!retry(e, Deadline()))
                    return -1;
            }
        }
        // Plain sockets are read in blocks of up to 4096 bytes, so that small reads do not each
        // cost a system call. Bytes beyond the current request stay in the buffer and are found by
        // the next one through buffered(). TLS skips this buffer because OpenSSL has its own.
        if (Pos == Len) {
            for (;;) {
                const ssize_t n = ::recv(Fd, Buffer, sizeof(Buffer), 0);
                if (n >= 0) {
                    if (n == 0)
                        return 0;
                    Pos = 0;
                    Len = static_cast<size_t>(n);
                    break;
                }
                if (errno == EINTR)
                    continue;
                if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLIN, Deadline()))
                    return -1;
            }
        }
        const size_t n = std::min(size, Len - Pos);
        std::memcpy(ptr, Buffer + Pos, n);
        Pos += n;
        sawBytes(ptr, n);
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        // The limit is set anew for each call, so a long answer may take longer in total as long
        // as every single write gets through in time.
        const auto deadline = Clock::now() + std::chrono::milliseconds(WriteTimeoutMs);
        if (Ssl) {
            for (;;) {
                ERR_clear_error();
                // After an incomplete write OpenSSL expects the same data again, which the loop
                // ensures by leaving ptr and size unchanged.
                const int n = SSL_write(Ssl, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
                if (n > 0)
                    return n;
                if (!retry(SSL_get_error(Ssl, n), deadline))
                    return -1;
            }
        }
        for (;;) {
            // Fewer bytes than asked for may go out; the count tells the caller where to go on.
            // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a
            // SIGPIPE that would end the process.
            const ssize_t n = ::send(Fd, ptr, size, MSG_NOSIGNAL);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLOUT, deadline))
                return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(Fd, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(Fd, false, ip, port); }
    socket_t socket() const override { return Fd; }

    bool Handshake() {
        for (;;) {
            ERR_clear_error();
            const int r = SSL_accept(Ssl);
            if (r == 1)
                return true;
            // The handshake uses the line deadline, so it shares one time budget with the first
            // request line.
            if (!retry(SSL_get_error(Ssl, r), LineDeadline))
                return false;
        }
    }

    // Waits until the next request starts to arrive, until `until` or until the
    // server stops (checked every 50 ms).
    bool WaitForRequest(Clock::time_point until, const std::atomic<socket_t>& serverSocket) const {
        // Bytes already taken off the socket would not make poll report anything, so they are
        // looked for first.
        if (buffered())
            return true;
        while (Clock::now() < until) {
            if (serverSocket == INVALID_SOCKET)
                return false;
            // Waiting in short slices lets the loop notice a closed server socket. A peer that
            // hangs up also ends the wait with true; the following read then reports the end.
            if (waitFor(POLLIN, std::min(until, Clock::now() + std::chrono::milliseconds(50))))
                return true;
        }
        return false;
    }

private:
    // Counts what is handed to httplib, not what was received into Buffer, so bytes read ahead do
    // not weigh on the limit of the current request.
    void sawBytes(const char* data, size_t n) {
        ReadCount += static_cast<long long>(n);
        if (AwaitingLine && std::memchr(data, '\n', n))
            AwaitingLine = false;
    }

    bool buffered() const { return Pos < Len || (Ssl && SSL_pending(Ssl) > 0); }

    // Waits for the socket to become ready for events, at most until deadline.
    bool waitFor(short events, Clock::time_point deadline) const {
        for (;;) {
            pollfd p{Fd, events, 0};
            // The remaining time is computed again after an interruption, so signals cannot
            // stretch the wait. A hang-up or socket error also counts as ready, and the next read
            // or write reports it.
            const int rc = ::poll(&p, 1, msUntil(deadline));
            if (rc > 0)
                return true;
            if (rc == 0 || errno != EINTR)
                return false;
        }
    }

    // After an SSL call that did not complete: wait for what TLS needs next.
    bool retry(int sslError, Clock::time_point deadline) const {
        if (sslError == SSL_ERROR_WANT_READ)
            return waitFor(POLLIN, deadline);
        if (sslError == SSL_ERROR_WANT_WRITE)
            return waitFor(POLLOUT, deadline);
        if (sslError == SSL_ERROR_SYSCALL && (errno == EINTR))
            return true;
        return false;
    }

    int Fd;
    SSL* Ssl;
    int WriteTimeoutMs;
    char Buffer[4096];
    size_t Pos = 0, Len = 0;
};

// Reaches the listening socket of a server made here.
class TListenSocket {
public:
    virtual ~TListenSocket() = default;
    virtual socket_t ListenSocket() const = 0;
};

template <class Base>
class TDeadlineServer final : public Base, public TListenSocket {
public:
    socket_t ListenSocket() const override { return this->svr_sock_; }

    template <class... Args>
    explicit TDeadlineServer(const TConnectionLimits& limits, Args&&... args)
        : Base(std::forward<Args>(args)...), Limits(limits) {}

private:
    // Chooses at compile time whether the connection code creates an SSL object, so the plain
    // server never touches ssl_context().
    static constexpr bool kTls = std::is_same_v<Base, httplib::SSLServer>;

    // Runs one connection from start to end on the calling thread and always closes the socket.
    // The order matters: non-blocking mode first, then the handshake, then the request loop, and
    // at the end TLS before the socket. The result is that of the last processed request, or false
    // when none was processed.
    bool process_and_close_socket(socket_t sock) override {
        const int flags = fcntl(sock, F_GETFL, 0);
        fcntl(sock, F_SETFL, flags | O_NONBLOCK);
        // An answer goes out in several writes (headers, body): without this the
        // second waits for the client's delayed acknowledgement (some 40 ms).
        const int one = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // A limit of zero or less becomes 1 ms, so a wrong setting cannot produce a deadline that
        // lies in the past from the start.
        const auto requestDeadline = std::chrono::milliseconds(std::max(1, Limits.RequestDeadlineMs));
        SSL* ssl = nullptr;
        bool ok = true;
        if constexpr (kTls) {
            ssl = SSL_new(this->ssl_context());
            ok = ssl && SSL_set_fd(ssl, sock) == 1;
        }
        TDeadlineStream stream(sock, ssl, Limits.WriteTimeoutMs);
        const auto lineDeadline = std::chrono::milliseconds(std::max(1, Limits.FirstLineDeadlineMs));
        // A new connection's first request includes its handshake; the handshake
        // and the request line must come soon, whatever the request deadline.
        const auto accepted = Clock::now();
        stream.ReadDeadline = accepted + requestDeadline;
        stream.LineDeadline = accepted + lineDeadline;
        if (ok && ssl)
            ok = stream.Handshake();
        bool ret = false;
        size_t count = this->keep_alive_max_count_;
        bool first = true;
        while (ok && this->svr_sock_ != INVALID_SOCKET && count > 0) {
            // Between requests of a kept-alive connection the keep-alive wait applies.
            const auto idleEnd =
                first ? stream.LineDeadline : Clock::now() + std::chrono::seconds(this->keep_alive_timeout_sec_);
            if (!stream.WaitForRequest(idleEnd, this->svr_sock_))
                break;
            // Later requests start their clocks only when their first bytes are there, so idle
            // time between requests does not use up their deadlines.
            if (!first) {
                const auto start = Clock::now();
                stream.ReadDeadline = start + requestDeadline;
                stream.LineDeadline = start + lineDeadline;
            }
            // These values belong to a single request; left over from the previous one, they would
            // count its bytes or apply its limit to the next.
            stream.AwaitingLine = true;
            stream.ReadCount = 0;
            stream.ReadLimit = -1;
            stream.LimitHit = false;
            first = false;
            bool closed = false;
            tCloseAfterAnswer = false;
            tStream = &stream;
            // The second argument tells httplib that this is the last request allowed on the
            // connection. The handler runs inside this call, on this thread, which is what makes
            // tStream and tCloseAfterAnswer work.
            ret = this->process_request(stream, count == 1, closed, [ssl](httplib::Request& req) {
                if constexpr (kTls)
                    req.ssl = ssl;
                else
                    (void)ssl;
            });
            tStream = nullptr;
            // After a body that was not read to its end, the remaining bytes would be taken for
            // the next request, so the connection must not be reused.
            if (!ret || closed || tCloseAfterAnswer || stream.LimitHit)
                break;
            --count;
        }
        // Worker threads go on to other connections and the stream is a local object, so neither
        // the flag nor the pointer may outlive this call.
        tCloseAfterAnswer = false;
        tStream = nullptr;
        if (ssl) {
            // A closing notice is sent only after a successful request, since OpenSSL forbids
            // SSL_shutdown after a fatal error. SSL_free leaves the descriptor open, so it is
            // closed separately below.
            if (ret)
                SSL_shutdown(ssl); // a best effort: the socket does not wait
            SSL_free(ssl);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ret;
    }

    TConnectionLimits Limits;
};

} // namespace

// Runs jobs in order of arrival on threads that are created on demand and kept until shutdown.
// Jobs, Idle, Threads and Stopping are guarded by Mutex.
class TGrowingTaskQueue final : public httplib::TaskQueue {
public:
    explicit TGrowingTaskQueue(size_t maxThreads) : MaxThreads(std::max<size_t>(1, maxThreads)) {}
    ~TGrowingTaskQueue() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(Mutex);
        if (Stopping)
            return;
        Jobs.push_back(std::move(fn));
        // A thread that was notified but has not woken yet still counts as idle while its job is
        // still queued, so Idle is compared with the queue length and not with zero. With one idle
        // thread and two quick jobs, the first finds 1 >= 1 and notifies; the second finds 1 < 2
        // and starts a thread. At the maximum the job waits until a worker finishes.
        if (Idle >= Jobs.size())
            Ready.notify_one();
        else if (Threads.size() < MaxThreads)
            Threads.emplace_back([this] { work(); });
    }

    void shutdown() override {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(Mutex);
            Stopping = true;
            // Taking the threads out under the lock makes a second call harmless: when the
            // destructor follows an explicit shutdown, it finds nothing to join.
            threads.swap(Threads);
        }
        Ready.notify_all();
        // Joining happens without the lock because workers need it to finish. Jobs already queued
        // are still run before the threads end.
        for (auto& t : threads)
            t.join();
    }

private:
    void work() {
        std::unique_lock lock(Mutex);
        for (;;) {
            ++Idle;
            // The condition is tested before sleeping, so a new thread or one that has just
            // finished a job takes waiting work at once.
            Ready.wait(lock, [this] { return Stopping || !Jobs.empty(); });
            --Idle;
            if (Jobs.empty())
                return; // stopping, and nothing left to serve
            auto fn = std::move(Jobs.front());
            Jobs.pop_front();
            // The job runs unlocked; otherwise only one could run at a time and enqueue would
            // block meanwhile.
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    const size_t MaxThreads;
    std::mutex Mutex;
    std::condition_variable Ready;
    std::deque<std::function<void()>> Jobs;
    std::vector<std::thread> Threads;
    size_t Idle = 0;
    bool Stopping = false;
};

httplib::TaskQueue* NewGrowingTaskQueue(size_t maxThreads) {
    // The caller takes ownership of the returned object.
    return new TGrowingTaskQueue(maxThreads);
}

bool WidenListenBacklog(httplib::Server& server, int backlog) {
    // Works only while the server is listening; before that, or for a server not made here, the
    // result is false.
    const auto* s = dynamic_cast<const TListenSocket*>(&server);
    // listen() again on a listening socket only changes its queue length.
    return s && s->ListenSocket() != INVALID_SOCKET && ::listen(s->ListenSocket(), backlog) == 0;
}

void CloseConnectionAfterAnswer() {
    // The flag is looked at after the request has been processed, so the answer still goes out
    // first.
    tCloseAfterAnswer = true;
}

void LimitRequestBody(long long maxBytes) {
    // The limit counts from what has been read so far: after 300 bytes of headers, a maximum of
    // 1000 sets it to 1300. It therefore has to be set before the body is read. A negative maximum
    // counts as 0, and outside a request the call does nothing.
    if (tStream)
        tStream->ReadLimit = tStream->ReadCount + std::max(0LL, maxBytes);
}

bool RequestBodyLimitHit() {
    // Lets a handler tell a body that was too long from a connection that broke, since both appear
    // as a failed read. Outside a request it is false.
    return tStream && tStream->LimitHit;
}

std::unique_ptr<httplib::Server> MakeDeadlineServer(const TConnectionLimits& limits) {
    return std::make_unique<TDeadlineServer<httplib::Server>>(limits);
}

std::unique_ptr<httplib::Server> MakeDeadlineSslServer(const std::string& certFile, const std::string& keyFile,
                                                       const TConnectionLimits& limits) {
    return std::make_unique<TDeadlineServer<httplib::SSLServer>>(limits, certFile.c_str(), keyFile.c_str());
}
