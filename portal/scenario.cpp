/*
 * Turns a folder of text files into one TScenario: settings from scenario.txt, screens with their
 * rows from screens, table records from data. LoadScenario clears the result and passes each file
 * through ParseScenarioSource, which decodes the bytes into lines and picks the parser for that
 * kind of source. The parsers append to the same TScenario and carry on after a bad line, so one
 * load gathers the errors of the whole folder. Errors decides whether the load succeeded, while
 * encoding and line-end findings go to Problems. Relative dates stay as written until
 * ExpandScenarioValue is called.
 */
#include "portal/scenario.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>

#include <limits>

namespace {

// Columns is one comma-separated list that ScenarioTableColumns splits as it stands. A blank after
// a comma would become part of a column name, and a literal continued on the next line must end
// with its comma or two names run together.
struct TableDef {
    const char* Name;
    const char* Columns;
};

// Data tables a scenario may fill; MOrder's columns follow the import schema.
const TableDef kTables[] = {
    {"MOrder",
     "Name,Description,OrderNr,MProject,Scenario,Deadline,LocationLine1,LocationLine2,LocationLine3,LocationLine4,"
     "LocationStreet,LocationHNr,LocationZipCode,LocationTown,LocationTown2,LocationCountry,LocationFloor,"
     "LocationInfo1,LocationInfo2,LocationInfo3,Sequence,Lon,Lat,LonLatQuality,CustomerLine1,CustomerLine2,"
     "CustomerLine3,CustomerLine4,CustomerStreet,CustomerHNr,CustomerZipCode,CustomerTown,CustomerTown2,"
     "CustomerCountry,CustomerPhone,CustomerPhone2,CustomerFax,CustomerEMail,HOwnerLine1,HOwnerLine2,HOwnerLine3,"
     "HOwnerLine4,HOwnerStreet,HOwnerHNr,HOwnerZipCode,HOwnerTown,HOwnerTown2,HOwnerCountry,HOwnerPhone,"
     "HOwnerPhone2,HOwnerFax,HOwnerEMail,PlTime,Status1,Status2,Status3,Status4,Status5,FinishTime,TimeWindow1,"
     "TimeWindow2,TimeWindow3,TimeWindow4,Fails,RefId,Data1,Data2,Data3,Data4,Data5,Data6,Data7,Data8,Data9,"
     "Data10,Memo,LastEdit,LastEditor"},
    {"MAppValue", "Class,Value,Name0,Name1,Name2,Name3,Name4,Name5,Name6,Name7,Name8,Name9,Data1,Data2,Data3,Data4,"
                  "Data5,Reihe"},
    {"MEmployee", "Employee,Name,Description,Organisation,Competence,MDevice"},
    {"MData", "MOrder,Class,Description,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,Value5,Status"},
    {"MProjectService", "MProject,Position,Name,Description,Unit,Status,Start,Finish,Data1,Data2,Data3,Data4,Data5,"
                        "Memo,LastEdit"},
    {"MProjectMember", "MProject,MProjectName,MDevice,MDeviceName,Employee,EmployeeName"},
    {"Street", "MProject,ZipCode,Town,Town2,Street"},
};

QString location(const QString& file, int line) {
    return QStringLiteral("%1:%2").arg(file).arg(line);
}

// "key=value key2="quoted value"" -> pairs; a bare first token is returned as key "".
QVector<QPair<QString, QString>> headerTokens(const QString& text) {
    QVector<QPair<QString, QString>> out;
    // The quoted alternative comes first, so name="Main menu" stays one token instead of breaking
    // at the blank. No blanks are allowed around the equals sign: "mask = 3" gives three bare
    // tokens, not one pair.
    static const QRegularExpression re(QStringLiteral(R"re((?:([A-Za-z_][A-Za-z0-9_]*)=)?("([^"]*)"|\S+))re"));
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Group 3 is null only if the quoted form did not match, so name="" gives an empty value
        // and not the two quote marks.
        const QString value = m.captured(3).isNull() ? m.captured(2) : m.captured(3);
        out.append({m.captured(1).toLower(), value});
    }
    return out;
}

// Leaves value untouched when the text is not a number or does not fit an int, so a field passed
// in directly keeps its earlier value or default. Callers must look at the result to tell that
// from a number that was read.
bool toInt(const QString& text, int& value) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

// The message for a number attribute that did not read: a number too large for
// the field says so (rather than leaving 0 behind to cause later confusion).
QString numberError(const QString& name, const QString& text) {
    // Called after toInt has failed, so text made of digits alone can only be out of range:
    // 99999999999 "does not fit", while 12a "must be a number".
    static const QRegularExpression digits(QStringLiteral("^[+-]?\\d+$"));
    if (digits.match(text.trimmed()).hasMatch())
        return QStringLiteral(": %1 %2 does not fit (-2147483648..2147483647)").arg(name, text.trimmed());
    return QStringLiteral(": %1 must be a number").arg(name);
}

// The line (1-based) of a byte offset.
int lineOf(const QByteArray& bytes, qsizetype offset) {
    return static_cast<int>(bytes.left(offset).count('\n')) + 1;
}

// A source file's text as UTF-8 lines (LF or CR LF). A file that is not UTF-8,
// or ends its lines with CR alone, is reported in problems: a device would get
// replacement characters, or the whole file as one line.
QStringList sourceLines(const QByteArray& content, const QString& shown, QStringList& problems) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(content);
    if (utf8.hasError()) {
        // The first line that does not decode.
        qsizetype start = 0;
        // The whole text is decoded once above, and the search line by line runs only after that
        // failed. Cutting at the line feed byte is sound because UTF-8 never uses that byte inside
        // a longer sequence.
        while (start <= content.size()) {
            qsizetype end = content.indexOf('\n', start);
            if (end < 0)
                end = content.size();
            QStringDecoder line(QStringDecoder::Utf8);
            // The conversion to QString is what runs the decoder, so hasError below means
            // something only after this assignment.
            const QString decoded = line(content.mid(start, end - start));
            if (line.hasError()) {
                problems << QStringLiteral("%1:%2: the file is not UTF-8 text (save it as UTF-8)")
                                .arg(shown)
                                .arg(lineOf(content, start));
                break;
            }
            start = end + 1;
        }
    }
    // Works on the raw bytes, before CR LF is replaced, so that the offset still fits lineOf. A CR
    // as the very last byte counts as a bare one too, and the search stops at the first hit to
    // give one message per file.
    for (qsizetype i = content.indexOf('\r'); i >= 0; i = content.indexOf('\r', i + 1))
        if (i + 1 >= content.size() || content[i + 1] != '\n') {
            problems << QStringLiteral("%1:%2: a line ends with CR alone (save the file with LF or CR LF line ends)")
                            .arg(shown)
                            .arg(lineOf(content, i));
            break;
        }
    // A byte order mark still present here is not removed by trimmed(), and would hide a leading @
    // or semicolon on the first line from the parsers.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Empty lines must stay in the list: the parsers report index + 1 as the line number, which
    // holds only while each source line has its own entry.
    return text.split(QLatin1Char('\n'));
}

// Expects trimmed text and knows whole-line comments only. In "Name=A ; B" the semicolon and what
// follows belong to the value.
bool isComment(const QString& trimmed) {
    return trimmed.startsWith(QLatin1Char(';'));
}

void parseScenarioLines(const QStringList& lines, const QString& shown, TScenario& sc) {
    QString section;
    for (int i = 0; i < lines.size(); ++i) {
        const QString t = lines[i].trimmed();
        if (t.isEmpty() || isComment(t))
            continue;
        if (t.startsWith(QLatin1Char('@'))) {
            // An unknown section is remembered as well, so each setting line below it is reported
            // as outside a section instead of landing in the section before.
            section = t.mid(1).trimmed().toLower();
            if (section != QLatin1String("scenario") && section != QLatin1String("sysdata"))
                sc.Errors << location(shown, i + 1) + QStringLiteral(": unknown section @%1").arg(section);
            continue;
        }
        const int eq = t.indexOf(QLatin1Char('='));
        // Refuses a missing equals sign and an empty name alike. The first equals sign splits the
        // line, so "Name=a=b" gives the value "a=b", and "Name=" gives an empty one.
        if (eq <= 0) {
            sc.Errors << location(shown, i + 1) + QStringLiteral(": expected Name=Value");
            continue;
        }
        const QString key = t.left(eq).trimmed();
        const QString value = t.mid(eq + 1).trimmed();
        if (section == QLatin1String("scenario")) {
            if (key.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0)
                sc.Name = value;
            else if (key.compare(QLatin1String("IniFile"), Qt::CaseInsensitive) == 0)
                sc.IniFile = value;
            else if (key.compare(QLatin1String("Tenant"), Qt::CaseInsensitive) == 0) {
                // toInt writes straight into sc.Tenant: 0 or a negative number is stored and
                // reported, while text that is no number is reported and leaves the earlier tenant
                // in place.
                if (!toInt(value, sc.Tenant) || sc.Tenant <= 0)
                    sc.Errors << location(shown, i + 1) + QStringLiteral(": Tenant must be a positive number");
            } else
                sc.Errors << location(shown, i + 1) + QStringLiteral(": unknown scenario key %1").arg(key);
        } else if (section == QLatin1String("sysdata")) {
            int id = 0;
            if (!toInt(key, id) || id < 1 || id > 99)
                sc.Errors << location(shown, i + 1) + QStringLiteral(": portal values have ids 1..99");
            else
                sc.SysData.insert(id, value);
        } else {
            sc.Errors << location(shown, i + 1) + QStringLiteral(": line outside a section");
        }
    }
}

// A small state machine: @screen opens a screen, @row a row in it, and @text switches the plain
// lines that follow from parameters to texts of one language. screen and row point into vectors
// that may move their elements when they grow, so each is taken again right after its append, and
// row is cleared when a new screen starts.
void parseScreenLines(const QStringList& lines, const QString& shown, TScenario& sc) {
    TScenarioScreen* screen = nullptr;
    TScenarioRow* row = nullptr;
    int textLanguage = -1; // -1: parameter lines of the row
    int nextPosition = 10;
    for (int i = 0; i < lines.size(); ++i) {
        const QString t = lines[i].trimmed();
        // Built only for a message: most lines have none.
        const auto where = [&] { return location(shown, i + 1); };
        if (t.isEmpty() || isComment(t))
            continue;
        if (t.startsWith(QLatin1Char('@'))) {
            const int sp = t.indexOf(QLatin1Char(' '));
            // For "@row 12" the blank is at 4, so mid(1, 3) gives "row". Only a blank ends the
            // word; a tab would become part of it and make the directive unknown.
            const QString word = (sp < 0 ? t.mid(1) : t.mid(1, sp - 1)).toLower();
            const auto tokens = headerTokens(sp < 0 ? QString() : t.mid(sp + 1));
            if (word == QLatin1String("screen")) {
                sc.Screens.append(TScenarioScreen());
                screen = &sc.Screens.last();
                screen->File = shown;
                screen->Line = i + 1;
                row = nullptr;
                nextPosition = 10;
                bool haveApp = false, haveMask = false, badNumber = false;
                for (const auto& [k, v] : tokens) {
                    if (k == QLatin1String("application") || k == QLatin1String("mask")) {
                        const bool ok = toInt(v, k == QLatin1String("mask") ? screen->Mask : screen->Application);
                        (k == QLatin1String("mask") ? haveMask : haveApp) = ok;
                        if (!ok) {
                            sc.Errors << where() + numberError(k, v);
                            badNumber = true;
                        }
                    } else if (k == QLatin1String("name")) {
                        screen->Name = v;
                    } else {
                        sc.Errors << where() + QStringLiteral(": unknown screen attribute %1").arg(k.isEmpty() ? v : k);
                    }
                }
                // Tells whether both numbers were really read, which Application and Mask cannot
                // show by themselves since a failed read leaves their defaults. badNumber keeps a
                // number already reported from also being reported as missing.
                screen->HeaderOk = haveApp && haveMask;
                if (!screen->HeaderOk && !badNumber)
                    sc.Errors << where() + QStringLiteral(": @screen needs application=N and mask=N");
            } else if (word == QLatin1String("row")) {
                if (!screen) {
                    sc.Errors << where() + QStringLiteral(": @row before @screen");
                    continue;
                }
                screen->Rows.append(TScenarioRow());
                row = &screen->Rows.last();
                row->File = shown;
                row->Line = i + 1;
                // Each row starts with parameter lines; without this reset they would go to the
                // language of the previous row's last @text.
                textLanguage = -1;
                bool haveCType = false, havePosition = false;
                for (const auto& [k, v] : tokens) {
                    bool ok = true;
                    // A bare token counts as the CType, so "@row 5 position=20" and "@row ctype=5
                    // position=20" mean the same.
                    if (k.isEmpty() || k == QLatin1String("ctype"))
                        ok = haveCType = toInt(v, row->CType);
                    else if (k == QLatin1String("position"))
                        ok = havePosition = toInt(v, row->Position);
                    else if (k == QLatin1String("dtype"))
                        ok = toInt(v, row->DType);
                    else if (k == QLatin1String("parent")) {
                        ok = toInt(v, row->Parent);
                        // parent=0 does not count as a parent given in the header, so a later
                        // Parent= line may still set one.
                        row->ParentInHeader = ok && row->Parent != 0;
                    } else
                        sc.Errors << where() + QStringLiteral(": unknown row attribute %1").arg(k);
                    if (!ok)
                        sc.Errors << where() + numberError(k.isEmpty() ? QStringLiteral("ctype") : k, v);
                }
                if (!haveCType)
                    sc.Errors << where() + QStringLiteral(": @row needs a CType");
                // Rows without a position get 10, 20 and so on within their screen. After a row
                // with position=35 the next one gets 45. A position that could not be read is
                // treated like a missing one.
                if (!havePosition)
                    row->Position = nextPosition;
                // The next row without a position follows ten further on (no further than the last int).
                nextPosition = row->Position > std::numeric_limits<int>::max() - 10 ? std::numeric_limits<int>::max()
                                                                                   : row->Position + 10;
                // Puts the header's parent among the parameters too, so Params holds it just as if
                // it had been written on a line of its own.
                if (row->ParentInHeader)
                    row->Params << QStringLiteral("Parent=%1").arg(row->Parent);
            } else if (word == QLatin1String("text")) {
                if (!row) {
                    sc.Errors << where() + QStringLiteral(": @text outside a row");
                    continue;
                }
                int lang = -1;
                if (tokens.size() != 1 || !toInt(tokens.first().second, lang) || lang < 0 || lang > 9) {
                    sc.Errors << where() + QStringLiteral(": @text needs a language number 0..9");
                    // After a bad number the lines that follow go to language 0, which keeps them
                    // from being taken for parameters of the row.
                    lang = 0;
                }
                textLanguage = lang;
                row->Texts[lang]; // an explicitly empty language still exists
            } else {
                sc.Errors << where() + QStringLiteral(": unknown directive @%1").arg(word);
            }
            continue;
        }
        if (!row) {
            sc.Errors << where() + QStringLiteral(": line outside a row");
            continue;
        }
        // Comment lines and blank lines were dropped above, for texts as well, and a line starting
        // with @ is always a directive. A text can therefore hold none of these.
        if (textLanguage >= 0) {
            row->Texts[textLanguage] << t;
        } else {
            row->Params << t;
            static const QRegularExpression parentRe(QStringLiteral("^Parent\\s*=\\s*(-?\\d+)\\s*$"),
                                                     QRegularExpression::CaseInsensitiveOption);
            // Parent lines stay in Params as written; this only copies the number into
            // row->Parent. A parent from the header wins because toInt is tested last and is not
            // reached then. The pattern admits whole numbers only, so the error here concerns
            // numbers too large for an int.
            const auto m = parentRe.match(t);
            if (m.hasMatch() && !row->ParentInHeader && !toInt(m.captured(1), row->Parent))
                sc.Errors << where() + numberError(QStringLiteral("Parent"), m.captured(1));
        }
    }
}

// Plain lines go either to the open record or to the open @lookup block, never both, because each
// @ line closes the two first. That also keeps rec valid: the lookup branch appends to sc.Records,
// which may move its elements, but only while rec is null.
void parseDataLines(const QStringList& lines, const QString& shown, TScenario& sc) {
    TScenarioRecord* rec = nullptr;
    int lookupClass = -1; // >= 0 inside a compact @lookup block
    int lookupOrder = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString t = lines[i].trimmed();
        // Built only for a message: most lines have none.
        const auto where = [&] { return location(shown, i + 1); };
        if (t.isEmpty() || isComment(t))
            continue;
        if (t.startsWith(QLatin1Char('@'))) {
            const int sp = t.indexOf(QLatin1Char(' '));
            const QString word = sp < 0 ? t.mid(1) : t.mid(1, sp - 1);
            const QString rest = sp < 0 ? QString() : t.mid(sp + 1).trimmed();
            rec = nullptr;
            lookupClass = -1;
            if (word.compare(QLatin1String("lookup"), Qt::CaseInsensitive) == 0) {
                // Just the first word after @lookup is read as the class; further words on the
                // line are ignored.
                const QString cls = rest.section(QLatin1Char(' '), 0, 0);
                if (!toInt(cls, lookupClass) || lookupClass < 0) {
                    sc.Errors << where() + QStringLiteral(": @lookup needs a class number");
                    // toInt may have stored a negative number, so the class is set back to the
                    // value that means no open block.
                    lookupClass = -1;
                }
                lookupOrder = 0;
                continue;
            }
            const QString table = ScenarioTableName(word);
            if (table.isEmpty()) {
                sc.Errors << where() + QStringLiteral(": unknown table @%1").arg(word);
                continue;
            }
            sc.Records.append(TScenarioRecord());
            rec = &sc.Records.last();
            rec->Table = table;
            rec->File = shown;
            rec->Line = i + 1;
            continue;
        }
        const int eq = t.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            sc.Errors << where() + QStringLiteral(": expected Column=Value");
            continue;
        }
        const QString key = t.left(eq).trimmed();
        const QString value = t.mid(eq + 1).trimmed();
        if (lookupClass >= 0) {
            // Each line of a lookup block becomes a full MAppValue record. Under "@lookup 12" the
            // lines "1=Open" and "2=Done" give Value 1 with Name0 Open and Reihe 1, then Value 2
            // with Name0 Done and Reihe 2.
            TScenarioRecord r;
            r.Table = QStringLiteral("MAppValue");
            r.File = shown;
            r.Line = i + 1;
            lookupOrder += 1;
            r.Fields = {{QStringLiteral("Class"), QString::number(lookupClass)},
                        {QStringLiteral("Value"), key},
                        {QStringLiteral("Name0"), value},
                        {QStringLiteral("Reihe"), QString::number(lookupOrder)}};
            sc.Records.append(r);
            continue;
        }
        if (!rec) {
            sc.Errors << where() + QStringLiteral(": line outside a record");
            continue;
        }
        // The column name is kept as written and not compared with the table's columns here. A
        // column given twice is stored twice, and Value() then returns the first.
        rec->Fields.append({key, value});
    }
}

// Reads one source file of the folder into sc.
void parseFile(TScenarioSource kind, const QString& path, const QString& shown, TScenario& sc) {
    QFile f(path);
    // A file that cannot be opened costs one error; the caller goes on with the other files.
    if (!f.open(QIODevice::ReadOnly)) {
        sc.Errors << QStringLiteral("%1: %2").arg(shown, f.errorString());
        return;
    }
    ParseScenarioSource(kind, f.readAll(), shown, sc);
}

// Sorting by name fixes the order in which screens and records are appended across files. It
// compares text, so 10.txt comes before 2.txt. A folder that does not exist gives an empty list,
// which makes screens and data optional.
QStringList txtFiles(const QString& dir) {
    QDir d(dir);
    return d.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
}

} // namespace

// Adds to out without clearing it, so several sources can be read into one scenario. shown is used
// for messages and for the File of screens, rows and records, not to open anything.
void ParseScenarioSource(TScenarioSource kind, const QByteArray& content, const QString& shown, TScenario& out) {
    const QStringList lines = sourceLines(content, shown, out.Problems);
    switch (kind) {
    case TScenarioSource::Scenario:
        parseScenarioLines(lines, shown, out);
        break;
    case TScenarioSource::Screen:
        parseScreenLines(lines, shown, out);
        break;
    case TScenarioSource::Data:
        parseDataLines(lines, shown, out);
        break;
    }
}

// A missing column and one with an empty value both read as empty; look through Fields where the
// difference matters.
QString TScenarioRecord::Value(const QString& column) const {
    for (const auto& [k, v] : Fields)
        if (k.compare(column, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// Returns the first match in reading order, or null. The pointer leads into Screens and must not
// be kept across a change to that list or another LoadScenario.
const TScenarioScreen* TScenario::FindScreen(int application, int mask) const {
    for (const auto& s : Screens)
        if (s.Application == application && s.Mask == mask)
            return &s;
    return nullptr;
}

// Compares the table name exactly, which works because the data parser stores the spelling from
// kTables. Pass a name in that spelling, and drop the pointers before Records changes.
QVector<const TScenarioRecord*> TScenario::RecordsOf(const QString& table) const {
    QVector<const TScenarioRecord*> out;
    for (const auto& r : Records)
        if (r.Table == table)
            out.append(&r);
    return out;
}

// Needs the exact spelling of kTables; run a name typed by a user through ScenarioTableName first.
// An unknown table gives an empty list.
QStringList ScenarioTableColumns(const QString& table) {
    for (const auto& t : kTables)
        if (table == QLatin1String(t.Name))
            return QString::fromLatin1(t.Columns).split(QLatin1Char(','));
    return {};
}

QString ScenarioTableName(const QString& written) {
    for (const auto& t : kTables)
        if (written.compare(QLatin1String(t.Name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(t.Name);
    return {};
}

namespace {

// Three outcomes: plain text (IsRelative false), a date form that cannot be used (Problem set), or
// a usable date. Value holds a date only in the last case.
struct TRelativeDate {
    bool IsRelative = false; // the value is written as {today…}
    QString Problem;         // why it cannot be expanded
    QDateTime Value;
};

TRelativeDate relativeDate(const QString& value) {
    TRelativeDate out;
    const QString v = value.trimmed();
    // The prefix alone decides that a date was meant, so a slip such as {today+} is reported
    // instead of passing as plain text. Anything else, {tomorrow} included, is an ordinary value.
    if (!v.startsWith(QLatin1String("{today"), Qt::CaseInsensitive))
        return out;
    out.IsRelative = true;
    // For "{today+3 7:30}" the groups are +3, 7 and 30. The sign is required before the day count,
    // and the minutes need two digits.
    static const QRegularExpression re(QStringLiteral(R"(^\{today(?:([+-]\d+))?(?:\s+(\d{1,2}):(\d{2}))?\}$)"));
    const auto m = re.match(v);
    if (!m.hasMatch()) {
        out.Problem = QStringLiteral("%1 is no date form ({today}, {today+N}, {today-N}, optionally with hh:mm)").arg(v);
        return out;
    }
    bool ok = true;
    const qlonglong days = m.captured(1).isEmpty() ? 0 : m.captured(1).toLongLong(&ok);
    // ok is false when the digits exceed even 64 bits; without that test such a number would read
    // as 0 and quietly mean today.
    if (!ok || days < -kScenarioMaxDays || days > kScenarioMaxDays) {
        out.Problem = QStringLiteral("%1: the day offset must be within ±%2 days").arg(v).arg(kScenarioMaxDays);
        return out;
    }
    QTime t(0, 0);
    if (!m.captured(2).isEmpty())
        t = QTime(m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern lets 25:00 or 12:60 through; QTime turns them into an invalid time, which is
    // caught here. Without a time the value means midnight.
    if (!t.isValid()) {
        out.Problem = QStringLiteral("%1: the time of day must be 00:00..23:59").arg(v);
        return out;
    }
    // Reads the local date at each call, so the same text gives a different date tomorrow. addDays
    // carries over month ends.
    out.Value = QDateTime(QDate::currentDate().addDays(days), t);
    return out;
}

} // namespace

// {today+1 08:00} becomes tomorrow's date followed by 08:00:00. Plain text and faulty date forms
// come back unchanged, so ask ScenarioValueProblem first to tell the two apart.
QString ExpandScenarioValue(const QString& value) {
    const TRelativeDate d = relativeDate(value);
    if (!d.IsRelative || !d.Problem.isEmpty())
        return value;
    return d.Value.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Empty for plain text as well as for a usable date form, so the result can be tested on any
// value.
QString ScenarioValueProblem(const QString& value) {
    return relativeDate(value).Problem;
}

// Returns true if no errors were found; entries in Problems do not change that. After false, out
// still holds whatever could be read, so a caller can show all messages at once.
bool LoadScenario(const QString& dir, TScenario& out) {
    out = TScenario();
    out.Dir = dir;
    QDir d(dir);
    if (!d.exists()) {
        out.Errors << QStringLiteral("%1: no such scenario folder").arg(dir);
        return false;
    }
    // The folder's name is the default and has to be set before scenario.txt is read, whose Name=
    // line replaces it.
    out.Name = d.dirName();
    if (d.exists(QStringLiteral("scenario.txt")))
        parseFile(TScenarioSource::Scenario, d.filePath(QStringLiteral("scenario.txt")), QStringLiteral("scenario.txt"),
                  out);
    else
        out.Errors << QStringLiteral("scenario.txt: missing");
    const QString screens = d.filePath(QStringLiteral("screens"));
    for (const QString& f : txtFiles(screens))
        parseFile(TScenarioSource::Screen, QDir(screens).filePath(f), QStringLiteral("screens/") + f, out);
    const QString data = d.filePath(QStringLiteral("data"));
    for (const QString& f : txtFiles(data))
        parseFile(TScenarioSource::Data, QDir(data).filePath(f), QStringLiteral("data/") + f, out);
    return out.Errors.isEmpty();
}
