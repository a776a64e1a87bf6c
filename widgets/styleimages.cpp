/*
 * Finds SVG images by name in the compiled-in resources and draws them, directly or through cached
 * pixmaps. Lookups go through Renderer, which loads a file once and shares the result with the
 * pixmap function and the widget. Names are trimmed and lower-cased, so case and outer blanks do
 * not matter. The caches are static and unlocked, so use them from the GUI thread.
 */
#include "widgets/styleimages.h"

#include <QFile>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

// Stands outside the namespace below because Q_INIT_RESOURCE cannot be used inside one.
static void InitStyleImageResources() {
    // The resource file lives in a static library: register it on first use.
    static const bool done = [] {
        Q_INIT_RESOURCE(styleimages);
        return true;
    }();
    (void)done;
}

namespace {

QString ResourcePath(const QString& name) {
    return QStringLiteral(":/tamber/styleimages/%1.svg").arg(name.trimmed().toLower());
}

// The cache owns the renderers and keeps them for the whole process; callers must not delete them.
// Null means an empty name, a missing file or an invalid one.
QSvgRenderer* Renderer(const QString& name) {
    InitStyleImageResources();
    static QHash<QString, QSvgRenderer*> cache;
    const QString key = name.trimmed().toLower();
    if (key.isEmpty())
        return nullptr;
    auto it = cache.find(key);
    if (it != cache.end())
        return it.value();
    QSvgRenderer* renderer = nullptr;
    if (QFile::exists(ResourcePath(key))) {
        renderer = new QSvgRenderer(ResourcePath(key));
        if (!renderer->isValid()) {
            delete renderer;
            renderer = nullptr;
        }
    }
    // Failures are stored as null too, so an unknown name is looked up in the resources just once.
    cache.insert(key, renderer);
    return renderer;
}

} // namespace

bool HasStyleImage(const QString& name) {
    return Renderer(name) != nullptr;
}

QPixmap StyleImagePixmap(const QString& name, const QSize& size, qreal devicePixelRatio) {
    // Drawing an SVG costs far more than copying a pixmap: every image is drawn
    // once per name, size and scale (the screens use a handful of sizes).
    static QHash<QString, QPixmap> cache;
    if (size.isEmpty())
        return {};
    // For example, " Home " at 24 x 24 and scale 2 becomes "home|24x24@2".
    const QString key = QStringLiteral("%1|%2x%3@%4")
                            .arg(name.trimmed().toLower())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return it.value();
    QSvgRenderer* r = Renderer(name);
    if (!r)
        return {};
    // 24 x 24 at scale 2 gives 48 x 48 real pixels, while the painter below still works in 24 x 24
    // logical units.
    QPixmap pm(size * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    r->render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    // Pixmaps handed out earlier stay valid, as they share their data by reference count.
    if (cache.size() > 1000) // a bound against sizes that keep changing
        cache.clear();
    cache.insert(key, pm);
    return pm;
}

TStyleImage::TStyleImage(QWidget* parent) : QWidget(parent) {
    SetHitTest(false);
    hide();
}

void TStyleImage::SetStyleName(const QString& name) {
    // An unknown name is kept as empty, and paintEvent then draws nothing.
    name_ = Renderer(name) ? name.trimmed().toLower() : QString();
    update();
}

void TStyleImage::SetHitTest(bool hitTest) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !hitTest);
}

void TStyleImage::paintEvent(QPaintEvent*) {
    QSvgRenderer* r = Renderer(name_);
    if (!r)
        return;
    QSizeF s = r->defaultSize();
    s.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target((width() - s.width()) / 2.0, (height() - s.height()) / 2.0, s.width(), s.height());
    QPainter p(this);
    const QSize whole = target.size().toSize();
    // A square image in a 100 x 40 widget lands at (30, 0) with 40 x 40 and uses the cache; at 101
    // x 40 it starts at 30.5 and is rendered directly.
    if (QSizeF(whole) == target.size() && target.topLeft() == target.topLeft().toPoint()) {
        // Whole pixels (the usual case): the cached image of this size and scale.
        p.drawPixmap(target.topLeft().toPoint(), StyleImagePixmap(name_, whole, devicePixelRatioF()));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    r->render(&p, target);
}

void TStyleImage::mouseReleaseEvent(QMouseEvent* event) {
    // Sliding off the image before letting go cancels the click.
    if (rect().contains(event->position().toPoint()))
        emit Clicked();
    QWidget::mouseReleaseEvent(event);
}

bool LoadStyleImage(TStyleImage* image, const QString& styleName) {
    if (!image)
        return false;
    // Hidden first, so a failed load leaves no earlier image on show.
    image->hide();
    if (styleName.trimmed().isEmpty() || !HasStyleImage(styleName))
        return false;
    image->SetStyleName(styleName);
    image->show();
    return true;
}
