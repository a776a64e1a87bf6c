#include "widgets/styleimages.h"

#include <QFile>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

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
    cache.insert(key, renderer);
    return renderer;
}

} // namespace

const QStringList& StyleImageNames() {
    static const QStringList names = {
        "cb_unchecked", "rb_unchecked", "arrowright", "rb_checked", "cb_checked", "greenarrowup", "clock",
        "refresh",      "home",         "stop",       "phoneinfo",  "save",       "tree",         "help",
        "scan",         "info",         "camera",     "reminder",   "task",       "undo",         "zoomin",
        "zoomout",      "ok",           "phone",      "download",   "flagred",    "delete",       "search",
        "websearch",    "users",        "settings",   "dbcheck",    "timer",      "worker",       "closed",
        "picture",      "flaggreen",    "pushpin",    "microphone", "dbfind",     "arrowleft",    "pencil",
        "truck",        "copy",         "multidoc",   "favourites", "lightbulb",  "gmaps"};
    return names;
}

bool HasStyleImage(const QString& name) {
    return Renderer(name) != nullptr;
}

QPixmap StyleImagePixmap(const QString& name, const QSize& size, qreal devicePixelRatio) {
    QSvgRenderer* r = Renderer(name);
    if (!r || size.isEmpty())
        return {};
    QPixmap pm(size * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    r->render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return pm;
}

TStyleImage::TStyleImage(QWidget* parent) : QWidget(parent) {
    SetHitTest(false);
    hide();
}

void TStyleImage::SetStyleName(const QString& name) {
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
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QSizeF s = r->defaultSize();
    s.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target((width() - s.width()) / 2.0, (height() - s.height()) / 2.0, s.width(), s.height());
    r->render(&p, target);
}

void TStyleImage::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint()))
        emit Clicked();
    QWidget::mouseReleaseEvent(event);
}

bool LoadStyleImage(TStyleImage* image, const QString& styleName) {
    if (!image)
        return false;
    image->hide();
    if (styleName.trimmed().isEmpty() || !HasStyleImage(styleName))
        return false;
    image->SetStyleName(styleName);
    image->show();
    return true;
}
