#pragma once
// Pictures of the X server, for tests that run the real client on a display of
// their own and judge what the X server really shows (not what a widget paints
// off-screen with QWidget::grab()).
//
//   TXvfb x;                                  // an Xvfb on a free display (-displayfd)
//   if (!x.Start(&error)) QFAIL(...);
//   x.AddTo(env);                             // DISPLAY and QT_QPA_PLATFORM=xcb for a child
//   QImage shot = XScreenImage(x.Display(), windowRect, &error);   // import -window root, cropped
//   TInk ink = MeasureInk(shot, contentRect); // ink.Blank(): nothing drawn there
//
// A process that already runs on the display (DISPLAY set, e.g. the journey
// driver) calls XScreenImage(QString(), rect, &error).
#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

class QProcess;

// An X virtual frame buffer of the test's own. The display number is the first
// free one (the server picks it and reports it), so tests running at the same
// time never share a display. The server ends with the object (and with the
// test process, should that die first).
class TXvfb {
public:
    explicit TXvfb(QSize screen = QSize(1280, 1024));
    ~TXvfb();
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;

    bool Start(QString* error);
    void Stop();
    bool Running() const;
    QString Display() const { return Display_; } // ":N", empty before Start
    // DISPLAY of this server and the xcb platform for a child process.
    void AddTo(QProcessEnvironment& env) const;

private:
    QSize Screen;
    QString Display_;
    std::unique_ptr<QProcess> Server;
};

// The X server's picture of the whole screen (`import -window root`) of that
// display (empty: this process's DISPLAY); a null image with error on failure.
QImage XScreenImage(const QString& display, QString* error);
// The same, cropped to rect (screen coordinates, e.g. a window's frame).
QImage XScreenImage(const QString& display, const QRect& rect, QString* error);

// How much is drawn inside an area of a picture: the share of pixels that differ
// clearly from the area's most common colour (its background), and the spread of
// their brightness. A page the X server shows empty (one colour, or the page
// background of an earlier screen without its elements) has no ink.
struct TInk {
    QRgb Background = 0;
    double Share = 0.0;  // 0..1, pixels off the background
    double Spread = 0.0; // standard deviation of the grey value, 0..255
    int Pixels = 0;
    // Nothing worth the name drawn: fewer than minShare of the pixels off the background.
    bool Blank(double minShare = 0.002) const { return Pixels == 0 || Share < minShare; }
    QString Describe() const;
};
TInk MeasureInk(const QImage& image, const QRect& area = QRect());
