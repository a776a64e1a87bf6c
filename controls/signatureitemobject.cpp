/*
 * Builds a list item with a signature pad, styles it from the definition's keys, draws preset
 * texts on it, and turns the finished signature into a JPEG file whose path becomes the stored
 * value. Construction creates the widget and rewires its clear button; the main
 * SetControlProperties call then applies colours and fonts and queues the first drawing of the
 * texts. The same drawing routine serves the clear button. ExecControl relies on the pad's own
 * signed state, and a file is kept only when both saving and storing succeed.
 */
#include "controls/signatureitemobject.h"

#include "controls/paramlanguage.h"
#include "core/mappobject.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/inputlistitems.h"
#include "widgets/signumbox.h"
#include "widgets/textsettings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

using ParamLang::ToIntDef;

TSignumBoxListBoxItemObject::TSignumBoxListBoxItemObject(QObject* parent) : TListBoxItemObject(parent) {
    sControlType = QStringLiteral("SignumBox");
    SignumBoxListBoxItem = new TSignumBoxListBoxItem;
    SetControl(SignumBoxListBoxItem);
    TDefaultSpeedButton* clear = SignumBoxListBoxItem->SignumClearBtn;
    clear->SetImage(QStringLiteral("delete"));
    // The clear button redraws the texts as well (the pad's own handler would only clear).
    QObject::disconnect(clear, &QAbstractButton::clicked, SignumBoxListBoxItem, nullptr);
    connect(clear, &QAbstractButton::clicked, this, &TSignumBoxListBoxItemObject::SetSignumTexts);
    CanExecute = true;
}

// Only the main call, with a null widget and an empty prefix, configures the pad. Calls for a
// single inner widget end after the base class has handled them.
void TSignumBoxListBoxItemObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TListBoxItemObject::SetControlProperties(aControl, paramPraefix);
    if (aControl || !paramPraefix.isEmpty() || !SignumBoxListBoxItem)
        return;
    TSignumBox* pad = SignumBoxListBoxItem->SignumBox;
    // The qualified call runs the base configuration on the pad with the "SignumBox" key prefix
    // and does not come back into this override.
    TControlObject::SetControlProperties(pad, sControlType);
    SetTextProperties(SignumBoxListBoxItem->TopLabel, sLabel, false);
    const QString back = GetParam(QStringLiteral("SignumBoxColor"));
    if (!back.isEmpty())
        pad->BackColor = ArgbColor(GetColor(back));
    // A size that is not an integer keeps the pad's current size, cut to a whole number.
    const QString size = GetParam(QStringLiteral("SignumBoxFontSize"));
    if (!size.isEmpty())
        pad->FontSize = ToIntDef(size, static_cast<int>(pad->FontSize));
    const QString fontColor = GetParam(QStringLiteral("SignumBoxFontColor"));
    if (!fontColor.isEmpty())
        pad->FontColor = ArgbColor(GetColor(fontColor));
    const QString penColor = GetParam(QStringLiteral("SignumBoxPenColor"));
    if (!penColor.isEmpty())
        pad->PenColor = ArgbColor(GetColor(penColor));
    SignumBoxListBoxItem->Realign();
    // Drawn after the screen build, when the pad has its final size.
    QPointer<TSignumBoxListBoxItemObject> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->SetSignumTexts();
    });
}

// Reads the keys SignumText1 to SignumText10 afresh on every run and draws each as "x|y|pos|text".
// Clearing first keeps repeated runs from drawing texts over each other.
void TSignumBoxListBoxItemObject::SetSignumTexts() {
    if (!SignumBoxListBoxItem)
        return;
    TSignumBox* pad = SignumBoxListBoxItem->SignumBox;
    // Cleared to the pad's background colour (white unless SignumBoxColor says otherwise).
    pad->Clear(pad->BackColor);
    for (int n = 1; n <= 10; ++n) {
        const QStringList parts = GetParam(QStringLiteral("SignumText%1").arg(n)).split(QLatin1Char('|'));
        // A missing key splits into one empty part and is skipped here, so gaps in the numbering
        // do no harm.
        if (parts.size() < 4)
            continue;
        const int x = ToIntDef(parts.at(0), 10);
        const int y = ToIntDef(parts.at(1), 10);
        const int pos = ToIntDef(parts.at(2), 0);
        QString text;
        if (parts.size() == 4) {
            text = parts.at(3);
        } else {
            // Further "|" parts are extra lines: "10|20|0|A|B" draws at 10, 20 the text A, CR LF,
            // B, CR LF, so the last line ends with a break too.
            for (int i = 3; i < parts.size(); ++i)
                text += parts.at(i) + QStringLiteral("\r\n");
        }
        pad->SetText(x, y, text, pos);
    }
}

// The name is the time to the second. If it is taken, "_2" is tried, then "_3", until no such file
// exists.
QString TSignumBoxListBoxItemObject::UniqueFileName(const QString& folder, const QDateTime& when) {
    const QString stem = QDir(folder).filePath(when.toString(QStringLiteral("yyyyMMddHHmmss")));
    QString name = stem + QStringLiteral(".jpg");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = stem + QStringLiteral("_%1.jpg").arg(n);
    return name;
}

// Returns the path of the stored picture, or an empty string when nothing was stored.
QString TSignumBoxListBoxItemObject::ExecControl(bool& validationOk) {
    validationOk = false;
    if (!SignumBoxListBoxItem)
        return QString();
    TSignumBox* pad = SignumBoxListBoxItem->SignumBox;
    validationOk = pad->SignumOk;
    if (!validationOk || !MAppObject)
        return QString();
    const QDateTime now = QDateTime::currentDateTime();
    // Trimming removes the leading blank when the global value is empty.
    const QString stamp =
        (MAppObject->GlobalValues.Get(8) + QLatin1Char(' ') + now.toString(QStringLiteral("dd.MM.yyyy HH:mm")))
            .trimmed();
    QDir().mkpath(MAppObject->FotoPath);
    const QString file = UniqueFileName(MAppObject->FotoPath, now);
    // Kept by the clean-up while it has no queue row yet.
    MAppObject->HoldNewFile(file);
    // The destructor releases the file on every way out below, after it has either been stored or
    // removed.
    struct TRelease {
        TMAppObject* App;
        QString File;
        ~TRelease() { App->ReleaseNewFile(File); }
    } release{MAppObject, file};
    // The stamp goes on a copy: a second attempt never stamps the pad twice.
    if (!pad->SaveStampedToFile(file, 10, 10, stamp, 8)) {
        QFile::remove(file);
        validationOk = false;
        MAppObject->ShowErrorMsg(QStringLiteral("Die Unterschrift konnte nicht gespeichert werden!"));
        return QString();
    }
    // The data row holds the path, not the picture, so a failed store also deletes the file, which
    // nothing would refer to.
    if (!MAppObject->SetMData(DType, file, MAppObject->GlobalValues.Get(7), QString(), QString(), QString())) {
        QFile::remove(file);
        validationOk = false;
        MAppObject->ShowErrorMsg(QStringLiteral("Die Unterschrift konnte nicht gespeichert werden!"));
        return QString();
    }
    return file;
}
