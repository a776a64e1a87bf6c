#pragma once
// TWindowsProcess: starts a program or opens a document through the desktop,
// finds a running process by its executable name and ends it. The name is kept
// from the platform the program came from; on this platform the operations use
// the desktop's opener, QProcess (argument lists, never a shell) and /proc.
//
// A process is remembered by its id and its start time, so a process id that the
// system has meanwhile given to another program is never ended by mistake.
#include <QString>

class TWindowsProcess {
public:
    // The last Execute or Start succeeded and no Stop followed.
    bool IsRunning = false;

    // Opens CmdLine: an executable file (absolute path or a program on PATH) is
    // started without arguments; anything else (a document, a URI) goes to the
    // desktop's opener as one argument. WinMode is accepted for the callers and
    // left to the desktop. True when the start or the hand-over succeeded.
    bool Execute(const QString& cmdLine, int winMode = 1);
    // Starts a new process: CmdLine is split into program and arguments (quotes
    // group, no shell). Remembers the process for Stop.
    bool Start(const QString& cmdLine);
    // Ends the remembered process: false when it no longer exists (IsRunning is
    // cleared in every case); otherwise the success of the termination request.
    bool Stop();
    // Finds the first process whose executable file name, lower-cased, equals
    // exeName exactly (so a name given with capitals never matches) and remembers
    // it for Stop (which acts only while IsRunning: a program opened by Execute
    // is ended by finding it first).
    bool FindProcess(const QString& exeName);

    // The remembered process id (0 when none).
    qint64 ProcessId() const { return pid_; }

    // Command lines longer than this are refused (as the original buffer allowed).
    static constexpr int MaxCmdLine = 1023;

    // Folder of the process table (tests may point it elsewhere).
    QString ProcFolder = QStringLiteral("/proc");

private:
    qint64 pid_ = 0;
    quint64 startTime_ = 0; // start time of the process in clock ticks since boot
    // The start time of pid, 0 when there is no such (living) process.
    quint64 StartTimeOf(qint64 pid) const;
    // The executable file name of pid, empty when unknown.
    QString ExeNameOf(qint64 pid) const;
};
