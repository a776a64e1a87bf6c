#pragma once
// How the portal reads a POST to its transfer endpoint: the protocol's cookies
// (each value compressed hex text), the upload parts of the body and which
// exchange the request is. Kept apart from the server so the same code can be
// driven with any bytes (the fuzz harness feeds whole raw requests through it).
#include "portal/portalfaults.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class TScratchFile;

namespace httplib {
struct Request;
class ContentReader;
} // namespace httplib

struct TTransferPart {
    QString Name, FileName;
    QByteArray Content;                 // the bytes, when read into memory
    std::shared_ptr<TScratchFile> File; // the bytes, when written to a scratch file
    qint64 Size = 0;
};

// Where ReadTransferParts puts the parts: with ScratchPrefix each part goes to a
// file of its own (prefix + a number), otherwise into memory. Reading stops once
// the body passes MaxBytes.
struct TPartSink {
    QString ScratchPrefix;
    qint64 MaxBytes = -1; // -1: no limit
    bool TooLarge = false; // set when reading stopped at MaxBytes
    QString Error;         // set when a scratch file could not be written
};

// The protocol cookies of a Cookie header (IniFile, Configuration, Name, License,
// BlobModus, BlobKey) decoded into out; names whose value is no compressed hex
// text go to bad. Other cookies (proxies and the like) are skipped.
void DecodeProtocolCookies(const QString& cookieHeader, QMap<QString, QString>& out, QStringList& bad);

// The parts of a transfer POST: every part of a multipart/form-data body, or the
// whole body as one part "body" when it is not multipart (none when empty).
QVector<TTransferPart> ReadTransferParts(const httplib::Request& req, const httplib::ContentReader& reader);
QVector<TTransferPart> ReadTransferParts(const httplib::Request& req, const httplib::ContentReader& reader,
                                         TPartSink& sink);

// No parts with a Name cookie is an enrolment, BlobModus "1" a file upload,
// anything else the queue upload.
TPortalExchange ClassifyTransferPost(const QString& cookieHeader, const QVector<TTransferPart>& parts);
