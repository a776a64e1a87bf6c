// Runs every test class of the data library; with "--crash-writer <file>" or
// "--mark-writer <file>" the binary is a writer child of the crash tests instead.
#include <QCoreApplication>
#include <cstring>

int runSqlAccessTests(int argc, char** argv);
int runMobileDBTests(int argc, char** argv);
int runCrashSafetyTests(int argc, char** argv);
int runThreadTests(int argc, char** argv);
int runCrashWriter(const char* fileName);
int runMarkWriter(const char* fileName);

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--crash-writer") == 0)
        return runCrashWriter(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--mark-writer") == 0)
        return runMarkWriter(argv[2]);
    QCoreApplication app(argc, argv);
    int failed = 0;
    failed += runSqlAccessTests(argc, argv);
    failed += runMobileDBTests(argc, argv);
    failed += runCrashSafetyTests(argc, argv);
    failed += runThreadTests(argc, argv);
    return failed;
}
