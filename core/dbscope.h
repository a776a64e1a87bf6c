#pragma once
// Small helpers for the application object's database work: a cursor of its own
// per operation (the shared Q1/Q2 would be overwritten by nested calls) and the
// plain apostrophe quoting of texts.
#include "data/mobiledb.h"

class TLocalQuery {
public:
    explicit TLocalQuery(TBaseSQL& db) : Db(db), Q(db.CreateDataSet()) {}
    ~TLocalQuery() { Db.DestroyDataSet(Q); }
    TLocalQuery(const TLocalQuery&) = delete;
    TLocalQuery& operator=(const TLocalQuery&) = delete;
    TSQLQuery* operator->() const { return Q; }
    TSQLQuery* get() const { return Q; }

private:
    TBaseSQL& Db;
    TSQLQuery* Q;
};

// 'text' with apostrophes doubled (the empty text stays '').
inline QString PlainQuoted(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// One transaction over several statements: committed by Commit(), rolled back when
// the scope ends without it. Inside a transaction already open, the statements
// simply join it.
class TTransaction {
public:
    explicit TTransaction(TBaseSQL& db) : Db(db), Began(db.BeginTransaction()) {}
    ~TTransaction() {
        if (Began)
            Db.RollbackTransaction();
    }
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    bool Commit() {
        if (!Began)
            return true;
        Began = false;
        if (Db.CommitTransaction())
            return true;
        Db.RollbackTransaction();
        return false;
    }

private:
    TBaseSQL& Db;
    bool Began;
};

// Another database file attached to a connection under a schema name, detached when
// the scope ends (or by Detach(), which must come after any transaction over it has
// ended: SQLite refuses DETACH inside a transaction).
class TAttachedDB {
public:
    TAttachedDB(TBaseSQL& db, const QString& file, const QString& schema) : Db(db), Schema_(schema) {
        Attached_ = Db.ExecSQLStatement(QStringLiteral("ATTACH DATABASE %1 AS %2").arg(PlainQuoted(file), schema));
    }
    ~TAttachedDB() { Detach(); }
    TAttachedDB(const TAttachedDB&) = delete;
    TAttachedDB& operator=(const TAttachedDB&) = delete;
    bool Attached() const { return Attached_; }
    const QString& Schema() const { return Schema_; }
    bool Detach() {
        if (!Attached_)
            return true;
        Attached_ = !Db.ExecSQLStatement(QStringLiteral("DETACH DATABASE ") + Schema_);
        return !Attached_;
    }

private:
    TBaseSQL& Db;
    QString Schema_;
    bool Attached_ = false;
};
