#pragma once
// Sends one e-mail message with attachments over SMTP (libcurl). No call raises:
// SendMessage and AddAttachment report failure by their result and keep the
// message for GetSMTPErrorMsg.
//
// Transport: port 465 uses implicit TLS, 587 STARTTLS (required), any other port
// plain SMTP. TLS is at least version 1.2 and the server is always verified
// (certificate and host name; TAMBER_CA_FILE adds trusted CAs). Header texts never
// carry CR or LF; non-ASCII subjects and display names are RFC 2047 encoded, and
// every message gets Date and Message-ID headers.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct TMailbox {
    QString Name;
    QString Address;
};

class TSMTPClient {
public:
    enum class TLSMode { None, Implicit, Explicit };

    TSMTPClient();
    ~TSMTPClient();
    TSMTPClient(const TSMTPClient&) = delete;
    TSMTPClient& operator=(const TSMTPClient&) = delete;

    QString GetSMTPErrorMsg() const { return ErrorMsg; }

    void SetMailAgent(const QString& mailAgent);
    // "name" keeps port and TLS mode; "name:port" sets the port (25 when not a
    // number) and the TLS mode by port: 465 implicit, 587 STARTTLS, other none.
    void SetHost(const QString& host);
    void SetPort(int port); // the TLS mode stays as it is
    // A non-empty user name switches authentication on; an empty one changes nothing.
    void SetUser(const QString& userName, const QString& password);
    void SetFrom(const QString& fromAddress, const QString& fromName);
    // Address list; an empty text uses the sender address.
    void SetReplyTo(const QString& replyTo);
    // Adds one To recipient; an empty address does nothing (not even the clearing).
    void SetRecipient(const QString& address, const QString& name, bool clearExistentRecipients);
    // Replace the To, Cc and Bcc lists by the mailboxes of an address list text
    // ("a@x, Name <b@y>"); an empty text empties the list.
    void SetRecipients(const QString& recipients);
    void SetCCRecipients(const QString& recipients);
    void SetBCCRecipients(const QString& recipients);
    void SetCharSet(const QString& charSet); // empty leaves it unchanged
    void SetSubject(const QString& subject);
    // The literal four characters \r\n become line breaks.
    void SetBody(const QString& bodyText);
    // With data: attaches those bytes under the file name. Without: attaches the
    // file at that path; a missing file is skipped and still counts as success.
    bool AddAttachment(const QString& attachment, const std::optional<QByteArray>& data = std::nullopt);
    // Paths separated by ";", each trimmed, empty ones skipped; all are tried.
    bool AddAttachments(const QString& attachments);
    bool SendMessage();

    // State, for callers and tests.
    QString HostName() const { return Host; }
    int Port() const { return PortNumber; }
    TLSMode Mode() const { return Tls; }
    bool AuthenticationOn() const { return UseAuth; }
    const QList<TMailbox>& ToList() const { return To; }
    const QList<TMailbox>& ReplyToList() const { return ReplyTo; }
    QStringList BodyLines() const { return Body; }
    QStringList AttachmentNames() const;

    static QList<TMailbox> ParseAddressList(const QString& text);
    // RFC 2047 "B" encoded words (UTF-8) when the text is not plain printable ASCII.
    static QString EncodeHeaderText(const QString& text);
    // "Name <address>" (name encoded or quoted as needed) or the bare address.
    static QString FormatMailbox(const TMailbox& mailbox);

private:
    struct Attachment {
        QString FileName;
        QString Path; // empty when Data holds the bytes
        QByteArray Data;
    };
    QList<QByteArray> MessageHeaders() const;

    QString Host;
    int PortNumber = 25;
    TLSMode Tls = TLSMode::None;
    bool UseAuth = false;
    QString User;
    QString Password;
    QString MailAgent;
    TMailbox From;
    QList<TMailbox> ReplyTo;
    QList<TMailbox> To;
    QList<TMailbox> Cc;
    QList<TMailbox> Bcc;
    QString CharSet = QStringLiteral("utf-8");
    QString Subject;
    QStringList Body;
    QList<Attachment> Attachments;
    QString ErrorMsg;
};
