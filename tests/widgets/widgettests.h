/*
 * Builds the list of widget test objects and supplies helpers for checking rendered images. InkBox
 * relies on NearColor to tell drawn pixels from the background.
 */
#pragma once
#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>

QList<QObject*> CreateWidgetTests();

QObject* NewBasicWidgetsTest();
QObject* NewMessagePopupTest();
QObject* NewSignumBoxTest();
QObject* NewListBoxTest();
QObject* NewInputItemsTest();
QObject* NewRowListTest();
QObject* NewHandlingTest();

inline QList<QObject*> CreateWidgetTests() {
    return {NewBasicWidgetsTest(), NewMessagePopupTest(), NewSignumBoxTest(),
            NewListBoxTest(),      NewInputItemsTest(),   NewRowListTest(), NewHandlingTest()};
}

// Colours compared with a small tolerance (anti-aliasing, JPEG).
inline bool NearColor(const QColor& a, const QColor& b, int tolerance = 8) {
    // Each channel is checked on its own and alpha is ignored, so red 100 against 108 still
    // matches and 109 does not.
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Bounding box of the pixels that differ clearly from `background`.
inline QRect InkBox(const QImage& image, const QColor& background) {
    // Starts null and stays null when no pixel differs by more than 60 in some channel.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!NearColor(image.pixelColor(x, y), background, 60))
                box |= QRect(x, y, 1, 1);
    return box;
}
