// The reference for bench_startup: a bare Qt Widgets program that shows a
// 360×615 window with an eight-row list and prints "PAINTED <ms>" after its first
// paint, then ends at once.
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <unistd.h>

namespace {

QElapsedTimer gSinceMain;

class TPaintWatch : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && !Seen && o->isWidgetType()) {
            Seen = true;
            QTimer::singleShot(0, [] {
                std::printf("PAINTED %lld\n", static_cast<long long>(gSinceMain.elapsed()));
                std::fflush(stdout);
                _exit(0);
            });
        }
        return false;
    }
    bool Seen = false;
};

} // namespace

int main(int argc, char* argv[]) {
    gSinceMain.start();
    QApplication app(argc, argv);
    QWidget window;
    window.resize(360, 615);
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QListWidget(&window);
    for (int i = 1; i <= 8; ++i)
        list->addItem(QStringLiteral("Eintrag %1").arg(i));
    layout->addWidget(list);
    TPaintWatch watch;
    app.installEventFilter(&watch);
    window.show();
    return QApplication::exec();
}
