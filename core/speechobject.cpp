/*
 * Sorts a recogniser's answer into a command or dictated text. Listen passes this object to the
 * recogniser, which answers later through SetSpeechResult or SetSpeechError. Both may call Listen
 * again, so dictation runs as a loop; a recognised command returns without restarting it.
 */
#include "core/speechobject.h"

#include "common/germanformat.h"
#include "common/utils.h"

#include <QRegularExpression>
#include <QVariant>

TSpeechObject::TSpeechObject(std::shared_ptr<ISpeechRecognizer> recognizer) : Recognizer(std::move(recognizer)) {}

TSpeechObject::~TSpeechObject() {
    AEdit = nullptr;
    AMemo = nullptr;
}

void TSpeechObject::Listen() {
    if (Recognizer)
        Recognizer->StartListening(this);
}

// The edit wins when both targets are set, here and in SetTargetText.
QString TSpeechObject::TargetText() const {
    if (AEdit)
        return AEdit->property("text").toString();
    if (AMemo)
        return AMemo->property("plainText").toString();
    return QString();
}

void TSpeechObject::SetTargetText(const QString& text) {
    if (AEdit)
        AEdit->setProperty("text", text);
    else if (AMemo)
        AMemo->setProperty("plainText", text);
}

void TSpeechObject::SetSpeechResult(const QString& aResult) {
    QString text = TargetText();
    SpeechResult.clear();
    SpeechCmd.clear();
    SpeechResults = aResult.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // Splitting an empty string yields one empty entry, which would otherwise count as an
    // alternative.
    if (aResult.isEmpty())
        SpeechResults.clear();

    for (const QString& alternative : std::as_const(SpeechResults)) {
        for (const QString& cmd : std::as_const(SpeechCmds)) {
            if (alternative.compare(cmd, Qt::CaseInsensitive) == 0) {
                SpeechCmd = cmd;
                break;
            }
        }
        if (!SpeechCmd.isEmpty())
            break;
    }
    if (!SpeechCmd.isEmpty()) {
        // A command goes to the screen engine; the fields keep their text.
        if (OnSpeechCmdProc) {
            // Reset before the call, so a handler that listens again starts with the full error
            // allowance.
            SpeechErrors = 0;
            OnSpeechCmdProc(SpeechCmd);
        }
        return;
    }

    if (SpeechResultMode == 2) {
        // Takes the first alternative that parses: "1 234.5" becomes "1234,5". If none does,
        // SpeechResult stays empty and so clears the target.
        for (const QString& alternative : std::as_const(SpeechResults)) {
            QString number = alternative;
            number.remove(QLatin1Char(' '));
            number.replace(QLatin1Char('.'), QLatin1Char(','));
            double value = 0;
            if (!number.isEmpty() && TryStrToFloatGerman(number, value)) {
                SpeechResult = number;
                break;
            }
        }
    } else {
        SpeechResult = SpeechResults.value(0);
    }
    if (SpeechResultMode == 1)
        text = TrimText(text + (text.isEmpty() ? QString() : QStringLiteral(" ")) + SpeechResult);
    else
        text = SpeechResult;
    SetTargetText(text);
    // Dictation goes on until a command or an error ends it.
    if (AEdit || AMemo)
        Listen();
}

void TSpeechObject::SetSpeechError(int aError) {
    Q_UNUSED(aError);
    // With MaxSpeechErrors 2, two errors restart listening and the third ends it.
    if (SpeechErrors < MaxSpeechErrors) {
        ++SpeechErrors;
        Listen();
    }
}
