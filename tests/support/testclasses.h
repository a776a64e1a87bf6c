#pragma once
// Runs several Qt Test classes in one executable; "-class Name" runs only that class,
// every other argument goes to Qt Test. Returns the process exit code.
#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <functional>
#include <initializer_list>
#include <memory>

using TTestFactory = std::function<QObject*()>;

inline int RunTestClasses(std::initializer_list<TTestFactory> factories) {
    QStringList args = QCoreApplication::arguments();
    QString only;
    const int i = args.indexOf(QStringLiteral("-class"));
    if (i > 0 && i + 1 < args.size()) {
        only = args.at(i + 1);
        args.remove(i, 2);
    }
    int failures = 0;
    for (const auto& make : factories) {
        std::unique_ptr<QObject> test(make());
        if (!only.isEmpty() && only != QLatin1String(test->metaObject()->className()))
            continue;
        failures += QTest::qExec(test.get(), args);
    }
    return failures == 0 ? 0 : 1;
}
