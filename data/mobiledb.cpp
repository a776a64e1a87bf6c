// The database object of the application and its definition queries.
#include "data/mobiledb.h"

#include "common/utils.h"
#include "common/zlib.h"

#include <QRegularExpression>
#include <mutex>

using Locker = std::lock_guard<std::recursive_mutex>;

TMobileDB::TMobileDB(const QString& dataSource) {
    DataSource_ = dataSource;
    QApp = CreateDataSet();
}

TMobileDB::~TMobileDB() {
    DestroyDataSet(QApp);
    QApp = nullptr;
}

bool TMobileDB::GetApplicationForm(int application, int mask) {
    Locker g(Mutex);
    const bool found = SQLSelect(QStringLiteral("Id,CType,DType"), QStringLiteral("MApplication"),
                                 QStringLiteral("Application=%1 AND Mask=%2").arg(application).arg(mask),
                                 QStringLiteral("Position"), QApp) &&
                       !QApp->Eof();
    if (found)
        return true;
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
    return GetApplicationForm(nextApplication, nextMask);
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

static QStringList splitLines(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    // A final line break ends the last line; it does not start an empty one.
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
    QStringList lines;
    if (!ParamBlobToLines(blob, lines))
        return false;
    CleanParamList(lines);

    QByteArray textBlob;
    if (language >= 0 && language <= 9)
        ReadSQLBlob(QStringLiteral("MApplication"), QStringLiteral("ParamText%1").arg(language), condition, textBlob);
    if (textBlob.isEmpty() && language > 0)
        ReadSQLBlob(QStringLiteral("MApplication"), QStringLiteral("ParamText0"), condition, textBlob);
    QStringList texts;
    if (!ParamBlobToLines(textBlob, texts))
        return false;
    CleanParamList(texts);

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
