/*
 * Tests the mail client in two ways: setters are checked through the matching getters, and whole
 * messages are sent to a local TestSMTPServer, which records envelope and raw text. initTestCase
 * creates two CAs and names one in TAMBER_CA_FILE; servers using the other must be refused. For
 * the sending tests SetHost comes first, because its port chooses the TLS mode, and SetPort then
 * points the client at the test server. HeaderValue and DecodeWords turn the recorded headers back
 * into readable text for the comparisons.
 */
#include "tst_smtpclient.h"

#include "net/smtpclient.h"
#include "testsmtpserver.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// A failed QVERIFY leaves this helper, not the test that called it; the test is marked as failed
// but runs on.
void WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// The unfolded value of a header of a raw message (empty when absent).
QString HeaderValue(const QByteArray& message, const QString& name) {
    // The search stops at the first blank line, so text in the body or in an attachment cannot
    // pass for a header.
    const QString head = QString::fromUtf8(message.left(message.indexOf("\r\n\r\n")));
    // A long header may continue on lines that start with a blank. Joining them first turns
    // "Subject: a\r\n b" into "Subject: a b".
    const QString unfolded = QString(head).replace(QRegularExpression("\r\n[ \t]+"), " ");
    for (const QString& line : unfolded.split("\r\n"))
        if (line.startsWith(name + ":", Qt::CaseInsensitive))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

// Decodes RFC 2047 "B" words of UTF-8 text.
QString DecodeWords(const QString& text) {
    static const QRegularExpression word("=\\?UTF-8\\?B\\?([^?]*)\\?=");
    static const QRegularExpression between("\\?=\\s+=\\?");
    const QString value = QString(text).replace(between, "?==?"); // blanks between words do not count
    QString out;
    qsizetype pos = 0;
    auto it = word.globalMatch(value);
    while (it.hasNext()) {
        const auto m = it.next();
        out += value.mid(pos, m.capturedStart() - pos);
        out += QString::fromUtf8(QByteArray::fromBase64(m.captured(1).toLatin1()));
        pos = m.capturedEnd();
    }
    return out + value.mid(pos);
}

} // namespace

// The variable has to be set before the first client connects. The second CA stays out of it for
// the refusal test.
void TestSMTPClient::initTestCase() {
    QVERIFY(Dir.isValid());
    QVERIFY2(Trusted.Create(Dir.path(), "mail"), qPrintable(Trusted.Error));
    QVERIFY2(Untrusted.Create(Dir.path(), "rogue"), qPrintable(Untrusted.Error));
    qputenv("TAMBER_CA_FILE", Trusted.CAFile.toLocal8Bit());
}

// The port decides the mode: 587 gives STARTTLS, 465 TLS from the first byte and other ports none.
// A name without a port changes neither port nor mode, so "a:465" followed by "b" still uses 465
// with implicit TLS. An explicit port resets the mode, so 2525 after 465 goes back to plain.
void TestSMTPClient::setHost_data() {
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("mode");
    const int none = int(TSMTPClient::TLSMode::None);
    QTest::newRow("bare name") << QStringList{"mail.example"} << "mail.example" << 25 << none;
    QTest::newRow("port not a number") << QStringList{"mail.example:abc"} << "mail.example" << 25 << none;
    QTest::newRow("587 starttls") << QStringList{"mail.example:587"} << "mail.example" << 587
                                  << int(TSMTPClient::TLSMode::Explicit);
    QTest::newRow("465 implicit") << QStringList{"mail.example:465"} << "mail.example" << 465
                                  << int(TSMTPClient::TLSMode::Implicit);
    QTest::newRow("bare name keeps 465") << QStringList{"a:465", "b"} << "b" << 465
                                         << int(TSMTPClient::TLSMode::Implicit);
    QTest::newRow("other port plain") << QStringList{"a:465", "a:2525"} << "a" << 2525 << none;
}

void TestSMTPClient::setHost() {
    QFETCH(QStringList, calls);
    TSMTPClient client;
    // The calls go to the same client one after the other, because some rows test what an earlier
    // call leaves behind.
    for (const QString& c : calls)
        client.SetHost(c);
    QTEST(client.HostName(), "host");
    QTEST(client.Port(), "port");
    QTEST(int(client.Mode()), "mode");
}

void TestSMTPClient::recipientsReplyToAndBody() {
    TSMTPClient client;
    client.SetRecipient("a@x.test", "A", false);
    client.SetRecipient("", "B", true); // an empty address changes nothing, not even the clearing
    QCOMPARE(client.ToList().size(), 1);
    // With true the list is cleared before the address is added, so c replaces a; with false it
    // would become the second entry.
    client.SetRecipient("c@x.test", "", true);
    QCOMPARE(client.ToList().size(), 1);
    QCOMPARE(client.ToList().first().Address, QStringLiteral("c@x.test"));

    // The comma inside the quotes belongs to the name and does not split the entry. The empty
    // entry between the two commas is skipped, which leaves three recipients.
    client.SetRecipients("one@x.test, \"Two, Jr.\" <two@x.test>,, Drei <drei@x.test>");
    QCOMPARE(client.ToList().size(), 3);
    QCOMPARE(client.ToList().at(1).Name, QStringLiteral("Two, Jr."));
    QCOMPARE(client.ToList().at(1).Address, QStringLiteral("two@x.test"));
    // Here an empty text does clear the list, unlike an empty address given to SetRecipient.
    client.SetRecipients("");
    QVERIFY(client.ToList().isEmpty());

    client.SetFrom("sender@x.test", "Sender");
    // An empty reply address falls back to the sender, so the sender is set first.
    client.SetReplyTo("");
    QCOMPARE(client.ReplyToList().size(), 1);
    QCOMPARE(client.ReplyToList().first().Address, QStringLiteral("sender@x.test"));

    // The text holds a backslash and a letter, not real control characters; SetBody turns the
    // written-out sequence into a line break.
    client.SetBody("line1\\r\\nline2");
    QCOMPARE(client.BodyLines(), (QStringList{"line1", "line2"}));
}

void TestSMTPClient::attachmentList() {
    QTemporaryDir dir;
    const QString present = dir.filePath("b.sdb");
    WriteFile(present, "B");
    TSMTPClient client;
    // The list is separated by semicolons, and blanks around the paths are trimmed. Empty entries
    // and the missing file are passed over, and the result is still true.
    QVERIFY(client.AddAttachments("  " + dir.filePath("missing.sdb") + " ; ;  " + present + "  "));
    QCOMPARE(client.AttachmentNames(), QStringList{"b.sdb"});
    QVERIFY(client.AddAttachment("memo.txt", QByteArray("in memory")));
    QCOMPARE(client.AttachmentNames(), (QStringList{"b.sdb", "memo.txt"}));
}

// The suffix is the well-known port that makes the client choose the same mode as the server.
void TestSMTPClient::sendOverTLS_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("hostSuffix");
    QTest::newRow("STARTTLS") << "starttls"
                              << "587";
    QTest::newRow("implicit TLS") << "implicit"
                                  << "465";
}

// Sends one full message in each TLS mode, then checks the envelope, the headers and the
// attachments as the server received them.
void TestSMTPClient::sendOverTLS() {
    QFETCH(QString, mode);
    QFETCH(QString, hostSuffix);
    QTemporaryDir dir;
    TestSMTPServer server(mode, Trusted.CertFile, Trusted.KeyFile, dir.path());
    QVERIFY2(server.Error.isEmpty(), qPrintable(server.Error));

    const QString dbFile = dir.filePath("work.sdb");
    static const char rawDb[] = "SQLite format 3\0binary\xff\x00tail";
    const QByteArray dbBytes(rawDb, sizeof rawDb - 1); // embedded NULs: the length comes from the array
    WriteFile(dbFile, dbBytes);

    TSMTPClient client;
    client.SetHost("localhost:" + hostSuffix); // selects the TLS mode by the well-known port
    // Must follow SetHost, which sets port and mode together. SetPort keeps the mode and changes
    // the port alone; in the other order the client would go to 587 or 465.
    client.SetPort(server.Port);
    client.SetMailAgent("Tamber Test");
    client.SetFrom("device@tamber.test", "Gerät 7");
    client.SetRecipient("support@tamber.test", "", true);
    client.SetCCRecipients("cc@tamber.test");
    client.SetBCCRecipients("hidden@tamber.test");
    client.SetSubject(QString::fromUtf8("Grüße: Sicherung\r\nX-Injected: yes"));
    client.SetBody("Hallo\\r\\nWelt");
    QVERIFY(client.AddAttachment(dbFile));
    QVERIFY(client.AddAttachment("note.txt", QByteArray("Notiz")));
    QVERIFY2(client.SendMessage(), qPrintable(client.GetSMTPErrorMsg()));

    QCOMPARE(server.Count(), 1);
    // The envelope holds the sender first and then the recipients of all three lists. The hidden
    // one must appear here, or the mail would not reach it, while the checks below make sure that
    // the message text does not mention it.
    QCOMPARE(server.Envelope(1),
             (QStringList{"device@tamber.test", "support@tamber.test", "cc@tamber.test", "hidden@tamber.test"}));
    const QByteArray message = server.Message(1);
    // The carriage return and the line feed each become a blank, hence the two blanks before
    // X-Injected. The text stays inside the subject and opens no header of its own.
    QCOMPARE(DecodeWords(HeaderValue(message, "Subject")), QString::fromUtf8("Grüße: Sicherung  X-Injected: yes"));
    QVERIFY(HeaderValue(message, "X-Injected").isEmpty());
    QVERIFY(HeaderValue(message, "Bcc").isEmpty());
    QVERIFY(!message.contains("hidden@"));
    QCOMPARE(DecodeWords(HeaderValue(message, "From")), QString::fromUtf8("Gerät 7 <device@tamber.test>"));
    QCOMPARE(HeaderValue(message, "Cc"), QStringLiteral("cc@tamber.test"));
    QCOMPARE(HeaderValue(message, "X-Mailer"), QStringLiteral("Tamber Test"));
    // The id consists of 36 hex digits and dashes followed by the domain of the sender's address.
    QVERIFY(HeaderValue(message, "Message-ID").contains(QRegularExpression("^<[0-9a-f-]{36}@tamber\\.test>$")));
    // "Tue, 17 Dec 2024 10:11:12 -0500": English names whatever the locale
    QVERIFY2(HeaderValue(message, "Date")
                 .contains(QRegularExpression(
                     "^[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} [+-]\\d{4}$")),
             qPrintable(HeaderValue(message, "Date")));
    QVERIFY(message.contains("Hallo\r\nWelt"));
    QVERIFY(message.contains("filename=\"work.sdb\""));
    // The 28 bytes give 40 Base64 characters, which fit on one line of the message, so the encoded
    // text can be searched for in one piece. A longer attachment would be wrapped and not be found
    // this way.
    QVERIFY(message.contains(dbBytes.toBase64()));
    QVERIFY(message.contains("filename=\"note.txt\""));
    QVERIFY(message.contains(QByteArray("Notiz").toBase64()));
}

void TestSMTPClient::untrustedServerRefused() {
    QTemporaryDir dir;
    // Both modes are tried, because the certificate is checked at different moments: after the
    // STARTTLS command or before the first SMTP line.
    for (const QString& mode : {QStringLiteral("starttls"), QStringLiteral("implicit")}) {
        TestSMTPServer server(mode, Untrusted.CertFile, Untrusted.KeyFile, dir.path());
        QVERIFY2(server.Error.isEmpty(), qPrintable(server.Error));
        TSMTPClient client;
        client.SetHost(mode == "starttls" ? "localhost:587" : "localhost:465");
        client.SetPort(server.Port);
        client.SetFrom("device@tamber.test", "");
        client.SetRecipient("support@tamber.test", "", true);
        client.SetSubject("x");
        QVERIFY(!client.SendMessage());
        QVERIFY2(client.GetSMTPErrorMsg().contains("certificate", Qt::CaseInsensitive),
                 qPrintable(client.GetSMTPErrorMsg()));
        // The refusal must come before the message is handed over, not after it.
        QCOMPARE(server.Count(), 0);
    }
}

void TestSMTPClient::rejectedRecipientFails() {
    QTemporaryDir dir;
    TestSMTPServer server("starttls", Trusted.CertFile, Trusted.KeyFile, dir.path());
    QVERIFY2(server.Error.isEmpty(), qPrintable(server.Error));
    TSMTPClient client;
    client.SetHost("localhost:587");
    client.SetPort(server.Port);
    client.SetFrom("device@tamber.test", "");
    // The test server turns this mailbox down, and one refused recipient makes the whole sending
    // fail.
    client.SetRecipient("reject@tamber.test", "", true);
    client.SetSubject("x");
    QVERIFY(!client.SendMessage());
    QVERIFY(!client.GetSMTPErrorMsg().isEmpty());
    QCOMPARE(server.Count(), 0);
    // The message keeps its recipients, so a retry to a good mailbox works.
    client.SetRecipient("support@tamber.test", "", false);
    QVERIFY(!client.SendMessage()); // still one rejected recipient in the list
    client.SetRecipient("support@tamber.test", "", true);
    // With true the refused address is removed from the list. Sender and subject were kept from
    // the failed attempts, so nothing else has to be set again.
    QVERIFY2(client.SendMessage(), qPrintable(client.GetSMTPErrorMsg()));
    QCOMPARE(server.Count(), 1);

    // No server configured at all.
    TSMTPClient unconfigured;
    unconfigured.SetFrom("device@tamber.test", "");
    unconfigured.SetRecipient("support@tamber.test", "", true);
    QVERIFY(!unconfigured.SendMessage());
    // The message must say that the setup is missing, so it is not mistaken for a network error.
    QVERIFY(unconfigured.GetSMTPErrorMsg().contains("configured"));
}
