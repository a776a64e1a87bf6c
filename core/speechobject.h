#pragma once
// TSpeechObject: turns the result of a speech recogniser into either a command
// for the screen engine or text for the edit or memo being dictated into.
//
// The recogniser is a platform service behind ISpeechRecognizer. This platform
// packages none, so the application object's SpeechObject stays null and every
// speech feature is off; tests drive the whole path with a scripted recogniser.
//
// The object lives on the user-interface thread; the recogniser delivers its
// results there (SetSpeechResult, SetSpeechError).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TSpeechObject;

class ISpeechRecognizer {
public:
    virtual ~ISpeechRecognizer() = default;
    // Starts one recognition. Its alternatives arrive later through
    // speech->SetSpeechResult, a failure through speech->SetSpeechError.
    virtual void StartListening(TSpeechObject* speech) = 0;
};

class TSpeechObject {
public:
    explicit TSpeechObject(std::shared_ptr<ISpeechRecognizer> recognizer = nullptr);
    ~TSpeechObject();
    TSpeechObject(const TSpeechObject&) = delete;
    TSpeechObject& operator=(const TSpeechObject&) = delete;

    // Dictation targets, not owned: an edit (a TDefaultEdit, text in its "text"
    // property) or a memo (a TDefaultMemo, text in "plainText").
    QPointer<QObject> AEdit;
    QPointer<QObject> AMemo;
    // How items with the key SpeechMode start dictation: 0 through a microphone
    // button; 1 memo items at once, edit items through a button; 2 and above both at once.
    quint8 SpeechMode = 0;
    // How text is placed: 1 appended, 2 as a number, anything else replaces.
    quint8 SpeechResultMode = 0;
    QString SpeechResult; // the text taken from the last recognition
    QString SpeechCmd;    // the command found in the last recognition
    int MaxSpeechErrors = 0; // recognition errors that restart listening (0 none)
    // Receives the commands (the form's command executor).
    std::function<void(const QString& aCmd)> OnSpeechCmdProc;

    // Asks the recogniser for one recognition (nothing without a recogniser).
    void Listen();
    // The recogniser's alternatives, best first, one per line.
    void SetSpeechResult(const QString& aResult);
    // A recognition failed.
    void SetSpeechError(int aError);

    // The command words: an alternative equal to one of them (any letter case) is a command.
    void SetSpeechCmds(const QStringList& cmds) { SpeechCmds = cmds; }
    QStringList GetSpeechCmds() const { return SpeechCmds; }
    QStringList GetSpeechResults() const { return SpeechResults; }
    int GetSpeechErrors() const { return SpeechErrors; }

private:
    QStringList SpeechResults;
    QStringList SpeechCmds;
    int SpeechErrors = 0;
    std::shared_ptr<ISpeechRecognizer> Recognizer;

    QString TargetText() const;
    void SetTargetText(const QString& text);
};
