// Tests of the shared helpers: texts and numbers, German formats, date-times, file
// clean-up, GUIDs, zlib of bytes, streams, files and hex texts, Windows-1252.
#include "common/datetime.h"
#include "common/germanformat.h"
#include "common/objecttags.h"
#include "common/utils.h"
#include "common/zlib.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <ctime>
#include <limits>

namespace {

// The seed fixes the sequence, so a case that fails on this data fails on the same data in the
// next run. Size 0 gives an empty array.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(gen.bounded(256));
    return data;
}

// Incompressible bytes interleaved with long runs, so both the input and the compressed
// output cross the 1 MiB stream buffer several times.
QByteArray mixedBytes(qsizetype size) {
    // The first 1024 bytes of each 4096-byte block are overwritten with "x". The last block may be
    // short, hence the std::min: for 3 MiB + 17 bytes the final fill starts at 3145728 and covers
    // just the 17 bytes left.
    QByteArray data = randomBytes(size, 7);
    for (qsizetype i = 0; i < size; i += 4096)
        std::fill(data.begin() + i, data.begin() + std::min(size, i + 1024), 'x');
    return data;
}

// Creates the file or truncates an existing one. A short write counts as failure, and the file is
// closed on return, so the next step can open it by name.
bool writeFile(const QString& name, const QByteArray& data) {
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A file that cannot be opened reads as empty, so comparing with an empty array does not prove
// that the file exists.
QByteArray readFile(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file and folder below root, relative, folders with a trailing "/", sorted.
QStringList treeOf(const QString& root) {
    // Paths are taken relative to the root, so the expected lists do not depend on the random name
    // of the temporary folder.
    QStringList entries;
    QDir base(root);
    // A std::function rather than auto, because the lambda calls itself by name and so needs a
    // declared type.
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        // QDir::Hidden makes a leftover dot file show up in the result, and NoDotAndDotDot keeps
        // the walk from going up or round in circles.
        const QFileInfoList list =
            QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& fi : list) {
            const QString rel = base.relativeFilePath(fi.absoluteFilePath());
            if (fi.isDir()) {
                entries << rel + QLatin1Char('/');
                walk(fi.absoluteFilePath());
            } else {
                entries << rel;
            }
        }
    };
    walk(root);
    // Sorting the finished paths gives one plain string order across folder levels, e.g. "sub/",
    // "sub/deeper/", "sub/new.txt". Expected lists must be written in that order.
    entries.sort();
    return entries;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot x with a partner x_data
// is run once for each row the partner adds, and QFETCH reads the columns of that row by name, so
// name and type must agree in both. A failed QCOMPARE or QVERIFY returns from the slot at once,
// which is why clean-up is left to destructors and scope guards.
class TestCommon : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name once, before the first test.
    void initTestCase();

    void padLeftStr_data();
    void padLeftStr();
    void floatToStrDot_data();
    void floatToStrDot();
    void trimText_data();
    void trimText();

    void germanNumbers_data();
    void germanNumbers();
    void germanSettings();
    void germanDates_data();
    void germanDates();
    void dayCounts_data();
    void dayCounts();
    void utcToLocalTime_data();
    void utcToLocalTime();

    void hexRoundTrip_data();
    void hexRoundTrip();
    void hexOfEmptyText();
    void hexRejects_data();
    void hexRejects();
    void garbageNeverCrashes();
    void streamRoundTrip();
    void fileRoundTrip_data();
    void fileRoundTrip();
    void failedDecompressLeavesFile_data();
    void failedDecompressLeavesFile();
    void inflationLimit();
    void inflationPrefixes();

    void windows1252_data();
    void windows1252();
    void windows1252AllBytesRoundTrip();

    void deleteOldFiles_data();
    void deleteOldFiles();

    void guidFormat();
    void osVersionFromOsRelease_data();
    void osVersionFromOsRelease();
    void osVersionText();

    void objectTagsGoWithTheirObjects();
};

// The default stays set for the whole run. French also has a decimal comma but does not group with
// points, so a helper that followed the default would write 1234.5 with a comma where a point is
// expected, or stumble over "1.234,5".
void TestCommon::initTestCase() {
    // The German conventions must not come from the process locale: give it a different one.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
}

// A plain string literal streamed into a row is stored as a QString, which is why these columns
// are declared as QString.
void TestCommon::padLeftStr_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("len");
    QTest::addColumn<QString>("pad");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zeros") << "7" << 3 << "0"
                           << "007";
    // A value longer than the length is cut at the front: of "12345" the last 3 characters stay.
    QTest::newRow("longer value keeps its end") << "12345" << 3 << "0"
                                                << "345";
    QTest::newRow("empty value") << "" << 3 << "0"
                                 << "000";
    QTest::newRow("exact length") << "123" << 3 << "0"
                                  << "123";
    // The pad is repeated and then cut at its front, not at its end: "xyxy" + "ab" is one
    // character too long for 5, and its last 5 characters are "yxyab".
    QTest::newRow("multi-char pad") << "ab" << 5 << "xy"
                                    << "yxyab";
    QTest::newRow("zero length") << "abc" << 0 << "0"
                                 << "";
    // With nothing to pad with, the value comes back shorter than the requested length, and the
    // call must still return.
    QTest::newRow("empty pad") << "abc" << 5 << ""
                               << "abc";
}

void TestCommon::padLeftStr() {
    QFETCH(QString, value);
    QFETCH(int, len);
    QFETCH(QString, pad);
    QFETCH(QString, expected);
    QCOMPARE(PadLeftStr(value, len, pad), expected);
}

// The rows pin down one number form: at most 15 significant digits, no trailing zeros, and an
// exponent with a capital E and no plus sign. The exponent form starts at 1E15 upwards and is in
// use at 0.00001, while 0.0001 is still fixed.
void TestCommon::floatToStrDot_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("negative fraction") << -0.25 << "-0.25";
    QTest::newRow("integer has no point") << 100.0 << "100";
    QTest::newRow("no thousand separator") << 1234.5 << "1234.5";
    QTest::newRow("zero") << 0.0 << "0";
    // The sign of a negative zero is dropped, so no "-0" reaches a text.
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("large exponent") << 1.5e20 << "1.5E20";
    QTest::newRow("small exponent") << 1e-7 << "1E-7";
    QTest::newRow("negative small exponent") << -2.5e-12 << "-2.5E-12";
    QTest::newRow("15 digits") << 1.0 / 3.0 << "0.333333333333333";
    QTest::newRow("15 integer digits stay fixed") << 999999999999999.0 << "999999999999999";
    QTest::newRow("16 integer digits switch") << 1e15 << "1E15";
    QTest::newRow("0.0001 fixed") << 0.0001 << "0.0001";
    QTest::newRow("0.00001 exponent") << 0.00001 << "1E-5";
    // The sum is 0.30000000000000004 as a double; the deviation lies beyond the 15th digit and
    // disappears.
    QTest::newRow("binary noise rounded away") << 0.1 + 0.2 << "0.3";
    // 15 digits would round past the largest double and read back as an overflow.
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << "1.7976931348623157E308";
    QTest::newRow("lowest double") << std::numeric_limits<double>::lowest() << "-1.7976931348623157E308";
    // Here 15 digits are enough, because 1.79769313486231E308 still lies below the largest double.
    // Rounding the largest double itself to 15 digits would give 1.79769313486232E308, which lies
    // above it.
    QTest::newRow("just below the switch") << 1.79769313486231e308 << "1.79769313486231E308";
}

void TestCommon::floatToStrDot() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FloatToStrDot(value), expected);
    // The German text is derived from the point form. That works because no expected text holds a
    // group separator, so the one point a text can have is the decimal point: "1234.5" becomes
    // "1234,5".
    QString german = expected;
    german.replace(QLatin1Char('.'), QLatin1Char(','));
    QCOMPARE(FloatToStrGerman(value), german);
}

void TestCommon::trimText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks and line breaks") << "\t a b \r\n"
                                            << "a b";
    // Control characters count as blanks at both ends. QString::trimmed() would leave U+0001 in
    // place.
    QTest::newRow("control characters") << QStringLiteral("\x01x\x1f") << "x";
    QTest::newRow("only blanks") << " \n "
                                 << "";
    // Here too the helper differs from QString::trimmed(), which treats U+00A0 as white space and
    // would remove it.
    QTest::newRow("no-break space is kept") << QStringLiteral(" \u00A0x\u00A0 ") << QStringLiteral("\u00A0x\u00A0");
}

void TestCommon::trimText() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TrimText(text), expected);
}

// Points are ambiguous in this input: they are read as thousands groups where three digits follow
// and as a decimal point otherwise. The rows fix where the line runs and which mixtures are
// refused.
void TestCommon::germanNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("expected");
    QTest::newRow("groups and comma") << "1.234,5" << true << 1234.5;
    QTest::newRow("negative comma") << "-0,25" << true << -0.25;
    QTest::newRow("integer") << "3" << true << 3.0;
    // A single point followed by one digit cannot be a group, so it is the decimal point. In the
    // next row three digits follow and "1.234" means 1234.
    QTest::newRow("point as decimal") << "1.5" << true << 1.5;
    QTest::newRow("point is a thousands group") << "1.234" << true << 1234.0;
    QTest::newRow("two groups") << "1.234.567,89" << true << 1234567.89;
    QTest::newRow("surrounding blanks") << " 2,5 " << true << 2.5;
    QTest::newRow("plus sign") << "+4" << true << 4.0;
    QTest::newRow("leading comma") << ",5" << true << 0.5;
    QTest::newRow("exponent") << "1,5E3" << true << 1500.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("two commas") << "1,2,3" << false << 0.0;
    // Two points can be neither decimal points nor groups of three, so the text is refused rather
    // than read in part.
    QTest::newRow("two points, no groups") << "1.2.3" << false << 0.0;
    QTest::newRow("bad group before comma") << "12.34,5" << false << 0.0;
    QTest::newRow("trailing garbage") << "1,5x" << false << 0.0;
    QTest::newRow("double sign") << "--1" << false << 0.0;
    QTest::newRow("comma only") << "," << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    // Well-formed, but beyond the range of a double: overflow is a failure and not infinity.
    QTest::newRow("out of range") << "1E400" << false << 0.0;
}

void TestCommon::germanNumbers() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, expected);
    // A start value that no row expects, so a write on the failing path would be noticed. Doubles
    // are compared by QCOMPARE with a small relative tolerance.
    double value = 42.0;
    QCOMPARE(TryStrToFloatGerman(text, value), ok);
    QCOMPARE(value, ok ? expected : 42.0); // untouched on failure
}

// The setter comes first, then the settings are read back through the getter. The empty AM and PM
// texts go with the 24-hour time format.
void TestCommon::germanSettings() {
    SetGermanFormatSettings();
    const TFormatSettings fs = GermanFormatSettings();
    QCOMPARE(fs.CurrencyString, QStringLiteral("\u20AC"));
    QCOMPARE(fs.ThousandSeparator, QLatin1Char('.'));
    QCOMPARE(fs.DecimalSeparator, QLatin1Char(','));
    QCOMPARE(fs.ShortDateFormat, QStringLiteral("dd.MM.yyyy"));
    QCOMPARE(fs.LongTimeFormat, QStringLiteral("hh:mm:ss"));
    QCOMPARE(fs.ListSeparator, QLatin1Char(';'));
    QCOMPARE(fs.TwoDigitYearCenturyWindow, 50);
    QVERIFY(fs.TimeAMString.isEmpty() && fs.TimePMString.isEmpty());
}

void TestCommon::germanDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QDateTime>("expected");
    // Builds the expected date-time; parts of the time that a row leaves out are zero, just as the
    // parser must fill in what the text does not name.
    auto at = [](int y, int m, int d, int h = 0, int n = 0, int s = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, n, s));
    };
    QTest::newRow("date only") << "24.12.2023" << true << at(2023, 12, 24);
    QTest::newRow("minutes") << "24.12.2023 18:30" << true << at(2023, 12, 24, 18, 30);
    QTest::newRow("seconds") << "31.12.2023 23:59:59" << true << at(2023, 12, 31, 23, 59, 59);
    QTest::newRow("single digits") << "1.2.2024 7:05" << true << at(2024, 2, 1, 7, 5);
    QTest::newRow("leap day") << "29.02.2024" << true << at(2024, 2, 29);
    // Two-digit years fall into different centuries: 00 becomes 2000 in this row, 99 becomes 1999
    // in the next.
    QTest::newRow("two-digit year 00") << "01.01.00" << true << at(2000, 1, 1);
    QTest::newRow("two-digit year 99") << "01.01.99" << true << at(1999, 1, 1);
    // An impossible day must be refused, not carried over into March.
    QTest::newRow("31 February") << "31.02.2024" << false << QDateTime();
    QTest::newRow("29 February, no leap year") << "29.02.2023" << false << QDateTime();
    QTest::newRow("month 13") << "01.13.2024" << false << QDateTime();
    QTest::newRow("hour 24") << "01.01.2024 24:00" << false << QDateTime();
    QTest::newRow("minute 60") << "01.01.2024 12:60" << false << QDateTime();
    QTest::newRow("ISO form") << "2024-01-01" << false << QDateTime();
    // The whole text must be used up; a valid date at its start is not enough.
    QTest::newRow("text after") << "01.01.2024 x" << false << QDateTime();
    QTest::newRow("empty") << "" << false << QDateTime();
}

void TestCommon::germanDates() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QDateTime, expected);
    // Marks the output as unwritten. A failed parse must leave it at -7, so callers can keep a
    // default in the variable.
    TDateTime value = -7;
    QCOMPARE(TryGermanStrToDateTime(text, value), ok);
    if (ok)
        QCOMPARE(DaysToDateTime(value), expected);
    else
        QCOMPARE(value, -7.0);
}

// A date-time is a count of days from 30.12.1899, with the time of day as the fraction: 45292 is 1
// January 2024, .5 adds 12 hours and .75 adds 18. For -1.25 the whole part goes back one day to
// the 29th and .25 is 06:00 on that day; plain subtraction would give the 28th at 18:00.
void TestCommon::dayCounts_data() {
    QTest::addColumn<double>("days");
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QString>("german");
    QTest::newRow("day zero") << 0.0 << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << "30.12.1899 00:00:00";
    QTest::newRow("1 January 1900") << 2.0 << QDateTime(QDate(1900, 1, 1), QTime(0, 0)) << "01.01.1900 00:00:00";
    QTest::newRow("noon") << 45292.5 << QDateTime(QDate(2024, 1, 1), QTime(12, 0)) << "01.01.2024 12:00:00";
    QTest::newRow("evening") << 45292.75 << QDateTime(QDate(2024, 1, 1), QTime(18, 0)) << "01.01.2024 18:00:00";
    // Before day zero the fraction is still the time of day.
    QTest::newRow("negative") << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0)) << "29.12.1899 06:00:00";
}

void TestCommon::dayCounts() {
    QFETCH(double, days);
    QFETCH(QDateTime, dateTime);
    QFETCH(QString, german);
    // Both directions are checked against the same row, so an error that cancels itself out in a
    // round trip still shows.
    QCOMPARE(DaysToDateTime(days), dateTime);
    QCOMPARE(DateTimeToDays(dateTime), days);
    QCOMPARE(FormatGermanDateTime(days, true), german);
    // Without seconds the text ends after the minutes: "dd.MM.yyyy hh:mm" has 16 characters, so
    // "01.01.2024 12:00:00" is cut to "01.01.2024 12:00".
    QCOMPARE(FormatGermanDateTime(days, false), german.left(16));
}

void TestCommon::utcToLocalTime_data() {
    QTest::addColumn<QString>("utc");
    QTest::addColumn<QString>("local");
    QTest::newRow("winter, UTC-5") << "15.01.2024 12:00:00"
                                   << "15.01.2024 07:00:00";
    QTest::newRow("summer, UTC-4") << "01.07.2024 12:00:00"
                                   << "01.07.2024 08:00:00";
    // Four hours back from 02:30 is 22:30 on the day before, which here also changes the month.
    QTest::newRow("across midnight") << "01.07.2024 02:30:00"
                                     << "30.06.2024 22:30:00";
}

void TestCommon::utcToLocalTime() {
    // The zone of the cases, whatever the machine's: set for this test, put back after it.
    const QByteArray zoneBefore = qgetenv("TZ");
    // qgetenv returns an empty array both for an unset and for an empty variable. This flag tells
    // them apart, so the guard can restore the exact state.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "America/New_York");
    // Makes the C library take over the changed TZ; otherwise it could go on using the zone it has
    // already read.
    tzset();
    // A guard and not plain code at the end, because a failing check returns early and the later
    // tests would then run in the New York zone. The captured variables are declared before it and
    // so outlive it.
    auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", zoneBefore);
        else
            qunsetenv("TZ");
        tzset();
    });
    QFETCH(QString, utc);
    QFETCH(QString, local);
    TDateTime value = 0;
    // The day count carries no zone, so parsing and formatting leave the hour alone, and the
    // difference between the two texts comes from UTCToLocalTime.
    QVERIFY(TryGermanStrToDateTime(utc, value));
    QCOMPARE(FormatGermanDateTime(UTCToLocalTime(value), true), local);
}

void TestCommon::hexRoundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("ascii") << "Hallo Welt" << true;
    QTest::newRow("umlauts, euro, CJK") << QStringLiteral("Grüße €5 日本 😀") << true;
    // 15 characters times 20000 give 300000 bytes, which must pass under the default limit of
    // HexToDecompressedText.
    QTest::newRow("long") << QStringLiteral("Zeile mit Text;").repeated(20000) << true;
    // Each character of this text exists in Windows-1252, so the round trip loses nothing. The CJK
    // and emoji row above would not survive it and therefore runs as UTF-8.
    QTest::newRow("windows-1252") << QStringLiteral("Grüße €5 – „Zitat“") << false;
}

void TestCommon::hexRoundTrip() {
    QFETCH(QString, text);
    QFETCH(bool, utf8);
    const QString hex = CompressTextToHex(text, utf8);
    // 78 9C is the zlib header for a 32 KiB window and the default compression level.
    QVERIFY(hex.startsWith(QLatin1String("789C")));
    static const QRegularExpression upperHex(QStringLiteral("^([0-9A-F]{2})+$"));
    QVERIFY(upperHex.match(hex).hasMatch());
    QCOMPARE(HexToDecompressedText(hex, utf8), std::optional<QString>(text));
    // Output is upper case, but input is accepted in either case.
    QCOMPARE(HexToDecompressedText(hex.toLower(), utf8), std::optional<QString>(text));
    QCOMPARE(DecompressText(CompressText(text, utf8), utf8), std::optional<QString>(text));
}

// The shortest stream in full: header 78 9C, an empty deflate block 03 00 and the Adler-32
// checksum of no data, 00000001. Reading it back must give an engaged optional with an empty text;
// nullopt is kept for failure.
void TestCommon::hexOfEmptyText() {
    QCOMPARE(CompressTextToHex(QString()), QStringLiteral("789C030000000001"));
    QCOMPARE(HexToDecompressedText(QStringLiteral("789C030000000001")), std::optional<QString>(QString()));
}

void TestCommon::hexRejects_data() {
    QTest::addColumn<QString>("hex");
    // No digits at all is an error, unlike the hex text of a compressed empty text.
    QTest::newRow("empty") << "";
    // An odd length is read with a leading "0", which cannot start a zlib stream.
    QTest::newRow("odd length") << "89C030000000001";
    QTest::newRow("non-hex pair") << "789C03000000000G";
    QTest::newRow("blank inside") << "789C 030000000001";
    QTest::newRow("non-Latin-1") << QStringLiteral("789C€€");
    // Header and empty block are there, but the 4 checksum bytes are missing.
    QTest::newRow("truncated stream") << "789C0300";
    // Complete in form, but the checksum of empty data is 1, not 2.
    QTest::newRow("wrong checksum") << "789C030000000002";
    // Valid hex digits, but no zlib header: the first two bytes read as one number must be a
    // multiple of 31, which 0x789C is and 0x4865 is not.
    QTest::newRow("not zlib") << "48656C6C6F";
}

void TestCommon::hexRejects() {
    QFETCH(QString, hex);
    // Both encodings are tried, because the refusal has to come from the hex or zlib step and not
    // from decoding the text.
    QCOMPARE(HexToDecompressedText(hex), std::nullopt);
    QCOMPARE(HexToDecompressedText(hex, false), std::nullopt);
}

// No result is checked, since a changed stream may by chance still be valid; the test passes if
// each call returns. Odd rounds use random bytes and even rounds a damaged valid stream. Each
// input goes in as bytes, as proper hex digits that reach the inflater, and as raw characters that
// mostly fail in the hex parser.
void TestCommon::garbageNeverCrashes() {
    QRandomGenerator gen(20240229);
    const QByteArray valid = CompressText(QStringLiteral("Auftrag 4711 – Wartung").repeated(50));
    for (int i = 0; i < 3000; ++i) {
        QByteArray data;
        if (i % 2) {
            // Sizes run from 0 to 299, so empty input can occur as well.
            data = randomBytes(gen.bounded(300), gen.generate());
            // Every second random round gets the header, i = 1, 5, 9 and so on; the others keep
            // their random start.
            if (i % 4 == 1 && data.size() >= 2) {
                data[0] = '\x78'; // a valid header gets the garbage past the first check
                data[1] = '\x9C';
            }
        } else {
            data = valid; // flip a few bytes of a valid stream
            // The three positions may coincide, and a byte may be replaced by its own value, so
            // between none and three bytes really change.
            for (int k = 0; k < 3; ++k)
                data[gen.bounded(data.size())] = static_cast<char>(gen.bounded(256));
        }
        (void)DecompressBytes(data);
        (void)HexToDecompressedText(QString::fromLatin1(data.toHex()));
        (void)HexToDecompressedText(QString::fromLatin1(data));
    }
}

void TestCommon::streamRoundTrip() {
    // The odd 17 bytes make the last buffer a partial one.
    const QByteArray original = mixedBytes(3 * 1024 * 1024 + 17);
    QByteArray compressed;
    {
        // The inner block ends the life of both buffers before the result is read, and frees their
        // names for the way back.
        QBuffer src;
        src.setData(original);
        QVERIFY(src.open(QIODevice::ReadOnly));
        src.seek(100); // compression always starts from the beginning
        QBuffer dst(&compressed);
        QVERIFY(dst.open(QIODevice::WriteOnly));
        QVERIFY(CompressStream(src, dst));
    }
    // The stream variant must give the same bytes as the in-memory one, not just an equivalent
    // stream.
    QCOMPARE(compressed, CompressBytes(original));

    // Decompression starts at the current position and stops after the stream.
    QByteArray framed = QByteArray("head") + compressed + QByteArray("tail");
    QBuffer src(&framed);
    QVERIFY(src.open(QIODevice::ReadOnly));
    // Skips the 4 bytes of "head", so the stream does not begin at the start of the device.
    src.seek(4);
    QByteArray inflated;
    QBuffer dst(&inflated);
    QVERIFY(dst.open(QIODevice::WriteOnly));
    QString error;
    QVERIFY2(DecompressStream(src, dst, &error), qPrintable(error));
    QCOMPARE(inflated, original);
    // Reading in large blocks can run past the end of the zlib data. Whatever was read too far
    // must be given back, so that the caller finds the position exactly at "tail".
    QCOMPARE(src.readAll(), QByteArray("tail"));
}

void TestCommon::fileRoundTrip_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("A");
    QTest::newRow("beyond the 1 MiB buffer") << mixedBytes(3 * 1024 * 1024 + 17);
}

// CompressFile and DecompressFile replace the file under its own name; the variants ending in "To"
// write to a second one. The steps build on each other: the packed file is unpacked to a copy
// first, and only then in place.
void TestCommon::fileRoundTrip() {
    QFETCH(QByteArray, content);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString name = tmp.filePath(QStringLiteral("work.sdb"));
    QVERIFY(writeFile(name, content));

    QString error;
    QVERIFY2(CompressFile(name, &error), qPrintable(error));
    const QByteArray compressed = readFile(name);
    if (content.isEmpty())
        QVERIFY(compressed.isEmpty()); // an empty file stays empty
    else
        QCOMPARE(DecompressBytes(compressed), std::optional<QByteArray>(content));

    const QString copy = tmp.filePath(QStringLiteral("copy.sdb"));
    // For empty content the result of this call is left open, since the file compressed in place
    // then holds no zlib stream. DecompressFile in the next step has to accept the empty file all
    // the same.
    QVERIFY2(DecompressFileTo(name, copy, &error) || content.isEmpty(), qPrintable(error));
    QVERIFY2(DecompressFile(name, &error), qPrintable(error));
    QCOMPARE(readFile(name), content);
    if (!content.isEmpty())
        QCOMPARE(readFile(copy), content);

    // The file-to-file variant leaves its source alone.
    const QString packed = tmp.filePath(QStringLiteral("packed.z"));
    // Unlike the in-place variant, this one writes a real zlib stream even for an empty source:
    // the check below expects decompressed content, not nullopt.
    QVERIFY2(CompressFileTo(name, packed, &error), qPrintable(error));
    QCOMPARE(readFile(name), content);
    QCOMPARE(DecompressBytes(readFile(packed)), std::optional<QByteArray>(content));
}

// A stream cut anywhere is refused, whatever buffer growth step the cut falls on;
// bytes after a complete stream are ignored; tiny and empty limits hold.
void TestCommon::inflationPrefixes() {
    // Compresses well, so the output outgrows its first guess several times.
    const QByteArray content = QByteArray(300 * 1024, 'a') + mixedBytes(2000);
    const QByteArray packed = CompressBytes(content);
    // Guards the premise: with a ratio above 16 the output buffer cannot be sized well from the
    // input alone.
    QVERIFY(packed.size() * 16 < content.size());
    // Tries each length up to 64 and then every 97th, which covers header and block start closely
    // and keeps the run short. The full length is never reached, so each prefix is truly cut.
    for (qsizetype n = 0; n < packed.size(); n += n < 64 ? 1 : 97) {
        QString error;
        // A limit of -1 means none, so the cut is the one possible reason for the refusal.
        QVERIFY2(!DecompressBytes(packed.left(n), -1, &error), qPrintable(QString::number(n)));
        QVERIFY(!error.isEmpty());
    }
    QCOMPARE(DecompressBytes(packed + QByteArray("trailing")), std::optional<QByteArray>(content));
    QCOMPARE(DecompressBytes(CompressBytes(QByteArray())), std::optional<QByteArray>(QByteArray()));
    // Tests that the optional is engaged: an empty result fits a limit of 0, while the single byte
    // in the next check does not.
    QVERIFY(DecompressBytes(CompressBytes(QByteArray()), 0));
    QVERIFY(!DecompressBytes(CompressBytes(QByteArray("x")), 0));
    // The limit is inclusive: 2 bytes pass with a limit of 2.
    QCOMPARE(DecompressBytes(CompressBytes(QByteArray("xy")), 2), std::optional<QByteArray>(QByteArray("xy")));
}

// A small stream that inflates far beyond the limit is refused without inflating
// it all; the texts of the protocol are limited unless the caller says otherwise.
void TestCommon::inflationLimit() {
    // The 8 MiB must stay above MaxInflatedBlobSize, or the first refusal below would no longer be
    // due.
    const QByteArray bomb = CompressBytes(QByteArray(8 * 1024 * 1024, '\0'));
    // Shows that the size of the input gives no warning: less than 16 KiB stand for 8 MiB, a ratio
    // of over 512.
    QVERIFY(bomb.size() < 16 * 1024);
    QString error;
    QVERIFY(!DecompressBytes(bomb, MaxInflatedBlobSize, &error));
    // The message must name the limit in bytes, so the reader can tell this refusal from a damaged
    // stream.
    QVERIFY2(error.contains(QString::number(MaxInflatedBlobSize)), qPrintable(error));
    QCOMPARE(qint64(DecompressBytes(bomb)->size()), qint64(8 * 1024 * 1024)); // no limit asked for

    // The boundary from both sides: output of exactly the limit passes, and the same stream fails
    // with a limit one byte lower.
    const QByteArray exact = CompressBytes(QByteArray(int(MaxInflatedBlobSize), 'a'));
    QCOMPARE(qint64(DecompressBytes(exact, MaxInflatedBlobSize)->size()), MaxInflatedBlobSize);
    QVERIFY(!DecompressBytes(exact, MaxInflatedBlobSize - 1));

    // 2 MiB lies above the default limit of the hex route, so the first call is refused; an
    // explicit -1 lifts the limit and the same text passes.
    const QString hexBomb = QString::fromLatin1(CompressBytes(QByteArray(2 * 1024 * 1024, 'x')).toHex().toUpper());
    QVERIFY(!HexToDecompressedText(hexBomb));
    QCOMPARE(qint64(HexToDecompressedText(hexBomb, true, -1)->size()), qint64(2 * 1024 * 1024));

    // Files: refused before the limit is passed on disk, the target untouched, no
    // temporary file left beside it.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString packed = tmp.filePath(QStringLiteral("import.z"));
    const QString target = tmp.filePath(QStringLiteral("import.sdb"));
    QVERIFY(writeFile(packed, bomb));
    // Known old content shows whether a refused call has touched the target.
    QVERIFY(writeFile(target, "OLD"));
    QVERIFY(!DecompressFileTo(packed, target, &error, 1024 * 1024));
    QVERIFY2(error.contains(QStringLiteral("1048576")), qPrintable(error));
    QCOMPARE(readFile(target), QByteArray("OLD"));
    // In place, source and target are the same file, so a refusal must leave the packed bytes as
    // they were.
    QVERIFY(!DecompressFile(packed, &error, 1024 * 1024));
    QCOMPARE(readFile(packed), bomb);
    // Hidden and system entries are listed too, so a temporary file under a dot name would be
    // seen. entryList sorts by name, which gives the expected order.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{QStringLiteral("import.sdb"), QStringLiteral("import.z")}));
    // A limit equal to the real size is enough, and the existing target is replaced.
    QVERIFY2(DecompressFileTo(packed, target, &error, 8 * 1024 * 1024), qPrintable(error));
    QCOMPARE(QFileInfo(target).size(), qint64(8 * 1024 * 1024));
}

void TestCommon::failedDecompressLeavesFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("plain text") << QByteArray("this is no zlib stream");
    // Of the 2 MiB, three quarters are random: 512 blocks of 3072 bytes, or 1572864 bytes that do
    // not compress. The stream is therefore longer than 1500000 bytes and the cut is real. It also
    // comes late, when much output has already been produced.
    QTest::newRow("truncated stream") << CompressBytes(mixedBytes(2 * 1024 * 1024)).left(1500000);
    // The header passes, so the failure comes from the deflate data behind it.
    QTest::newRow("valid header, garbage body") << QByteArray("\x78\x9C") + randomBytes(5000, 3);
}

void TestCommon::failedDecompressLeavesFile() {
    QFETCH(QByteArray, content);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString name = tmp.filePath(QStringLiteral("import.sdb"));
    QVERIFY(writeFile(name, content));

    QString error;
    QVERIFY(!DecompressFile(name, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readFile(name), content);

    // Cleared so that the next check proves the second call sets its own message.
    error.clear();
    QVERIFY(!DecompressFileTo(name, tmp.filePath(QStringLiteral("out.sdb")), &error));
    QVERIFY(!error.isEmpty());
    // No half-written target and no temporary file is left behind.
    QCOMPARE(treeOf(tmp.path()), QStringList{QStringLiteral("import.sdb")});

    // A missing source must fail without creating anything, neither the source name nor the target
    // "x"; the last listing confirms it.
    QVERIFY(!DecompressFile(tmp.filePath(QStringLiteral("missing.sdb")), &error));
    QVERIFY(!CompressFileTo(tmp.filePath(QStringLiteral("missing.sdb")), tmp.filePath(QStringLiteral("x")), &error));
    QCOMPARE(treeOf(tmp.path()), QStringList{QStringLiteral("import.sdb")});
}

void TestCommon::windows1252_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("euro") << QStringLiteral("€") << QByteArray("\x80");
    QTest::newRow("a umlaut") << QStringLiteral("ä") << QByteArray("\xE4");
    // The literal is split before the "e" because a hex escape takes in all hex digits that
    // follow, so "\xDFe" would be read as one number.
    QTest::newRow("mixed") << QStringLiteral("Grüße 5€ ™ „x“")
                           << QByteArray("Gr\xFC\xDF"
                                         "e 5\x80 \x99 \x84x\x93");
    // Windows-1252 assigns no character to byte 81. It maps to the control character of the same
    // number, so no byte is lost.
    QTest::newRow("undefined code survives") << QStringLiteral("\u0081") << QByteArray("\x81");
}

// The last check also covers U+0080: byte 80 belongs to the euro sign, so this control character
// has no byte of its own and becomes "?", unlike U+0081.
void TestCommon::windows1252() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeWindows1252(text), bytes);
    QCOMPARE(DecodeWindows1252(bytes), text);
    // Characters outside the code page become one "?" each, surrogate pairs included.
    QCOMPARE(EncodeWindows1252(QStringLiteral("日😀\u0080")), QByteArray("???"));
}

// Decoding must give each byte its own character. If two bytes shared one, for instance a common
// replacement character, encoding could not bring both back.
void TestCommon::windows1252AllBytesRoundTrip() {
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    const QString text = DecodeWindows1252(all);
    // One UTF-16 unit for each byte, so positions in the text and in the data agree.
    QCOMPARE(text.size(), 256);
    QCOMPARE(text.at(0x80), QChar(0x20AC));
    QCOMPARE(EncodeWindows1252(text), all);
}

void TestCommon::deleteOldFiles_data() {
    // Each file is "relative path:age in hours" (negative: in the future); a trailing "/" makes a folder.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("removeDirs");
    QTest::addColumn<double>("days");
    QTest::addColumn<bool>("recursive");
    // Written as treeOf returns it: sorted, folders with a trailing "/".
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<bool>("rootRemains");

    // With an empty mask "a.txt", "noext" and ".hidden" all go. "new.txt" stays because it is one
    // hour old, and "sub/old.txt" because the call is not recursive.
    QTest::newRow("empty mask matches names without a dot")
        << QStringList{"a.txt:48", "noext:48", ".hidden:48", "new.txt:1", "sub/old.txt:48"} << "" << false << 1.0
        << false << QStringList{"new.txt", "sub/", "sub/old.txt"} << true;
    // "*.*" also takes "noext", which a plain wildcard match would leave. The root stays although
    // folders may be removed, because "new" is still in it.
    QTest::newRow("*.* matches everything")
        << QStringList{"a.txt:48", "noext:48", "new:1"} << "*.*" << true << 1.0 << false << QStringList{"new"} << true;
    QTest::newRow("mask") << QStringList{"a.log:48", "a.txt:48", "b.log:1"} << "*.log" << false << 1.0 << false
                          << QStringList{"a.txt", "b.log"} << true;
    // Folders go from the inside out: "sub/deeper" is emptied and removed, then "sub". "emptydir"
    // goes too although nothing was deleted in it, and "keep" stays for its new file.
    QTest::newRow("recursive, removing emptied folders")
        << QStringList{"a.txt:48", "sub/old.txt:48", "sub/deeper/old.bin:48", "keep/new.txt:1", "emptydir/"} << "*"
        << true << 1.0 << true << QStringList{"keep/", "keep/new.txt"} << true;
    QTest::newRow("recursive, keeping folders")
        << QStringList{"sub/old.txt:48", "sub/new.txt:1", "sub/deeper/x:48", "emptydir/"} << "*" << false << 1.0 << true
        << QStringList{"emptydir/", "sub/", "sub/deeper/", "sub/new.txt"} << true;
    // Half a day is 12 hours, so the file of 13 hours goes and the one of 11 stays.
    QTest::newRow("fractional days") << QStringList{"a:13", "b:11"} << "" << false << 0.5 << false << QStringList{"b"}
                                     << true;
    // With zero days the border is the present moment. 0.05 hours are 3 minutes in the past, while
    // a file stamped one hour ahead stays.
    QTest::newRow("zero days deletes everything in the past")
        << QStringList{"past:0.05", "future:-1"} << "" << false << 0.0 << false << QStringList{"future"} << true;
    // Nothing is left, so the root folder itself goes. The list of remaining files is not compared
    // in this case.
    QTest::newRow("emptied root is removed")
        << QStringList{"a:48", "sub/b:48"} << "" << true << 1.0 << true << QStringList{} << false;
    // 23 hours are just short of a day; folders that still hold files stay even with folder
    // removal on.
    QTest::newRow("nothing old enough") << QStringList{"a:23", "sub/b:23"} << "" << true << 1.0 << true
                                        << QStringList{"a", "sub/", "sub/b"} << true;
}

void TestCommon::deleteOldFiles() {
    QFETCH(QStringList, files);
    QFETCH(QString, mask);
    QFETCH(bool, removeDirs);
    QFETCH(double, days);
    QFETCH(bool, recursive);
    QFETCH(QStringList, remaining);
    QFETCH(bool, rootRemains);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // A folder below the temporary one, because the call may remove its root, and QTemporaryDir
    // should keep its own.
    const QString root = tmp.filePath(QStringLiteral("Save"));
    QVERIFY(QDir().mkpath(root));
    // Taken once, so the ages of all files count from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString& spec : files) {
        if (spec.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(root).mkpath(spec));
            continue;
        }
        // The part before ":" is the path and the part after it the age: "sub/old.txt:48" gives
        // "sub/old.txt" and 48.0 hours. A negative age moves the time stamp into the future.
        const QString rel = spec.section(QLatin1Char(':'), 0, 0);
        const double hours = spec.section(QLatin1Char(':'), 1).toDouble();
        const QString name = QDir(root).filePath(rel);
        QVERIFY(QDir().mkpath(QFileInfo(name).path()));
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush(); // a later flush would stamp the file with the present time again
        QVERIFY(
            f.setFileTime(now.addMSecs(-static_cast<qint64>(hours * 3600000.0)), QFileDevice::FileModificationTime));
    }

    DeleteOldFiles(root, mask, removeDirs, days, recursive);

    QCOMPARE(QFileInfo::exists(root), rootRemains);
    if (rootRemains)
        QCOMPARE(treeOf(root), remaining);
}

void TestCommon::guidFormat() {
    static const QRegularExpression re(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString guid = NewGUIDString();
        // 32 hex digits, 4 hyphens and 2 braces.
        QCOMPARE(guid.size(), 38);
        QVERIFY2(re.match(guid).hasMatch(), qPrintable(guid));
        seen.insert(guid);
    }
    // The set drops duplicates, so 100 entries mean that no GUID came twice.
    QCOMPARE(seen.size(), 100);
}

void TestCommon::osVersionFromOsRelease_data() {
    QTest::addColumn<QByteArray>("osRelease");
    QTest::addColumn<QString>("expected");
    // The name comes from NAME, although PRETTY_NAME stands before it and contains the same
    // letters, so keys must match as a whole. A version without a minor part gets ".0".
    QTest::newRow("debian") << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                                          "VERSION_ID=\"12\"\nID=debian\n")
                            << "Debian GNU/Linux 12.0";
    // Major and minor are read as numbers, so "04" turns into 4.
    QTest::newRow("ubuntu") << QByteArray("NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n") << "Ubuntu 22.4";
    QTest::newRow("unquoted, comments") << QByteArray("# comment\nNAME=Fedora\nVERSION_ID=39\n") << "Fedora 39.0";
    // Without a version the result is empty, not the name alone.
    QTest::newRow("no version (testing)") << QByteArray("NAME=\"Debian GNU/Linux\"\n") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestCommon::osVersionFromOsRelease() {
    QFETCH(QByteArray, osRelease);
    QFETCH(QString, expected);
    QCOMPARE(OSVersionTextFromOsRelease(osRelease), expected);
}

// The text depends on the machine that runs the test, so just its shape is checked: a name, a
// blank and two numbers joined by a point.
void TestCommon::osVersionText() {
    static const QRegularExpression re(QStringLiteral("^\\S.* \\d+\\.\\d+$"));
    const QString text = GetOSVersionText();
    QVERIFY2(re.match(text).hasMatch(), qPrintable(text));
}

// Tags live in a table beside the objects: they must read as unset once an object is
// gone, also for a new object that gets the same address, and a freed tag object or
// target reads as nullptr.
void TestCommon::objectTagsGoWithTheirObjects() {
    // Both outlive the rounds below: deleting an object must drop its own entries but leave alone
    // the objects it refers to.
    auto* tagObject = new QObject;
    auto* target = new QObject;
    // The allocator usually hands the freed address out again at once (not under
    // AddressSanitizer, whose quarantine holds it back: then each round is a new object).
    for (int round = 0; round < 16; ++round) {
        auto* o = new QObject;
        // The reads come before any write: with a reused address, a leftover of the previous round
        // would show here.
        QCOMPARE(WidgetTag(o), 0);
        QVERIFY(WidgetTagString(o).isEmpty());
        QCOMPARE(WidgetTagObject(o), nullptr);
        QCOMPARE(ObjectTarget(o), nullptr);
        // The values differ in each round, so an entry of an earlier round could not pass for the
        // present one.
        SetWidgetTag(o, 1000 + round);
        SetWidgetTagString(o, QStringLiteral("t%1").arg(round));
        SetWidgetTagObject(o, tagObject);
        SetObjectTarget(o, target);
        QCOMPARE(WidgetTag(o), 1000 + round);
        QCOMPARE(WidgetTagString(o), QStringLiteral("t%1").arg(round));
        QCOMPARE(WidgetTagObject(o), tagObject);
        QCOMPARE(ObjectTarget(o), target);
        SetWidgetTag(o, 7); // a second write replaces only its own part
        QCOMPARE(WidgetTag(o), 7);
        QCOMPARE(WidgetTagObject(o), tagObject);
        delete o;
    }

    // The opposite direction: the holder lives on while the objects it refers to are deleted, and
    // the table must not hand out their old addresses.
    auto* holder = new QObject;
    SetWidgetTagObject(holder, tagObject);
    SetObjectTarget(holder, target);
    delete tagObject;
    delete target;
    QCOMPARE(WidgetTagObject(holder), nullptr);
    QCOMPARE(ObjectTarget(holder), nullptr);
    // A null object reads as untagged, and writing to it must have no effect.
    QCOMPARE(WidgetTag(nullptr), 0);
    SetWidgetTag(nullptr, 3); // ignored
    delete holder;
}

// Creates a main function with a QCoreApplication, so the tests run without a display. The
// generated moc code is included below because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
