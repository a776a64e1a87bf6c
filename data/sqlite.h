#pragma once
// TSQLite: the SQLite dialect — connection options, database creation, pragmas,
// transactions, the auto-increment expression, blob writing, date/time SQL
// expressions and escaping of texts for string literals.
//
// Every connection runs with exclusive locking: once it has read or written, the
// file stays locked until Disconnect. Databases that hold real data are crash-safe
// (write-ahead log, synchronous NORMAL; Disconnect checkpoints, so a file copied
// after a clean disconnect is complete and has no "-wal" sibling). Throwaway files
// can switch to the fast settings (memory journal, no sync) with SetCrashSafe(false).
//
// Every connection has the SQL function as_text(x): x as a cursor reads it as text
// (SQLValueText) and NULL where that text is empty, which is what SQLQuotedString of
// the read text gives back. INSERT ... SELECT with it stores what reading each row and
// inserting it again with quoted literals would store.
#include "data/udsql.h"

#include <atomic>

// The text of a string literal for SQLite: apostrophes doubled, every run of
// ampersands and NULs written as '||CAST(X'26' as text)||CAST(X'00' as text)||...||'
// (a text with more than 100 such runs as '||CAST(X'<all its UTF-8 bytes>' as text)||').
// Whatever the text, SQLite reads '<result>' back as exactly that text.
QString SQLiteEscapeText(const QString& text);

class TSQLite : public TUDSQL {
public:
    TSQLite();
    ~TSQLite() override;

    bool MultiThread() const;
    bool FastMode() const; // true: pragmas and exclusive locking are set at each connect
    void SetFastMode(bool on);
    bool CrashSafe() const; // default true
    void SetCrashSafe(bool on);

    // Creates the file DataSource() when missing and connects (a later Connect of the
    // same object creates a missing file too). False for an empty DataSource().
    bool CreateDatabase(const QString& pwd = {});
    bool Connect() override;
    bool SetDefaultDB(const QString& dbName) override; // no-op, true

    QString GetPragma(const QString& name);                    // "PRAGMA name"
    bool SetPragma(const QString& name, const QString& value); // "PRAGMA name = value"
    bool SetFastPragma();                                      // JOURNAL_MODE MEMORY, SYNCHRONOUS 0
    bool SetDefaultPragma();                                   // JOURNAL_MODE DELETE, SYNCHRONOUS 2
    bool SetExclusivePragma();                                 // LOCKING_MODE EXCLUSIVE
    bool SetCrashSafePragma(); // JOURNAL_MODE WAL (DELETE if WAL is refused), SYNCHRONOUS 1

    // Write transactions committed since Connect. Commits can be marked volatile: they
    // need no sync point of their own (a killed process keeps them; a power loss may take
    // back only them). Every other commit is durable once Disconnect has checkpointed.
    qint64 CommitCount() const;
    void MarkCommitsVolatileSince(qint64 commitCount);
    // True when a commit since Connect was not marked volatile.
    bool HasDurableCommits() const;
    // Brackets a write whose only content is a volatile mark (the caller holds the lock).
    // When it is the connection's first commit in write-ahead-log mode, the commit skips
    // SQLite's syncs: the log is empty or freshly created then, and starting it costs a
    // sync of its header and one of the directory. The written pages are in the operating
    // system's cache, so a killed process keeps the mark; a power loss may take it back.
    // No checkpoint runs inside the bracket, so no earlier commit is ever copied into the
    // database file without its syncs; the log and its directory entry are synced by the
    // next checkpoint, before anything of it reaches the database file.
    void BeginVolatileCommit();
    void EndVolatileCommit();

    bool BeginTransaction(const QString& name = {}) override;
    bool CommitTransaction(const QString& name = {}) override;
    bool RollbackTransaction(const QString& name = {}) override;
    QString AutoIncrementFunction() const override; // "last_insert_rowid()"
    // BlobField=x'<HEX>' (or BlobField=NULL for no bytes) on the rows selected by where.
    bool WriteSQLBlob(const QString& table, const QString& blobField, const QString& where,
                      const QByteArray& blob) override;

    void ReplaceSQLChar(QString& str, int ascNr) const override;
    // SQLiteEscapeText: apostrophes doubled, "&" as '||CAST(X'26' as text)||', NUL as X'00'.
    QString StrToSQLString(const QString& str) const override;

    QString SQLDateTime(TDateTime value) const override;  // DATETIME('2024-03-05T14:07')
    QString SQLDateTime2(TDateTime value) const override; // DATETIME('2024-03-05T14:07:09')
    QString SQLDateString(const QString& fieldName) const override;
    QString SQLTimeString(const QString& fieldName) const override;
    QString SQLTimeString2(const QString& fieldName) const override;
    QString SQLDateTimeString(const QString& fieldName) const override;
    QString SQLDateTimeString2(const QString& fieldName) const override;
    QString SQLDateDiffString(const QString& startField, const QString& endField) const override;

protected:
    int CloseConnection() override; // checkpoints a write-ahead log before closing

private:
    bool MultiThread_ = false;
    bool FastMode_ = true;
    bool CrashSafe_ = true;
    bool ForceCreate_ = false;
    std::atomic<qint64> Commits_{0};
    qint64 VolatileCommits_ = 0;
    bool Wal_ = false;           // the connection runs with a write-ahead log
    bool SyncsSkipped_ = false;  // inside a bracket that switched the syncs off
    int AutoCheckpoint_ = 0;     // the automatic checkpoint's page limit to restore
    static int CountCommit(void* self);
};
