/*
 * Turns a transfer POST into parts held in memory and decides which exchange it belongs to.
 * ReadTransferParts has to run first, because ClassifyTransferPost recognises an enrolment by the
 * absence of parts; it decodes the cookies itself through DecodeProtocolCookies. No state is kept
 * between calls.
 */
#include "portal/transferrequest.h"

#include "common/zlib.h"

#include <httplib.h>

namespace {

// Cookies the protocol sends; each value is compressed hex text.
const char* const kProtocolCookies[] = {"IniFile", "Configuration", "Name", "License", "BlobModus", "BlobKey"};

QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

void DecodeProtocolCookies(const QString& cookieHeader, QMap<QString, QString>& out, QStringList& bad) {
    for (const QString& piece : cookieHeader.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = piece.section(QLatin1Char('='), 0, 0).trimmed();
        // Takes everything after the first "=", so further "=" signs stay in the value.
        const QString value = piece.section(QLatin1Char('='), 1).trimmed();
        bool protocol = false;
        // The comparison respects case: a cookie "name" is skipped and does not appear in bad.
        for (const char* c : kProtocolCookies)
            protocol = protocol || name == QLatin1String(c);
        if (!protocol)
            continue;
        // When a name is repeated, the last value that decodes wins, and the name can stand in
        // both out and bad.
        const auto decoded = HexToDecompressedText(value);
        if (!decoded)
            bad << name;
        else
            out.insert(name, *decoded);
    }
}

QVector<TTransferPart> ReadTransferParts(const httplib::Request& req, const httplib::ContentReader& reader) {
    QVector<TTransferPart> parts;
    if (req.is_multipart_form_data()) {
        reader(
            [&parts](const httplib::MultipartFormData& file) {
                // Called at the start of each part; the chunks that follow belong to the part
                // appended last.
                parts.append({qs(file.name), qs(file.filename), {}});
                return true;
            },
            [&parts](const char* data, size_t length) {
                if (!parts.isEmpty())
                    parts.last().Content.append(data, static_cast<qsizetype>(length));
                return true;
            });
    } else {
        QByteArray body;
        reader([&body](const char* data, size_t length) {
            body.append(data, static_cast<qsizetype>(length));
            return true;
        });
        if (!body.isEmpty())
            parts.append({QStringLiteral("body"), QString(), body});
    }
    return parts;
}

TPortalExchange ClassifyTransferPost(const QString& cookieHeader, const QVector<TTransferPart>& parts) {
    QMap<QString, QString> cookies;
    QStringList bad;
    DecodeProtocolCookies(cookieHeader, cookies, bad);
    // Tested before BlobModus, so a request without parts but with a Name cookie is an enrolment
    // even if BlobModus is "1". A Name that could not be decoded counts as absent.
    if (parts.isEmpty() && cookies.contains(QStringLiteral("Name")))
        return TPortalExchange::Enrol;
    if (cookies.value(QStringLiteral("BlobModus")) == QLatin1String("1"))
        return TPortalExchange::File;
    return TPortalExchange::Upload;
}
