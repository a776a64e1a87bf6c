/*
 * Collects definitions, system values and table rows in memory, then writes them into a fresh
 * import database in one transaction. The lists are filled either by the Add and Set calls or by
 * LoadText, a line parser that ends in those same calls, so both ways can be mixed before Build.
 * Build only reads the lists and can therefore run again for another file. Its order is fixed:
 * system values, then definitions with their blobs, then the other rows, each group in the order
 * it was added.
 */
#include "support/importfixture.h"

#include "common/zlib.h"
#include "data/mobiledb.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// Doubles embedded quotes so that any name stays one SQL identifier: a"b becomes "a""b".
QString quoteIdentifier(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// Returns false in every case, so a caller can report and leave in one statement; error may be
// null.
bool fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

// "Key=Value Key2=Value2" attributes of a section header.
QMap<QString, QString> headerAttributes(const QStringList& words) {
    QMap<QString, QString> attrs;
    for (const QString& w : words) {
        const qsizetype eq = w.indexOf(QLatin1Char('='));
        // Words without a key before the equals sign are skipped. Keys are lowered for the lookups
        // in LoadText, and a repeated key keeps its last value.
        if (eq > 0)
            attrs.insert(w.left(eq).toLower(), w.mid(eq + 1));
    }
    return attrs;
}

} // namespace

QByteArray CompressParamLines(const QStringList& lines, TBlobEncoding encoding) {
    if (lines.isEmpty())
        return {};
    // The separator stands between lines only; the last line gets no CR LF.
    const QString text = lines.join(QStringLiteral("\r\n"));
    QByteArray bytes;
    switch (encoding) {
    case TBlobEncoding::Windows1252:
        bytes = EncodeWindows1252(text);
        break;
    case TBlobEncoding::Utf8:
        bytes = text.toUtf8();
        break;
    case TBlobEncoding::Utf8Bom:
        bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        break;
    case TBlobEncoding::Utf16LeBom:
        bytes = QByteArray("\xFF\xFE");
        // Low byte first, to match the FF FE mark: U+20AC is written as AC 20. Characters beyond
        // U+FFFF go out as their two surrogate units.
        for (QChar c : text) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
        break;
    }
    return CompressBytes(bytes);
}

void TImportFixture::AddDefinition(const TDefinitionRow& row) {
    Definitions.append(row);
}

void TImportFixture::SetSysValue(int id, const QString& value, bool compressedHex, int status) {
    SysValues.append({id, value, compressedHex, status});
}

void TImportFixture::AddRow(const QString& table, const TColumnValues& columns) {
    Rows.append({table, columns});
}

// Works as a state machine: a header sets mode, and the following lines fill the pending
// definition, system value or row until flush stores it. Entries are appended to what the fixture
// already holds, and those flushed before a malformed line stay in it when the call returns false.
bool TImportFixture::LoadText(const QString& text, QString* error) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(lineBreak);
    enum { None, Definition, DefText, SysDataRow, Table } mode = None;
    TDefinitionRow def;
    bool haveDef = false;
    int textLanguage = 0;
    int sysId = 0;
    int sysStatus = 0;
    QString sysValue;
    bool sysHex = false;
    bool haveSys = false;
    QString table;
    TColumnValues columns;
    // Stores whatever section is pending. It tests mode for a table row, so it must run before a
    // new header changes mode.
    auto flush = [&] {
        if (haveDef)
            AddDefinition(def);
        if (haveSys)
            SetSysValue(sysId, sysValue, sysHex, sysStatus);
        if (mode == Table && !table.isEmpty())
            AddRow(table, columns);
        haveDef = haveSys = false;
        table.clear();
        columns.clear();
    };
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines.at(n).trimmed();
        // Comments are dropped in every section, so a parameter line that itself begins with #
        // cannot be given in the text form.
        if (line.startsWith(QLatin1Char('#')) || (line.isEmpty() && mode != Definition && mode != DefText))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Splitting at spaces means that an attribute value in a header cannot contain one.
            const QStringList words = line.mid(1, line.size() - 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.isEmpty())
                return fail(error, QStringLiteral("line %1: empty section").arg(n + 1));
            const QString kind = words.first();
            const auto attrs = headerAttributes(words.mid(1));
            // Handled before flush because the texts belong to the definition still pending. After
            // a [SysData] or table section haveDef is false again, and [Text n] is refused.
            if (kind.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0) {
                bool ok = false;
                textLanguage = words.value(1).toInt(&ok);
                if (!haveDef || !ok || textLanguage < 0 || textLanguage > 9)
                    return fail(error,
                                QStringLiteral("line %1: [Text n] needs a definition above and n 0..9").arg(n + 1));
                mode = DefText;
                // The lookup creates the language's entry; a second [Text n] for the same language
                // adds to its lines.
                def.Texts[textLanguage];
                continue;
            }
            flush();
            if (kind.compare(QLatin1String("MApplication"), Qt::CaseInsensitive) == 0) {
                def = TDefinitionRow();
                // A missing or non-numeric attribute reads as 0, which for Id means that the
                // database picks the number.
                def.Application = attrs.value(QStringLiteral("application")).toInt();
                def.Mask = attrs.value(QStringLiteral("mask")).toInt();
                def.Position = attrs.value(QStringLiteral("position")).toInt();
                def.CType = attrs.value(QStringLiteral("ctype")).toInt();
                def.DType = attrs.value(QStringLiteral("dtype")).toInt();
                def.Id = attrs.value(QStringLiteral("id")).toInt();
                const QString enc = attrs.value(QStringLiteral("encoding")).toLower();
                // The text form's utf8 selects the variant with a byte order mark; other values
                // leave Windows-1252.
                if (enc == QLatin1String("utf8"))
                    def.Encoding = TBlobEncoding::Utf8Bom;
                haveDef = true;
                mode = Definition;
            } else if (kind.compare(QLatin1String("SysData"), Qt::CaseInsensitive) == 0) {
                bool ok = false;
                sysId = attrs.value(QStringLiteral("id")).toInt(&ok);
                if (!ok || sysId < 1 || sysId > 150)
                    return fail(error, QStringLiteral("line %1: [SysData Id=1..150]").arg(n + 1));
                sysStatus = attrs.value(QStringLiteral("status")).toInt();
                sysValue.clear();
                sysHex = false;
                haveSys = true;
                mode = SysDataRow;
            } else {
                // Any other name is taken as a table, unchecked until Build inserts into it.
                // Further words in this header are not used.
                table = kind;
                mode = Table;
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        switch (mode) {
        case Definition:
            if (!line.isEmpty())
                def.Params << line;
            break;
        case DefText:
            if (!line.isEmpty())
                def.Texts[textLanguage] << line;
            break;
        case SysDataRow: {
            const QString key = line.left(eq).trimmed().toLower();
            if (eq <= 0)
                return fail(error, QStringLiteral("line %1: Name=Value expected").arg(n + 1));
            // The key decides the storage form, and the last value line wins.
            if (key == QLatin1String("sysvaluehex") || key == QLatin1String("sysvalue")) {
                sysValue = line.mid(eq + 1);
                sysHex = key == QLatin1String("sysvaluehex");
            } else if (key == QLatin1String("status")) {
                sysStatus = line.mid(eq + 1).toInt();
            } else {
                return fail(error, QStringLiteral("line %1: unknown SysData key").arg(n + 1));
            }
            break;
        }
        case Table:
            if (eq <= 0)
                return fail(error, QStringLiteral("line %1: Column=Value expected").arg(n + 1));
            // Only the first equals sign separates, so Url=a=b gives column Url and value a=b.
            columns.append({line.left(eq).trimmed(), line.mid(eq + 1)});
            break;
        case None:
            return fail(error, QStringLiteral("line %1: text outside a section").arg(n + 1));
        }
    }
    // The last section has no header after it to trigger the flush.
    flush();
    return true;
}

bool TImportFixture::Build(const QString& fileName, QString* error) const {
    // SQLite could apply a leftover journal or WAL of the old file to the new database, so these
    // go too.
    for (const char* suffix : {"", "-wal", "-journal", "-shm"})
        QFile::remove(fileName + QLatin1String(suffix));
    TMobileDB db(fileName);
    db.SetCrashSafe(false); // a fixture is a throwaway file, like the portal's download
    std::lock_guard guard(db);
    // The message and statement are read before the rollback, which could replace them.
    auto failed = [&] {
        if (error)
            *error = db.SQLErrorMsg() + QStringLiteral("\n") + db.SQLExecStatement();
        db.RollbackTransaction();
        db.Disconnect();
        return false;
    };
    if (!db.CreateImportDB() || !db.BeginTransaction())
        return failed();
    for (const SysValue& v : SysValues) {
        const QString value = v.Hex ? CompressTextToHex(v.Value) : v.Value;
        // An update, not an insert: it relies on CreateImportDB having made the SysData row for
        // this Id.
        if (!db.SQLUpdate(QStringLiteral("SysData"),
                          QStringLiteral("SysValue=%1,Status=%2").arg(db.SQLQuotedString(value)).arg(v.Status),
                          QStringLiteral("Id=%1").arg(v.Id)))
            return failed();
    }
    for (const TDefinitionRow& d : Definitions) {
        // NULL lets SQLite assign the next Id.
        const QString id = d.Id > 0 ? QString::number(d.Id) : QStringLiteral("NULL");
        if (!db.SQLInsert(QStringLiteral("MApplication"), QStringLiteral("Id,Application,Mask,Position,CType,DType"),
                          QStringLiteral("%1,%2,%3,%4,%5,%6")
                              .arg(id)
                              .arg(d.Application)
                              .arg(d.Mask)
                              .arg(d.Position)
                              .arg(d.CType)
                              .arg(d.DType)))
            return failed();
        // Read straight after the insert, before another one changes it; the blobs below are
        // written to this row.
        const QString where = QStringLiteral("Id=") + db.AutoIncrementValue();
        if (!d.Params.isEmpty() && !db.WriteSQLBlob(QStringLiteral("MApplication"), QStringLiteral("Params"), where,
                                                    CompressParamLines(d.Params, d.Encoding)))
            return failed();
        for (auto it = d.Texts.cbegin(); it != d.Texts.cend(); ++it) {
            // AddDefinition accepts any language key, while only ParamText0 to ParamText9 are
            // written; the rest is skipped silently.
            if (it.key() < 0 || it.key() > 9 || it.value().isEmpty())
                continue;
            if (!db.WriteSQLBlob(QStringLiteral("MApplication"), QStringLiteral("ParamText%1").arg(it.key()), where,
                                 CompressParamLines(it.value(), d.Encoding)))
                return failed();
        }
    }
    for (const auto& row : Rows) {
        QStringList names, values;
        for (const auto& [column, value] : row.second) {
            names << quoteIdentifier(column);
            // Only the exact upper-case word becomes SQL NULL, so that word cannot be stored as
            // text. Numbers are quoted too and left to the column's affinity.
            values << (value == QLatin1String("NULL") ? QStringLiteral("NULL") : db.SQLQuotedString(value));
        }
        if (!db.SQLInsert(quoteIdentifier(row.first), names.join(QLatin1Char(',')), values.join(QLatin1Char(','))))
            return failed();
    }
    if (!db.CommitTransaction())
        return failed();
    return db.Disconnect();
}

bool BuildImportDBFromText(const QString& text, const QString& fileName, QString* error) {
    TImportFixture fixture;
    // A parse error stops before Build, so an existing file at fileName is then left untouched.
    return fixture.LoadText(text, error) && fixture.Build(fileName, error);
}
