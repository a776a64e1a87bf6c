/*
 * Collects one e-mail through setters and sends it in a single blocking libcurl transfer. The
 * setters clean most texts as they store them, so header and envelope lines can be put together
 * later without further checks for line breaks. SendMessage tests host, sender and recipients,
 * then turns the stored state into a URL, an envelope, a header list and MIME parts, and frees
 * these after the transfer. Sending leaves the stored message as it is, so a second call sends it
 * again with a new Date and Message-ID.
 */
#include "net/smtpclient.h"

#include "net/tlstrust.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QStringEncoder>
#include <QUuid>
#include <curl/curl.h>

namespace {

// Serves both as the limit for connecting and as the longest stretch with next to no data before
// the transfer is given up.
constexpr long kTimeoutSeconds = 60;

// Header texts never carry line breaks (a CR or LF would start a new header).
QString OneLine(const QString& text) {
    // A break becomes a blank instead of vanishing, so the words on both sides stay apart; a CRLF
    // pair leaves two blanks.
    QString s = text;
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// A bare address for the envelope and the headers: no line breaks, no brackets, no blanks.
QString CleanAddress(const QString& address) {
    // Unwanted characters are dropped, not replaced: " <a@x>" becomes "a@x". A text made only of
    // such characters comes out empty, and ParseAddressList leaves out entries like that.
    QString s;
    for (const QChar c : address)
        if (c > QLatin1Char(' ') && c != QLatin1Char('<') && c != QLatin1Char('>') && c != QChar(0x7f))
            s.append(c);
    return s;
}

// Decides whether a header text can go out as it stands. The range is 0x20 to 0x7e, so one tab or
// one accented letter sends the whole text through encoding. An empty text counts as plain.
bool IsPlainPrintable(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// "Mon, 02 Jan 2006 15:04:05 -0500" in English whatever the machine's locale.
QString Rfc5322Date(const QDateTime& now) {
    // The sign is split off first so that division and remainder work on a positive number: -12600
    // seconds are -210 minutes, which gives "-", 210 / 60 = 3 and 210 % 60 = 30, hence "-0330".
    const int offset = now.offsetFromUtc() / 60;
    const QChar sign = offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int abs = offset < 0 ? -offset : offset;
    return QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + sign +
           QStringLiteral("%1%2").arg(abs / 60, 2, 10, QLatin1Char('0')).arg(abs % 60, 2, 10, QLatin1Char('0'));
}

// Goes by the extension alone and never opens the file, so it works equally for attachments that
// exist only in memory.
QString MimeTypeForFile(const QString& fileName) {
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name() : QStringLiteral("application/octet-stream");
}

// Returns the body in the wanted character set, or in UTF-8 when Qt does not know the set or the
// set lacks a character of the text. In that case charSet is overwritten, so the caller must build
// the Content-Type after this call, or label and bytes would disagree. A euro sign with
// "iso-8859-1", for example, ends up as UTF-8.
QByteArray EncodeBody(const QString& text, QString& charSet) {
    const QString lower = charSet.toLower();
    if (lower == QLatin1String("utf-8") || lower == QLatin1String("utf8"))
        return text.toUtf8();
    QStringEncoder encoder(charSet.toLatin1().constData());
    if (encoder.isValid()) {
        QByteArray bytes = encoder.encode(text);
        // The error state is only known after encoding. By then missing characters have been
        // substituted, so those bytes are thrown away.
        if (!encoder.hasError())
            return bytes;
    }
    charSet = QStringLiteral("utf-8");
    return text.toUtf8();
}

// Safe file name for the Content-Disposition parameter.
QString CleanFileName(const QString& name) {
    // The name ends up inside a quoted parameter, where a quote would end the value early and a
    // backslash would escape the next character.
    QString s = OneLine(name);
    s.remove(QLatin1Char('"'));
    s.remove(QLatin1Char('\\'));
    return s;
}

} // namespace

TSMTPClient::TSMTPClient() {
    // SendMessage creates the curl handle, so doing the global set-up here guarantees that it has
    // happened by then.
    EnsureCurlGlobalInit();
}

TSMTPClient::~TSMTPClient() = default;

void TSMTPClient::SetMailAgent(const QString& mailAgent) {
    MailAgent = OneLine(mailAgent);
}

void TSMTPClient::SetHost(const QString& host) {
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        Host = host.trimmed();
        return;
    }
    Host = host.left(colon).trimmed();
    bool ok = false;
    const int port = host.mid(colon + 1).trimmed().toInt(&ok);
    // Numbers outside 1 to 65535 fall back to 25 just like text that is no number, and the TLS
    // mode follows the resulting port: "mail:587" selects STARTTLS, "mail:70000" ends up on port
    // 25 without TLS.
    PortNumber = ok && port > 0 && port < 65536 ? port : 25;
    if (PortNumber == 465)
        Tls = TLSMode::Implicit;
    else if (PortNumber == 587)
        Tls = TLSMode::Explicit;
    else
        Tls = TLSMode::None;
}

void TSMTPClient::SetPort(int port) {
    // A later SetHost whose text includes a port replaces this value.
    PortNumber = port;
}

void TSMTPClient::SetUser(const QString& userName, const QString& password) {
    if (userName.isEmpty())
        return;
    // No setter switches authentication off again, so credentials stay in force until another
    // non-empty user name replaces them.
    UseAuth = true;
    User = userName;
    Password = password;
}

void TSMTPClient::SetFrom(const QString& fromAddress, const QString& fromName) {
    From.Address = CleanAddress(fromAddress);
    From.Name = OneLine(fromName);
}

void TSMTPClient::SetReplyTo(const QString& replyTo) {
    // The sender address is copied now and not when sending, so SetFrom has to be called first.
    // Without a sender the entry has an empty address, and MessageHeaders then leaves out
    // Reply-To.
    if (replyTo.trimmed().isEmpty())
        ReplyTo = {TMailbox{QString(), From.Address}};
    else
        ReplyTo = ParseAddressList(replyTo);
}

void TSMTPClient::SetRecipient(const QString& address, const QString& name, bool clearExistentRecipients) {
    if (address.isEmpty())
        return;
    if (clearExistentRecipients)
        To.clear();
    To.append(TMailbox{OneLine(name), CleanAddress(address)});
}

void TSMTPClient::SetRecipients(const QString& recipients) {
    To = ParseAddressList(recipients);
}

void TSMTPClient::SetCCRecipients(const QString& recipients) {
    Cc = ParseAddressList(recipients);
}

void TSMTPClient::SetBCCRecipients(const QString& recipients) {
    // These mailboxes join the envelope in SendMessage but get no header line, so the other
    // recipients do not see them.
    Bcc = ParseAddressList(recipients);
}

void TSMTPClient::SetCharSet(const QString& charSet) {
    // The name is later written into the Content-Type of the body, hence the removal of line
    // breaks.
    if (!charSet.trimmed().isEmpty())
        CharSet = OneLine(charSet).trimmed();
}

void TSMTPClient::SetSubject(const QString& subject) {
    Subject = OneLine(subject);
}

void TSMTPClient::SetBody(const QString& bodyText) {
    QString text = bodyText;
    // Both replacements leave LF as the separator for the split; SendMessage joins the lines with
    // CRLF again. An empty text gives a list with one empty line, not an empty list, which is why
    // SendMessage tests for both forms.
    text.replace(QLatin1String("\\r\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Body = text.split(QLatin1Char('\n'));
}

bool TSMTPClient::AddAttachment(const QString& attachment, const std::optional<QByteArray>& data) {
    if (data) {
        if (attachment.trimmed().isEmpty()) {
            ErrorMsg = QStringLiteral("An attachment needs a file name");
            return false;
        }
        // The empty Path marks the bytes in Data as the source when the message is built. Only the
        // last component of the given name is kept.
        Attachments.append(Attachment{CleanFileName(QFileInfo(attachment).fileName()), QString(), *data});
        return true;
    }
    const QFileInfo info(attachment);
    if (!info.exists())
        return true; // a missing file is skipped
    QFile file(attachment);
    // Opening is only a test, and a directory fails here too. The content is read during sending,
    // so the file must still be there at that time.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        ErrorMsg = QStringLiteral("Cannot read attachment \"%1\"").arg(attachment);
        return false;
    }
    // The absolute path keeps the attachment reachable if the working directory changes before
    // sending.
    Attachments.append(Attachment{CleanFileName(info.fileName()), info.absoluteFilePath(), {}});
    return true;
}

bool TSMTPClient::AddAttachments(const QString& attachments) {
    bool ok = true;
    for (const QString& piece : attachments.split(QLatin1Char(';'))) {
        const QString path = piece.trimmed();
        // The call stands to the left of && so that it runs even after an earlier piece failed;
        // swapped, the first failure would keep all later files from being attached.
        if (!path.isEmpty())
            ok = AddAttachment(path) && ok;
    }
    return ok;
}

QStringList TSMTPClient::AttachmentNames() const {
    QStringList names;
    for (const Attachment& a : Attachments)
        names.append(a.FileName);
    return names;
}

// Works in two passes: it splits the text at commas outside quotes and angle brackets, then takes
// each entry apart. The text "Doe, Jane" <j@x>, b@y gives two mailboxes, the first with the name
// Doe, Jane and the address j@x, the second with the address b@y and no name. Blank entries, as
// between two adjacent commas, are dropped.
QList<TMailbox> TSMTPClient::ParseAddressList(const QString& text) {
    QList<TMailbox> result;
    QStringList entries;
    QString current;
    bool quoted = false;
    bool angled = false;
    for (const QChar c : text) {
        // A bracket inside quotes and a quote inside brackets are ordinary text and leave the
        // state alone. The marks themselves are kept in the entry because the second pass needs
        // them.
        if (c == QLatin1Char('"') && !angled)
            quoted = !quoted;
        else if (c == QLatin1Char('<') && !quoted)
            angled = true;
        else if (c == QLatin1Char('>') && !quoted)
            angled = false;
        if (c == QLatin1Char(',') && !quoted && !angled) {
            entries.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // The last entry has no comma after it that would have stored it.
    entries.append(current);
    for (const QString& entry : entries) {
        const QString e = OneLine(entry).trimmed();
        if (e.isEmpty())
            continue;
        TMailbox box;
        // Searching from the end skips brackets within a quoted name: "a<b" <c@x> still yields the
        // address c@x.
        const qsizetype open = e.lastIndexOf(QLatin1Char('<'));
        const qsizetype close = e.lastIndexOf(QLatin1Char('>'));
        if (open >= 0 && close > open) {
            box.Address = CleanAddress(e.mid(open + 1, close - open - 1));
            QString name = e.left(open).trimmed();
            // A name that is a single quote both starts and ends with one, so the length is tested
            // before two characters are cut off.
            if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
                name = name.mid(1, name.size() - 2);
            box.Name = name;
        } else {
            box.Address = CleanAddress(e);
        }
        if (!box.Address.isEmpty())
            result.append(box);
    }
    return result;
}

QString TSMTPClient::EncodeHeaderText(const QString& text) {
    if (IsPlainPrintable(text))
        return text;
    // Encoded words of at most 75 characters, never splitting a character.
    QStringList words;
    QByteArray chunk;
    auto flush = [&] {
        if (!chunk.isEmpty())
            words.append(QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?="));
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString one(text.at(i));
        // Both halves of a surrogate pair must be converted together; alone, neither is a valid
        // character.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            one.append(text.at(++i));
        const QByteArray bytes = one.toUtf8();
        // With the 12 characters of prefix and suffix a full word has 72. For a text of 23
        // two-byte letters the chunk holds 44 bytes after the 22nd; the next would make 46, so the
        // word is closed and the 23rd letter opens a new one.
        if (chunk.size() + bytes.size() > 45) // 45 bytes give 60 base64 characters
            flush();
        chunk.append(bytes);
    }
    flush();
    // Mail readers drop the blank between neighbouring encoded words, so it does not appear in the
    // decoded text.
    return words.join(QLatin1Char(' '));
}

QString TSMTPClient::FormatMailbox(const TMailbox& mailbox) {
    if (mailbox.Name.isEmpty())
        return mailbox.Address;
    QString name;
    // An encoded word is not recognised inside quotes, so a name is either encoded or quoted.
    // Plain names are quoted even when they look harmless, which keeps a comma in a name from
    // separating addresses.
    if (!IsPlainPrintable(mailbox.Name)) {
        name = EncodeHeaderText(mailbox.Name);
    } else {
        QString escaped = mailbox.Name;
        // Backslashes are doubled first; in the other order the ones added before quotes would be
        // doubled as well.
        escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
        name = QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    return name + QStringLiteral(" <") + mailbox.Address + QLatin1Char('>');
}

QList<QByteArray> TSMTPClient::MessageHeaders() const {
    auto list = [](const QList<TMailbox>& boxes) {
        QStringList parts;
        for (const TMailbox& b : boxes)
            parts.append(FormatMailbox(b));
        return parts.join(QLatin1String(", "));
    };
    QList<QByteArray> headers;
    const QDateTime now = QDateTime::currentDateTime();
    headers.append("Date: " + Rfc5322Date(now).toLatin1());
    QString domain = From.Address.section(QLatin1Char('@'), 1);
    if (domain.isEmpty())
        domain = QStringLiteral("tamber.invalid");
    headers.append("Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" +
                   domain.toUtf8() + ">");
    headers.append("From: " + FormatMailbox(From).toUtf8());
    if (!To.isEmpty())
        headers.append("To: " + list(To).toUtf8());
    if (!Cc.isEmpty())
        headers.append("Cc: " + list(Cc).toUtf8());
    if (!ReplyTo.isEmpty() && !ReplyTo.first().Address.isEmpty())
        headers.append("Reply-To: " + list(ReplyTo).toUtf8());
    headers.append("Subject: " + EncodeHeaderText(Subject).toUtf8());
    if (!MailAgent.isEmpty())
        headers.append("X-Mailer: " + EncodeHeaderText(MailAgent).toUtf8());
    return headers;
}

bool TSMTPClient::SendMessage() {
    // These tests run before the handle exists, so their early returns have nothing to free.
    if (Host.isEmpty()) {
        ErrorMsg = QStringLiteral("No mail server is configured");
        return false;
    }
    if (From.Address.isEmpty()) {
        ErrorMsg = QStringLiteral("The message has no sender");
        return false;
    }
    if (To.isEmpty() && Cc.isEmpty() && Bcc.isEmpty()) {
        ErrorMsg = QStringLiteral("The message has no recipient");
        return false;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        ErrorMsg = QStringLiteral("The mail client could not be initialised");
        return false;
    }
    // libcurl writes here through the stored pointer, so the array must live as long as the
    // handle. It starts zeroed so that the failure branch can tell whether a message was written.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QString scheme = Tls == TLSMode::Implicit ? QStringLiteral("smtps") : QStringLiteral("smtp");
    const QString host = Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + Host + QLatin1Char(']') : Host;
    const QByteArray url = QStringLiteral("%1://%2:%3").arg(scheme, host).arg(PortNumber).toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps libcurl from using signals for its timeouts, which do not mix with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kTimeoutSeconds);
    // The whole exchange has a deadline too: a server that trickles never holds a mail.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);
    ApplyTLSTrust(curl);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // CURLUSESSL_ALL makes the transfer fail when the server offers no STARTTLS, instead of going
    // on in plain text with the password. Implicit mode needs no such option because the smtps
    // scheme starts with TLS.
    if (Tls == TLSMode::Explicit)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    const QByteArray user = User.toUtf8();
    const QByteArray password = Password.toUtf8();
    if (UseAuth) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    const QByteArray mailFrom = "<" + From.Address.toUtf8() + ">";
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.constData());
    curl_slist* recipients = nullptr;
    // The envelope decides who receives the mail, so it takes all three lists, whatever the
    // headers show.
    for (const QList<TMailbox>* boxes : {&To, &Cc, &Bcc})
        for (const TMailbox& b : *boxes)
            recipients = curl_slist_append(recipients, ("<" + b.Address.toUtf8() + ">").constData());
    // libcurl keeps only the pointer to this list and to the header list, so both may be freed
    // only once the transfer is over.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);

    curl_slist* headers = nullptr;
    for (const QByteArray& h : MessageHeaders())
        headers = curl_slist_append(headers, h.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    curl_mime* mime = curl_mime_init(curl);
    // A message with attachments and no text gets no text part, while one with neither still gets
    // an empty text part.
    const bool hasBody = !Body.isEmpty() && !(Body.size() == 1 && Body.first().isEmpty());
    if (hasBody || Attachments.isEmpty()) {
        // A copy, because EncodeBody may switch it to UTF-8 for this message while the configured
        // set stays.
        QString charSet = CharSet;
        const QByteArray bodyBytes = EncodeBody(Body.join(QLatin1String("\r\n")), charSet);
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_data(part, bodyBytes.constData(), static_cast<size_t>(bodyBytes.size()));
        curl_mime_type(part, ("text/plain; charset=" + charSet.toLatin1()).constData());
        curl_mime_encoder(part, "quoted-printable");
    }
    for (const Attachment& a : Attachments) {
        curl_mimepart* part = curl_mime_addpart(mime);
        if (a.Path.isEmpty())
            curl_mime_data(part, a.Data.constData(), static_cast<size_t>(a.Data.size()));
        else
            curl_mime_filedata(part, QFile::encodeName(a.Path).constData());
        // Must follow curl_mime_filedata, which sets the part's file name from the path; this call
        // replaces it with the cleaned name.
        curl_mime_filename(part, a.FileName.toUtf8().constData());
        curl_mime_type(part, MimeTypeForFile(a.FileName).toUtf8().constData());
        curl_mime_encoder(part, "base64");
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);

    const CURLcode rc = curl_easy_perform(curl);
    // Everything is released before the result is examined, so success and failure share one
    // clean-up. The error buffer is a local array and stays readable afterwards.
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        ErrorMsg = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc)).trimmed();
        return false;
    }
    return true;
}
