// Main form: speech commands. A recognised command phrase (lookup class 1002,
// "code=phrase") runs the screen operation of its code's tens.
#include "app/mobileform.h"

#include "core/mappobject.h"
#include "core/speechobject.h"
#include "data/mobiledb.h"
#include "widgets/widgettags.h"

#include <QAction>

namespace {

const QString kNotAvailable = QStringLiteral("Befehl nicht verfügbar!");

// The "code=phrase" lines of the command phrases in the current language.
QStringList CommandLines(TDefaultMobileForm& form, TMAppObject& app) {
    // The connection state is noted first, so a database that was already open stays open for the
    // caller and only one opened here is closed again.
    const bool open = app.DB1->Connected();
    if (!open)
        form.OpenOrCloseDBs(true);
    const QString lines = app.GetMAppValues(1002, QStringLiteral("%"), 2);
    if (!open)
        form.OpenOrCloseDBs(false);
    return lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Hands the speech object a callback and the list of phrases to listen for. A phrase is the text
// after the first "=" of a line; lines without "=" or with nothing after it are left out.
void TDefaultMobileForm::InitSpeech() {
    if (!MAppObject_ || !MAppObject_->SpeechObject)
        return;
    TSpeechObject* speech = MAppObject_->SpeechObject.get();
    // The callback holds a guarded pointer, so a command that arrives after the form was destroyed
    // does nothing.
    QPointer<TDefaultMobileForm> self(this);
    speech->OnSpeechCmdProc = [self](const QString& cmd) {
        if (self)
            self->ExecSpeechCmd(cmd);
    };
    QStringList phrases;
    for (QString line : CommandLines(*this, *MAppObject_)) {
        // Splitting at line feeds leaves the carriage return of a CRLF line end on the phrase,
        // where it would spoil the comparison in ExecSpeechCmd.
        line.remove(QLatin1Char('\r'));
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && !line.mid(eq + 1).isEmpty())
            phrases.append(line.mid(eq + 1));
    }
    speech->SetSpeechCmds(phrases);
}

// Reads the phrase lines again and takes the first whose phrase equals the command exactly, case
// included. With no match, or a code that is not a number, the group stays 0.
void TDefaultMobileForm::ExecSpeechCmd(const QString& aCmd) {
    if (!MAppObject_)
        return;
    TMAppObject* app = MAppObject_.get();
    try {
        int code = 0;
        for (QString line : CommandLines(*this, *app)) {
            line.remove(QLatin1Char('\r'));
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0 || line.mid(eq + 1) != aCmd)
                continue;
            bool ok = false;
            const int value = line.left(eq).trimmed().toInt(&ok);
            // Integer division gives the group: codes 40 to 49 all become 4, the camera.
            code = (ok ? value : 0) / 10;
            break;
        }
        auto photo = [&](const char* actionName) {
            QAction* a = Action(QString::fromLatin1(actionName));
            if (!a || WidgetTag(a) <= 0) {
                app->ShowInfoMsg(kNotAvailable);
                return;
            }
            // Set before trigger(), because directly connected slots run inside that call.
            PhotoFromSpeechCmd_ = true;
            SetActionTarget(a, FormBackground_);
            a->trigger();
        };
        switch (code) {
        case 0:
            ButtonClick(2199, 2900);
            break;
        case 2:
            ButtonClick(3102, 2900);
            break;
        case 3:
            PreviousFormAction(nullptr);
            break;
        case 4:
            photo("PhotoFromCameraActn");
            break;
        case 5:
            photo("PhotoFromLibraryActn");
            break;
        case 6:
            if (app->Mask >= 200) {
                app->ShowInfoMsg(kNotAvailable);
            } else {
                // 57 is a command mask: Navigation::ExecMaskCommand runs task 100 for it and puts
                // the previous mask back.
                app->Mask = 57;
                ButtonClick(2100, 2900);
            }
            break;
        case 8:
            if (TSpeechObject* speech = app->SpeechObject.get()) {
                // Both fields are emptied before listening starts, so earlier text does not
                // remain.
                if (speech->AEdit)
                    speech->AEdit->setProperty("text", QString());
                if (speech->AMemo)
                    speech->AMemo->setProperty("plainText", QString());
                speech->Listen();
            }
            break;
        case 9:
            if (app->Mask >= 200)
                app->ShowInfoMsg(kNotAvailable);
            else
                close();
            break;
        default:
            break; // groups 1, 7 and 10 and above do nothing
        }
    } catch (...) {
    }
}
