#pragma once
// The program's style images: 48 named icons (SVG in the resource file
// widgets/images/styleimages.qrc), drawn crisp at any scale.
#include "common/styleimagenames.h" // StyleImageNames(): the names definitions may use as "Image" values

#include <QPixmap>
#include <QStringList>
#include <QWidget>

class QSvgRenderer;

// True when the style book has an image of that name (case-insensitive).
bool HasStyleImage(const QString& name);
// The image rendered at `size` logical pixels for the given device pixel ratio; null when unknown.
QPixmap StyleImagePixmap(const QString& name, const QSize& size, qreal devicePixelRatio = 1.0);

// A widget that shows one style image scaled to its own size (aspect kept),
// ignoring mouse input unless SetHitTest(true). Emits Clicked when it takes taps.
class TStyleImage : public QWidget {
    Q_OBJECT
public:
    explicit TStyleImage(QWidget* parent = nullptr);
    QString StyleName() const { return name_; }
    bool HasImage() const { return !name_.isEmpty(); }
    void SetStyleName(const QString& name); // empty clears
    void SetHitTest(bool hitTest);

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString name_;
};

// Hides `image`; when `styleName` names an image of the style book, shows it in `image`.
// Returns whether an image was loaded.
bool LoadStyleImage(TStyleImage* image, const QString& styleName);
