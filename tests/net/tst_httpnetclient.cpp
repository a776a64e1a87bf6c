/*
 * Drives THTTPNetClient against a small web server running inside the test process, and checks
 * both what reaches the server and what the caller gets back. The echo routes write the received
 * request into the response body, so many checks simply compare text. initTestCase has to run
 * first: it makes two certificate authorities, names one of them in an environment variable, and
 * starts the HTTPS server that the tests share. Tests needing plain HTTP or a foreign certificate
 * start a second server of their own. Each test makes a fresh client, so cookies and errors do not
 * carry over, but AbortAllRequests acts on the whole process and must be undone.
 */
#include <httplib.h>

#include "common/zlib.h"
#include "net/httpnetclient.h"
#include "tst_httpnetclient.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>
#include <zlib.h>

namespace {

// Compresses in a single deflate call, which works because the output buffer is sized for the
// worst case beforehand. Window bits 31 means 15 (a 32 KB window) plus 16, which makes zlib write
// a gzip header and trailer instead of its own.
std::string Gzip(const std::string& data) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // compressBound allows for the shorter zlib wrapper; the extra 32 bytes leave room for the
    // longer gzip header and trailer.
    std::string out(compressBound(static_cast<uLong>(data.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    // Cuts the buffer down to the bytes really produced, otherwise the body would carry zero bytes
    // after the gzip trailer.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Gives "-" for an absent header, so a test can tell "not sent" from "sent empty".
std::string Header(const httplib::Request& req, const char* name) {
    return req.has_header(name) ? req.get_header_value(name) : std::string("-");
}

} // namespace

// A small HTTPS (or plain HTTP) server on 127.0.0.1 with the routes the client tests need.
class TestWebServer {
public:
    // A null ca selects plain HTTP. The routes are all registered before the listening thread
    // starts, so no request can meet a half-filled route table.
    explicit TestWebServer(const TTestCA* ca) {
        if (ca)
            Server = std::make_unique<httplib::SSLServer>(ca->CertFile.toLocal8Bit().constData(),
                                                          ca->KeyFile.toLocal8Bit().constData());
        else
            Server = std::make_unique<httplib::Server>();
        Scheme = ca ? "https" : "http";
        auto& s = *Server;
        // Runs ahead of the routing, so requests that match no route or whose body is rejected
        // later are counted too. Returning Unhandled lets the normal routing go on.
        s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++Requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // Tests depend on this layout: the header values are followed by a newline, so
        // "cookie=-\n" matches the whole value, and without multipart parts the body comes last,
        // so endsWith can check it completely.
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            std::string text = "method=" + req.method + "\ncookie=" + Header(req, "Cookie") +
                               "\nctype=" + Header(req, "Content-Type") + "\nagent=" + Header(req, "User-Agent") +
                               "\nbody=" + req.body;
            // Multipart fields and files both arrive in req.files; a plain field has an empty
            // filename and shows up as "file= content=...".
            for (const auto& [name, file] : req.files)
                text += "\npart " + name + " file=" + file.filename + " content=" + file.content;
            res.set_content(text, "text/plain");
        };
        s.Get(R"(/echo.*)", echo);
        s.Post(R"(/echo.*)", echo);
        // A path of its own for the cookie test; "/other" below lies outside it and must not
        // receive cookies that belong here.
        s.Get(R"(/tools/.*)", echo);
        s.Get("/other", echo);
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nothing here", "text/plain");
        });
        s.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
            // The literal is split because a hex escape takes every hex digit that follows:
            // "\xdfe" would be read as one number instead of the byte DF and the letter e.
            res.set_content("Gr\xfc\xdf"
                            "e",
                            "text/plain; charset=ISO-8859-1");
        });
        s.Get("/win1252", [](const httplib::Request&, httplib::Response& res) {
            // Byte 80 is the euro sign in windows-1252 but a control character in ISO-8859-1, so
            // this route shows whether the two charsets are kept apart.
            res.set_content("\x80 5", "text/plain; charset=windows-1252");
        });
        // Two bytes now and then, for ever (until the client goes).
        s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            // Data keeps arriving every 300 ms, so a timeout that only measures silence may never
            // fire; a limit on the whole request is needed. Once the client has gone, write fails
            // and its false result ends the loop.
            res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return sink.write("  ", 2);
            });
        });
        // 16 MB of zeros in a few kilobytes of gzip.
        s.Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            // Unpacked this is 16 << 20 = 16777216 bytes, sixteen times the cap set in
            // deadlinesAndCaps, while the compressed form stays far below that cap. Only counting
            // the unpacked bytes can stop it.
            res.set_content(Gzip(std::string(16 << 20, '0')), "application/json");
        });
        s.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            // 3 << 20 = 3145728 bytes lies between the two caps used in deadlinesAndCaps, 1 << 20
            // and 4 << 20, so the same body is refused first and accepted later.
            res.set_content(std::string(3 << 20, 'x'), "text/plain");
        });
        s.Get("/utf8", [](const httplib::Request&, httplib::Response& res) {
            // Sent without a charset on purpose: the client has to fall back to UTF-8.
            res.set_content("Gr\xc3\xbc\xc3\x9f"
                            "e",
                            "text/plain");
        });
        s.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(Gzip("Gr\xc3\xbc\xc3\x9f"
                                 "e gzip"),
                            "text/plain; charset=utf-8");
        });
        s.Get("/deflate", [](const httplib::Request&, httplib::Response& res) {
            const QByteArray z = CompressBytes(QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                          "e deflate"));
            res.set_header("Content-Encoding", "deflate");
            res.set_content(std::string(z.constData(), static_cast<size_t>(z.size())), "text/plain");
        });
        s.Get("/setcookie", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=abc; Path=/");
            res.set_content("ok", "text/plain");
        });
        // Counts down by one per redirect: /hop/2 leads to /hop/1, then /hop/0, which answers.
        // /hop/n therefore costs n redirects and n + 1 requests.
        s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.matches[1]);
            if (n == 0)
                res.set_content("arrived", "text/plain");
            else
                res.set_redirect("/hop/" + std::to_string(n - 1));
        });
        s.Post("/postredirect",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 302); });
        // The port is read when the request comes in, so a test can set RedirectPort after this
        // server has started.
        s.Get("/tohttp", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(RedirectPort) + "/echo");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(300000, 'x'), "application/octet-stream");
        });
        // Binding here, before the thread exists, makes Port known as soon as the constructor
        // returns. A client that connects before the thread accepts waits in the listen queue
        // instead of being refused.
        Port = s.bind_to_any_port("127.0.0.1");
        Thread = std::thread([this] { Server->listen_after_bind(); });
    }
    // stop makes listen_after_bind return, which lets the join finish. The join must come before
    // the members go, since the thread uses Server and destroying a joinable std::thread ends the
    // program.
    ~TestWebServer() {
        Server->stop();
        Thread.join();
    }
    QString Url(const QString& path) const {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(Scheme).arg(Port).arg(path);
    }

    std::unique_ptr<httplib::Server> Server;
    std::thread Thread;
    int Port = 0;
    QString Scheme;
    // Atomic because the server's threads increment it while the test thread reads it.
    std::atomic<int> Requests{0};
    int RedirectPort = 0;
};

// Constructor and destructor are defined here because TestWebServer is a complete type only from
// this point on, and the smart pointer needs that to delete it.
TestHTTPNetClient::TestHTTPNetClient() = default;
TestHTTPNetClient::~TestHTTPNetClient() = default;

// Both authorities issue certificates for the same host, so the issuer is what separates them.
// Only Trusted is announced through the environment variable, and that happens before any test
// creates a client.
void TestHTTPNetClient::initTestCase() {
    QVERIFY(Dir.isValid());
    QVERIFY2(Trusted.Create(Dir.path(), "trusted"), qPrintable(Trusted.Error));
    QVERIFY2(Untrusted.Create(Dir.path(), "untrusted"), qPrintable(Untrusted.Error));
    qputenv("TAMBER_CA_FILE", Trusted.CAFile.toLocal8Bit());
    Server = std::make_unique<TestWebServer>(&Trusted);
    QVERIFY(Server->Port > 0);
}

void TestHTTPNetClient::cleanupTestCase() {
    Server.reset();
}

// Checks that the response code and headers describe the latest request, while the error message
// stays until another failure replaces it.
void TestHTTPNetClient::responseCodeAndStickyError() {
    THTTPNetClient client;
    QCOMPARE(client.GetResponseCode(), 0);
    QVERIFY(client.GetHTTPErrorMsg().isEmpty());

    const QString refused = QStringLiteral("https://127.0.0.1:%1/echo").arg(UnusedPort());
    QCOMPARE(client.Get(refused), QString());
    QCOMPARE(client.GetResponseCode(), 0);
    const QString firstError = client.GetHTTPErrorMsg();
    QVERIFY(!firstError.isEmpty());

    // An error status is an answer, not a failure: the body comes back and the old message stays.
    QCOMPARE(client.Get(Server->Url("/missing")), QStringLiteral("nothing here"));
    QCOMPARE(client.GetResponseCode(), 404);
    // The lookup ignores case: the server sends the name as "Content-Type".
    QCOMPARE(client.GetResponseHeader("content-type"), QStringLiteral("text/plain"));
    QCOMPARE(client.GetHTTPErrorMsg(), firstError);

    // A second failure replaces the message and drops the kept response.
    QCOMPARE(client.Get("ftp://127.0.0.1/file"), QString());
    QCOMPARE(client.GetResponseCode(), 0);
    QVERIFY(client.GetResponseHeader("content-type").isEmpty());
    QVERIFY(client.GetHTTPErrorMsg() != firstError);
}

void TestHTTPNetClient::getStreamWithoutStreamSendsNothing() {
    THTTPNetClient client;
    // The server's request counter proves that the null stream is refused before anything is sent,
    // not after the answer has come.
    const int before = Server->Requests;
    QVERIFY(!client.GetStream(Server->Url("/echo"), nullptr));
    QCOMPARE(Server->Requests.load(), before);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Text already in the buffer must survive: the body is written from the current position, and
    // as raw bytes without charset conversion.
    buffer.write("head:");
    QVERIFY(client.GetStream(Server->Url("/utf8"), &buffer));
    QCOMPARE(buffer.data(), QByteArray("head:Gr\xc3\xbc\xc3\x9f"
                                       "e"));
}

// A line without a usable name gets "__" and its position counted from 1, so "plain" in second
// place becomes __2. In "=v" the whole line becomes the value, hence %3Dv. Only the first "="
// separates, so "k=a=b" gives the name k and the value a=b.
void TestHTTPNetClient::formPostNamesAndEncodes_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("body");
    QTest::newRow("nameless lines") << QStringList{"a=1", "plain", "b=x y"} << "a=1&__2=plain&b=x+y";
    QTest::newRow("empty name") << QStringList{"=v", "k=a=b"} << "__1=%3Dv&k=a%3Db";
    QTest::newRow("utf-8") << QStringList{"c=\u00e4&\u20ac"} << "c=%C3%A4%26%E2%82%AC";
    QTest::newRow("no lines") << QStringList{} << "";
}

void TestHTTPNetClient::formPostNamesAndEncodes() {
    QFETCH(QStringList, lines);
    QFETCH(QString, body);
    THTTPNetClient client;
    const QString answer = client.Post(Server->Url("/echo"), lines);
    QCOMPARE(client.GetResponseCode(), 200);
    QVERIFY2(answer.contains("ctype=application/x-www-form-urlencoded"), qPrintable(answer));
    // Including "\nbody=" anchors the comparison at the start of the body, so extra leading fields
    // would be noticed, and the row without lines really demands an empty body.
    QVERIFY2(answer.endsWith("\nbody=" + body), qPrintable(answer));
}

void TestHTTPNetClient::multipartNamesParts() {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("JPEGDATA");
    f.close();

    THTTPNetClient client;
    QBuffer response;
    response.open(QIODevice::WriteOnly);
    // Fields and files share one numbering: k=v is part 1, "bare" becomes __2 and the file, third
    // in line, __3.
    QVERIFY(client.PostMultipart(Server->Url("/echo"), {"k=v", "bare"}, {path}, &response));
    const QString text = QString::fromUtf8(response.data());
    QVERIFY2(text.contains("ctype=multipart/form-data; boundary="), qPrintable(text));
    QVERIFY2(text.contains("part k file= content=v"), qPrintable(text));
    QVERIFY2(text.contains("part __2 file= content=bare"), qPrintable(text));
    QVERIFY2(text.contains("part __3 file=photo.jpg content=JPEGDATA"), qPrintable(text));

    // Neither fields nor files: the request is still sent (as the closing delimiter alone,
    // which this test server's multipart parser answers with 400).
    const int before = Server->Requests;
    // The call returns true although the status is 400: an answer counts as success whatever its
    // status, and the response stream may be null.
    QVERIFY(client.PostMultipart(Server->Url("/echo"), {}, {}, nullptr));
    QCOMPARE(Server->Requests.load(), before + 1);
    QVERIFY(client.GetResponseCode() > 0);

    // A file that cannot be read is a failure without a response.
    QVERIFY(!client.PostMultipart(Server->Url("/echo"), {}, {dir.filePath("gone.jpg")}, nullptr));
    QCOMPARE(client.GetResponseCode(), 0);
    QVERIFY(client.GetHTTPErrorMsg().contains("gone.jpg"));
}

void TestHTTPNetClient::cookies() {
    THTTPNetClient client;
    const QString base = Server->Url("/tools/webtools.dll");
    // The comma splits the value into two cookies, "a=1" and a bare "2", which is why the count is
    // 2 after a single call.
    client.AddCookie(base, "a", "1,2");
    QCOMPARE(client.Cookies().size(), 2);
    client.AddCookie(base, "IniFile", "X1");
    client.AddCookie(base, "IniFile", "X2"); // replaces the value
    QCOMPARE(client.Cookies().size(), 3);

    QString answer = client.Get(base + "/transfer");
    QVERIFY2(answer.contains("cookie=a=1; 2; IniFile=X2\n"), qPrintable(answer));
    answer = client.Get(Server->Url("/other"));
    QVERIFY2(answer.contains("cookie=-\n"), qPrintable(answer));

    // Cookies set by the server are kept and sent back.
    client.ClearCookies();
    // This cookie comes with Path=/, so unlike the ones added for base above it is also sent to
    // /other.
    QCOMPARE(client.Get(Server->Url("/setcookie")), QStringLiteral("ok"));
    answer = client.Get(Server->Url("/other"));
    QVERIFY2(answer.contains("cookie=session=abc\n"), qPrintable(answer));

    // No CR/LF from a cookie value reaches the request.
    client.ClearCookies();
    client.AddCookie(base, "x", "1\r\nX-Injected: yes");
    answer = client.Get(base + "/transfer");
    QVERIFY2(answer.contains("cookie=x=1X-Injected: yes\n"), qPrintable(answer));
}

void TestHTTPNetClient::bodyDecoding_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::newRow("latin1") << "/latin1" << QString::fromUtf8("Grüße");
    QTest::newRow("windows-1252") << "/win1252" << QString::fromUtf8("€ 5");
    QTest::newRow("utf-8 default") << "/utf8" << QString::fromUtf8("Grüße");
    QTest::newRow("gzip") << "/gzip" << QString::fromUtf8("Grüße gzip");
    QTest::newRow("deflate") << "/deflate" << QString::fromUtf8("Grüße deflate");
}

// Get must return the same Unicode text whatever the charset or compression of the body; for
// /win1252 the bytes 80 20 35 become "€ 5".
void TestHTTPNetClient::bodyDecoding() {
    QFETCH(QString, path);
    QFETCH(QString, text);
    THTTPNetClient client;
    QCOMPARE(client.Get(Server->Url(path)), text);
}

void TestHTTPNetClient::redirects() {
    TestWebServer plain(nullptr); // outlives the client, whose kept-alive connection would delay its stop
    Server->RedirectPort = plain.Port;
    THTTPNetClient client;
    // Five redirects are the limit: /hop/5 just arrives, /hop/6 needs a sixth and fails. The
    // failure leaves response code 0, not the status of the last redirect.
    QCOMPARE(client.Get(Server->Url("/hop/5")), QStringLiteral("arrived"));
    QCOMPARE(client.Get(Server->Url("/hop/6")), QString());
    QCOMPARE(client.GetResponseCode(), 0);
    QVERIFY(client.GetHTTPErrorMsg().contains("redirect"));

    // A POST answered with 302 continues as GET.
    const QString answer = client.Post(Server->Url("/postredirect"), {"a=1"});
    // /echo accepts GET and POST alike, so the method line in its answer shows which one the
    // client used after the redirect.
    QVERIFY2(answer.startsWith("method=GET"), qPrintable(answer));

    // Never from HTTPS down to HTTP.
    QCOMPARE(client.Get(Server->Url("/tohttp")), QString());
    QCOMPARE(client.GetResponseCode(), 0);
    // The untouched counter shows that the client stopped before contacting the plain server,
    // rather than discarding its answer.
    QCOMPARE(plain.Requests.load(), 0);
    // Plain HTTP is still allowed where the URL asks for it.
    QVERIFY(client.Get(plain.Url("/echo")).startsWith("method=GET"));
}

void TestHTTPNetClient::untrustedCertificateRefused() {
    // Uses the certificate of the authority that was not announced to the client, so the
    // connection has to fail while the certificate is checked, before any response exists.
    TestWebServer other(&Untrusted);
    THTTPNetClient client;
    QCOMPARE(client.Get(other.Url("/echo")), QString());
    QCOMPARE(client.GetResponseCode(), 0);
    QVERIFY2(client.GetHTTPErrorMsg().contains("certificate", Qt::CaseInsensitive),
             qPrintable(client.GetHTTPErrorMsg()));
    // The test CA itself is trusted in addition to the system store.
    QVERIFY(!client.Get(Server->Url("/echo")).isEmpty());
}

void TestHTTPNetClient::sslVersions_data() {
    QTest::addColumn<int>("version");
    QTest::newRow("TLS 1.2") << 12;
    QTest::newRow("TLS 1.3") << 13;
    QTest::newRow("TLS 1.2 and 1.3") << 15;
    QTest::newRow("all TLS") << 23;
    QTest::newRow("SSL 2 unchanged") << 20;
    QTest::newRow("SSL 3 unchanged") << 30;
}

// The request has to succeed with every value, including 20 and 30: asking for an SSL version must
// not leave the client unable to connect.
void TestHTTPNetClient::sslVersions() {
    QFETCH(int, version);
    THTTPNetClient client;
    client.SetSSL(version);
    QVERIFY2(client.Get(Server->Url("/echo")).startsWith("method=GET"), qPrintable(client.GetHTTPErrorMsg()));
}

// A peer cannot hold a request past its deadline nor make the client read more
// than its cap (also through compression), and the program's end ends every
// request at once.
void TestHTTPNetClient::deadlinesAndCaps() {
    THTTPNetClient client;
    client.SetDeadline(1);
    QVERIFY(client.Get(Server->Url("/trickle")).isEmpty());
    // Either wording is accepted, as the request may be ended by a timeout or by the deadline
    // check.
    QVERIFY2(client.GetHTTPErrorMsg().contains("timed out", Qt::CaseInsensitive) ||
                 client.GetHTTPErrorMsg().contains("deadline"),
             qPrintable(client.GetHTTPErrorMsg()));

    client.SetDeadline(0);
    client.SetMaxResponseBytes(1 << 20);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QVERIFY(!client.GetStream(Server->Url("/bomb"), &sink));
    // Part of the body may already have reached the stream when the cap strikes, but never more
    // than the cap, 1 << 20 = 1048576 bytes, the number quoted in the message.
    QVERIFY(sink.data().size() <= (1 << 20));
    QVERIFY2(client.GetHTTPErrorMsg().contains("larger than 1048576 bytes"), qPrintable(client.GetHTTPErrorMsg()));
    QVERIFY(client.Get(Server->Url("/huge")).isEmpty());
    client.SetMaxResponseBytes(4 << 20);
    QCOMPARE(client.Get(Server->Url("/huge")).size(), 3 << 20);

    // A trickling request on another thread ends when the program ends.
    std::atomic_bool done{false};
    QString error;
    // error is an ordinary QString: the thread writes it before setting done, and the test reads
    // it only after the join, so the two never touch it at once.
    std::thread t([&] {
        THTTPNetClient other;
        other.Get(Server->Url("/trickle"));
        error = other.GetHTTPErrorMsg();
        done = true;
    });
    // Gives the thread time to get into its request; the check after it makes sure that the
    // request is still running when the abort comes.
    QTest::qWait(500);
    QVERIFY(!done);
    THTTPNetClient::AbortAllRequests();
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
    t.join();
    QVERIFY2(error.contains("program is ending"), qPrintable(error));
    QVERIFY(client.Get(Server->Url("/echo")).isEmpty()); // not even started
    // The switch holds for every client in the process. Left on, it would make the requests of all
    // following tests fail.
    THTTPNetClient::AbortAllRequests(false);
    QVERIFY(client.Get(Server->Url("/echo")).startsWith("method=GET"));
}

void TestHTTPNetClient::headersAndProgress() {
    THTTPNetClient client;
    client.SetUserAgent("TamberTest/1");
    // A content type set by the caller replaces the form type that Post otherwise sends.
    client.SetContentType("text/x-test");
    QString answer = client.Post(Server->Url("/echo"), {"a=1"});
    QVERIFY2(answer.contains("ctype=text/x-test\n"), qPrintable(answer));
    QVERIFY2(answer.contains("agent=TamberTest/1\n"), qPrintable(answer));

    QObject marker;
    QList<qint64> calls;
    client.ProgressObject = &marker;
    // QCOMPARE only returns from this lambda when it fails; the test is still marked as failed,
    // but the transfer goes on.
    client.OnProgressProc = [&](QObject* sender, qint64 value) {
        QCOMPARE(sender, &marker);
        calls.append(value);
    };
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QVERIFY(client.GetStream(Server->Url("/big"), &sink));
    QCOMPARE(sink.size(), 300000);
    QVERIFY(calls.size() >= 3);
    // The callback first gets the total size as a negative number, then the bytes received so far,
    // and finally 0 as the end mark. For this body that is -300000, the counts up to 300000, then
    // 0, so at least three calls.
    QCOMPARE(calls.first(), -300000);
    QCOMPARE(calls.last(), 0);
    QCOMPARE(calls.at(calls.size() - 2), 300000);
    QVERIFY(calls.contains(300000));

    // Without a progress object nothing is reported.
    calls.clear();
    // The callback itself stays set; clearing the object alone must silence it.
    client.ProgressObject = nullptr;
    QVERIFY(client.GetStream(Server->Url("/big"), &sink));
    QVERIFY(calls.isEmpty());
}

void TestHTTPNetClient::postFileAndStream() {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("file-bytes");
    // Closing flushes the data to disk; PostFile opens the file by its path and would otherwise
    // find it empty.
    f.close();
    THTTPNetClient client;
    QString answer = client.PostFile(Server->Url("/echo"), path);
    QVERIFY2(answer.endsWith("body=file-bytes"), qPrintable(answer));
    // A missing file yields an empty result and code 0, the same picture as a failed connection.
    QCOMPARE(client.PostFile(Server->Url("/echo"), dir.filePath("none.bin")), QString());
    QCOMPARE(client.GetResponseCode(), 0);

    QBuffer request;
    // The data must be set before open, because QBuffer ignores setData while it is open.
    request.setData("stream-bytes");
    request.open(QIODevice::ReadOnly);
    answer = client.PostStream(Server->Url("/echo"), &request);
    QVERIFY2(answer.endsWith("body=stream-bytes"), qPrintable(answer));
    QCOMPARE(client.PostStream(Server->Url("/echo"), nullptr), QString());
}
