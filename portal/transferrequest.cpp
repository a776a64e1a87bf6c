/*
 * Reads a POST in two independent steps: ReadTransferParts collects the body, in memory or in
 * scratch files, and ClassifyTransferPost decides from the cookies and the collected parts which
 * exchange it is. The body has to be read first, since an empty part list is what marks an
 * enrolment. Trouble while reading is left in the sink, and the parts gathered up to then are
 * still returned, so a caller has to look at the sink before using them.
 */
#include "portal/transferrequest.h"

#include "common/zlib.h"
#include "portal/uploadreader.h"

#include <QFile>

#include <httplib.h>

namespace {

// Cookies the protocol sends; each value is compressed hex text.
const char* const kProtocolCookies[] = {"IniFile", "Configuration", "Name", "License", "BlobModus", "BlobKey"};

QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// Names are compared with exact case. When a cookie occurs twice, the later value that can be
// decoded wins; one that cannot be decoded goes to bad and leaves an earlier value in place.
void DecodeProtocolCookies(const QString& cookieHeader, QMap<QString, QString>& out, QStringList& bad) {
    for (const QString& piece : cookieHeader.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = piece.section(QLatin1Char('='), 0, 0).trimmed();
        // Takes everything after the first "=", so further equals signs stay in the value.
        const QString value = piece.section(QLatin1Char('='), 1).trimmed();
        bool protocol = false;
        for (const char* c : kProtocolCookies)
            protocol = protocol || name == QLatin1String(c);
        if (!protocol)
            continue;
        const auto decoded = HexToDecompressedText(value);
        if (!decoded)
            bad << name;
        else
            out.insert(name, *decoded);
    }
}

// Reads everything into memory without a limit; the sink is local, so its error fields are not
// passed on.
QVector<TTransferPart> ReadTransferParts(const httplib::Request& req, const httplib::ContentReader& reader) {
    TPartSink memory;
    return ReadTransferParts(req, reader, memory);
}

QVector<TTransferPart> ReadTransferParts(const httplib::Request& req, const httplib::ContentReader& reader,
                                         TPartSink& sink) {
    QVector<TTransferPart> parts;
    std::unique_ptr<QFile> out;
    qint64 total = 0;
    int counter = 0;
    // Begins a new part and, with a prefix, its file: prefix "up" gives "up-part1", then
    // "up-part2". The counter starts anew with each call, so requests read at the same time need
    // different prefixes. Returning false makes the reader stop.
    const auto start = [&](const QString& name, const QString& fileName) {
        parts.append({name, fileName, {}, {}, 0});
        // Closes the file of the part before, which also writes out what was still buffered.
        out.reset();
        if (sink.ScratchPrefix.isEmpty())
            return true;
        const QString path = sink.ScratchPrefix + QStringLiteral("-part%1").arg(++counter);
        // The owner of the path is attached before the file is opened, so the file is removed with
        // the last copy of the part even when a later write fails.
        parts.last().File = std::make_shared<TScratchFile>(path);
        out = std::make_unique<QFile>(path);
        if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            sink.Error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
        return true;
    };
    const auto add = [&](const char* data, size_t length) {
        // Counts over all parts together. With MaxBytes 10, pieces of 6 and 4 bytes pass and one
        // more byte stops the reading; the piece that crosses the limit is not stored.
        total += static_cast<qint64>(length);
        if (sink.MaxBytes >= 0 && total > sink.MaxBytes) {
            sink.TooLarge = true;
            return false;
        }
        // Reached when an empty piece arrives before any part was begun.
        if (parts.isEmpty())
            return true;
        TTransferPart& p = parts.last();
        p.Size += static_cast<qint64>(length);
        if (!out) {
            p.Content.append(data, static_cast<qsizetype>(length));
            return true;
        }
        if (out->write(data, static_cast<qint64>(length)) != static_cast<qint64>(length)) {
            sink.Error = QStringLiteral("cannot write %1: %2").arg(out->fileName(), out->errorString());
            return false;
        }
        return true;
    };
    if (req.is_multipart_form_data()) {
        reader([&](const httplib::MultipartFormData& file) { return start(qs(file.name), qs(file.filename)); },
               [&](const char* data, size_t length) { return add(data, length); });
    } else {
        bool started = false;
        reader([&](const char* data, size_t length) {
            // The whole body is one part "body" (none when empty).
            if (!started && length > 0) {
                started = true;
                if (!start(QStringLiteral("body"), QString()))
                    return false;
            }
            return add(data, length);
        });
    }
    // Closes the last file, so its bytes are on disk before the caller opens it by path.
    out.reset();
    return parts;
}

TPortalExchange ClassifyTransferPost(const QString& cookieHeader, const QVector<TTransferPart>& parts) {
    QMap<QString, QString> cookies;
    // Discarded here: a Name cookie that cannot be decoded is simply absent, and such a request is
    // not an enrolment. The enrolment test comes first, so it also wins over BlobModus "1" when
    // there are no parts.
    QStringList bad;
    DecodeProtocolCookies(cookieHeader, cookies, bad);
    if (parts.isEmpty() && cookies.contains(QStringLiteral("Name")))
        return TPortalExchange::Enrol;
    if (cookies.value(QStringLiteral("BlobModus")) == QLatin1String("1"))
        return TPortalExchange::File;
    return TPortalExchange::Upload;
}
