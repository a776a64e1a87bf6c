// The database object of the application and its definition queries.
#include "data/mobiledb.h"

#include "common/utils.h"
#include "common/zlib.h"

#include <cmath>
#include <mutex>
#include <sqlite3.h>

using Locker = std::lock_guard<std::recursive_mutex>;

TMobileDB::TMobileDB(const QString& dataSource) {
    DataSource_ = dataSource;
    QApp = CreateDataSet();
}

TMobileDB::~TMobileDB() {
    DestroyDataSet(QApp);
    QApp = nullptr;
}

// The next place a screen definition is looked for when (application, mask) has
// none: the start application's mask 99, else the application's group (…00, then
// …000). False when the chain has ended.
static bool NextFormFallback(int& application, int& mask) {
    int nextApplication = 0;
    int nextMask = mask;
    if (application == 0)
        nextMask = 99;
    else if (application % 100 > 0)
        nextApplication = application / 100 * 100;
    else if (application % 1000 > 0)
        nextApplication = application / 1000 * 1000;
    if (nextApplication == application && nextMask == mask)
        return false;
    application = nextApplication;
    mask = nextMask;
    return true;
}

bool TMobileDB::GetApplicationForm(int application, int mask) {
    Locker g(Mutex);
    const bool found = SQLSelect(QStringLiteral("Id,CType,DType"), QStringLiteral("MApplication"),
                                 QStringLiteral("Application=%1 AND Mask=%2").arg(application).arg(mask),
                                 QStringLiteral("Position"), QApp) &&
                       !QApp->Eof();
    if (found)
        return true;
    return NextFormFallback(application, mask) && GetApplicationForm(application, mask);
}

void TMobileDB::CleanParamList(QStringList& list) {
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const QString line = TrimText(list.at(i));
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || line.startsWith(QLatin1Char('/')))
            list.removeAt(i);
        else
            list[i] = line;
    }
}

// Splits at CR LF, CR or LF; a final line break ends the last line, it does not start an empty one.
static QStringList splitLines(const QString& text) {
    QStringList lines;
    const qsizetype n = text.size();
    const QChar* d = text.constData();
    // Room for every line up front: growing the list line by line cost more than the scan.
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < n; ++i)
        breaks += d[i] == QLatin1Char('\n') || d[i] == QLatin1Char('\r');
    lines.reserve(breaks + 1);
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = d[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && d[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool TMobileDB::ParamBlobToLines(const QByteArray& blob, QStringList& lines) {
    lines.clear();
    if (blob.isEmpty())
        return true;
    // Definitions come from outside: a blob that inflates beyond the limit is refused.
    QString error;
    const std::optional<QByteArray> raw = DecompressBytes(blob, MaxInflatedBlobSize, &error);
    if (!raw) {
        qWarning("Parameter blob refused: %s", qPrintable(error));
        return false;
    }
    const QByteArray& b = *raw;
    QString text;
    if (b.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(b.mid(3));
    } else if (b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF")) {
        const bool little = b.at(0) == '\xFF';
        QString t;
        t.reserve((b.size() - 2) / 2);
        for (qsizetype i = 2; i + 1 < b.size(); i += 2) {
            const auto lo = uchar(b.at(little ? i : i + 1));
            const auto hi = uchar(b.at(little ? i + 1 : i));
            t += QChar(char16_t(hi << 8 | lo));
        }
        text = t;
    } else {
        text = DecodeWindows1252(b);
    }
    lines = splitLines(text);
    return true;
}

bool TMobileDB::GetApplicationControlParams(QStringList& params, int language) {
    Locker g(Mutex);
    if (!QApp->Active() || QApp->Eof())
        return false;
    bool ok = false;
    const qint64 id = QApp->AsInteger(1, &ok);
    if (!ok)
        return false;
    const QString condition = QStringLiteral("Id=%1").arg(id);

    QByteArray blob;
    if (!ReadSQLBlob(QStringLiteral("MApplication"), QStringLiteral("Params"), condition, blob))
        return false;
    QByteArray textBlob;
    if (language >= 0 && language <= 9)
        ReadSQLBlob(QStringLiteral("MApplication"), QStringLiteral("ParamText%1").arg(language), condition, textBlob);
    if (textBlob.isEmpty() && language > 0)
        ReadSQLBlob(QStringLiteral("MApplication"), QStringLiteral("ParamText0"), condition, textBlob);
    return ParamsFromBlobs(blob, textBlob, params);
}

bool TMobileDB::ParamsFromBlobs(const QByteArray& blob, const QByteArray& textBlob, QStringList& params) {
    QStringList lines;
    if (!ParamBlobToLines(blob, lines))
        return false;
    CleanParamList(lines);
    QStringList texts;
    if (!ParamBlobToLines(textBlob, texts))
        return false;
    CleanParamList(texts);
    if (texts.isEmpty()) {
        // Nothing to replace: the cleaned lines hold no line breaks, so they are the result.
        params = lines;
        return true;
    }

    QString whole = lines.join(QStringLiteral("\r\n"));
    for (const QString& entry : std::as_const(texts)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString marker = QLatin1Char('#') + entry.left(eq) + QLatin1Char('#');
        // A long text behind a marker that the lines repeat many times would multiply
        // past the blob limit: such a row is refused before it is expanded.
        const qint64 grown = whole.size() + qint64(whole.count(marker, Qt::CaseInsensitive)) *
                                                (qint64(entry.size() - eq - 1) - marker.size());
        if (grown > MaxInflatedBlobSize) {
            qWarning("Parameter texts refused: they expand to more than %lld characters", MaxInflatedBlobSize);
            return false;
        }
        whole.replace(marker, entry.mid(eq + 1), Qt::CaseInsensitive);
    }
    params = whole.isEmpty() ? QStringList() : splitLines(whole);
    return true;
}

namespace {

QByteArray columnBytes(sqlite3_stmt* stmt, int col) {
    const int type = sqlite3_column_type(stmt, col);
    if (type != SQLITE_BLOB && type != SQLITE_TEXT)
        return QByteArray();
    const void* data = type == SQLITE_BLOB ? sqlite3_column_blob(stmt, col) : sqlite3_column_text(stmt, col);
    return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(stmt, col));
}

// An integer column read as TSQLQuery::AsInteger reads it.
int columnInt(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
        return static_cast<int>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT: {
        const double f = sqlite3_column_double(stmt, col);
        return std::isfinite(f) && std::fabs(f) < 9.2e18 ? static_cast<int>(qint64(std::llround(f))) : 0;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        bool ok = false;
        const qint64 v = QString::fromUtf8(columnBytes(stmt, col)).trimmed().toLongLong(&ok);
        return ok ? static_cast<int>(v) : 0;
    }
    default:
        return 0;
    }
}

} // namespace

bool TMobileDB::ReadApplicationForm(int application, int mask, int language, QList<TApplicationFormRow>& rows) {
    Locker g(Mutex);
    rows.clear();
    if (!Connected_ || !Connection)
        return false;
    // The language's own texts, and those of language 0 for rows where they are empty.
    const QString own = language >= 0 && language <= 9 ? QStringLiteral("ParamText%1").arg(language)
                                                       : QStringLiteral("NULL");
    const QString fallback = language > 0 ? QStringLiteral("ParamText0") : QStringLiteral("NULL");
    const QByteArray sql = QStringLiteral("SELECT CType,DType,Params,%1,%2 FROM MApplication "
                                          "WHERE Application=?1 AND Mask=?2 ORDER BY Position")
                               .arg(own, fallback)
                               .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(Connection, sql.constData(), int(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        // A table without the text columns of this language: row by row, where a missing
        // text column reads as no texts.
        sqlite3_finalize(stmt);
        if (!GetApplicationForm(application, mask))
            return false;
        for (QApp->First(); !QApp->Eof(); QApp->Next()) {
            TApplicationFormRow row;
            row.CType = static_cast<int>(QApp->AsInteger(QStringLiteral("CType")));
            row.DType = static_cast<int>(QApp->AsInteger(QStringLiteral("DType")));
            row.ParamsOk = GetApplicationControlParams(row.Params, language);
            rows.append(std::move(row));
        }
        QApp->Close();
        return !rows.isEmpty();
    }
    for (;;) {
        sqlite3_reset(stmt);
        sqlite3_bind_int(stmt, 1, application);
        sqlite3_bind_int(stmt, 2, mask);
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            TApplicationFormRow row;
            row.CType = columnInt(stmt, 0);
            row.DType = columnInt(stmt, 1);
            QByteArray texts = columnBytes(stmt, 3);
            if (texts.isEmpty())
                texts = columnBytes(stmt, 4);
            row.ParamsOk = ParamsFromBlobs(columnBytes(stmt, 2), texts, row.Params);
            rows.append(std::move(row));
        }
        if (rc == SQLITE_DONE && !rows.isEmpty())
            break;
        if (rc != SQLITE_DONE) {
            // A failed read counts as no rows, as in GetApplicationForm.
            SetSQLError(rc, QString::fromUtf8(sqlite3_errmsg(Connection)));
            rows.clear();
        }
        // The same fallback chain as GetApplicationForm.
        if (!NextFormFallback(application, mask))
            break;
    }
    sqlite3_finalize(stmt);
    return !rows.isEmpty();
}
