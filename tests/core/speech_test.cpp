// TSpeechObject: commands in any letter case, the three result modes (replace,
// append, number), listening again after text, and the error limit.
#include "core/speechobject.h"

#include <QObject>
#include <QTest>
#include <memory>

namespace {

// A recogniser that counts its starts; the test delivers the results.
struct TScriptedRecognizer : ISpeechRecognizer {
    int Starts = 0;
    void StartListening(TSpeechObject*) override { ++Starts; }
};

} // namespace

class SpeechTest : public QObject {
    Q_OBJECT
private slots:
    void speechResults_data();
    void speechResults();
    void speechErrors_data();
    void speechErrors();
};

// SetSpeechResult: commands (any letter case), the three result modes, and
// listening again after text.
void SpeechTest::speechResults_data() {
    QTest::addColumn<int>("resultMode");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("memo");
    QTest::addColumn<QString>("after");   // the field's text afterwards
    QTest::addColumn<QString>("command"); // the command handed on ("" none)
    QTest::newRow("command, other case") << 0 << "alt" << "WEITER\nweiter machen" << false << "alt" << "Weiter";
    QTest::newRow("command as second alternative") << 1 << "alt" << "weiter machen\nzurück" << false << "alt"
                                                   << "Zurück";
    QTest::newRow("replace") << 0 << "alt" << "neuer Text\nneue Texte" << false << "neuer Text" << "";
    QTest::newRow("append") << 1 << "Zähler" << "getauscht" << false << "Zähler getauscht" << "";
    QTest::newRow("append to empty") << 1 << "" << "getauscht" << false << "getauscht" << "";
    QTest::newRow("append empty result") << 1 << " Zähler  " << "" << false << "Zähler" << "";
    QTest::newRow("number 12 comma 5") << 2 << "" << "zwölf Komma fünf\n12 .5" << false << "12,5" << "";
    QTest::newRow("number none") << 2 << "7" << "sieben\nacht" << false << "" << "";
    QTest::newRow("memo replace") << 0 << "Zeile" << "Bemerkung" << true << "Bemerkung" << "";
    QTest::newRow("memo append") << 1 << "Zeile 1" << "Zeile 2" << true << "Zeile 1 Zeile 2" << "";
}

void SpeechTest::speechResults() {
    QFETCH(int, resultMode);
    QFETCH(QString, before);
    QFETCH(QString, result);
    QFETCH(bool, memo);
    QFETCH(QString, after);
    QFETCH(QString, command);
    auto rec = std::make_shared<TScriptedRecognizer>();
    TSpeechObject speech(rec);
    speech.SetSpeechCmds({"Weiter", "Zurück", "Foto"});
    QStringList commands;
    speech.OnSpeechCmdProc = [&](const QString& c) { commands.append(c); };
    // Stand-ins for the edit ("text") and the memo ("plainText"): the speech
    // object reaches its fields through these properties.
    QObject edit;
    QObject text;
    if (memo) {
        text.setProperty("plainText", before);
        speech.AMemo = &text;
    } else {
        edit.setProperty("text", before);
        speech.AEdit = &edit;
    }
    speech.SpeechResultMode = quint8(resultMode);
    speech.SetSpeechError(1); // MaxSpeechErrors 0: no restart
    QCOMPARE(rec->Starts, 0);
    speech.SetSpeechResult(result);
    QCOMPARE((memo ? text.property("plainText") : edit.property("text")).toString(), after);
    QCOMPARE(commands, command.isEmpty() ? QStringList() : QStringList{command});
    QCOMPARE(speech.SpeechCmd, command);
    // Text keeps the dictation going; a command ends it.
    QCOMPARE(rec->Starts, command.isEmpty() ? 1 : 0);
}

void SpeechTest::speechErrors_data() {
    QTest::addColumn<int>("maxErrors");
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("restarts");
    QTest::newRow("none allowed") << 0 << 3 << 0;
    QTest::newRow("two allowed") << 2 << 5 << 2;
}

void SpeechTest::speechErrors() {
    QFETCH(int, maxErrors);
    QFETCH(int, errors);
    QFETCH(int, restarts);
    auto rec = std::make_shared<TScriptedRecognizer>();
    TSpeechObject speech(rec);
    speech.MaxSpeechErrors = maxErrors;
    for (int i = 0; i < errors; ++i)
        speech.SetSpeechError(7);
    QCOMPARE(rec->Starts, restarts);
    // A command resets the count: listening may restart again.
    speech.SetSpeechCmds({"Weiter"});
    speech.OnSpeechCmdProc = [](const QString&) {};
    speech.SetSpeechResult("weiter");
    QCOMPARE(speech.GetSpeechErrors(), 0);
    speech.SetSpeechError(7);
    QCOMPARE(rec->Starts, restarts + (maxErrors > 0 ? 1 : 0));
}

QObject* NewSpeechTest() {
    return new SpeechTest;
}

#include "speech_test.moc"
