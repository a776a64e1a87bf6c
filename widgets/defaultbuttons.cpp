/*
 * Implements a push button and a flat tool button that take their picture from one of two sources.
 * A loaded style image sits in the child widget Image and has priority; otherwise the style lookup
 * is translated to an image name and drawn as the button's own icon. Loading an image removes that
 * icon, and a lookup set while Image is showing is merely remembered. Clicks are passed on to the
 * assigned action.
 */
#include "widgets/defaultbuttons.h"

#include "widgets/styleimages.h"
#include "widgets/textsettings.h"

#include <QAction>
#include <QHash>

QString StyleLookupImage(const QString& styleLookup) {
    static const QHash<QString, QString> map = {{"stoptoolbutton", "stop"},
                                                {"arrowlefttoolbutton", "arrowleft"},
                                                {"arrowrighttoolbutton", "arrowright"},
                                                {"arrowuptoolbutton", "greenarrowup"},
                                                {"cameratoolbutton", "camera"},
                                                {"organizetoolbutton", "picture"},
                                                {"actiontoolbutton", "multidoc"},
                                                {"stepperbuttonright", "arrowright"},
                                                {"stepperbuttonleft", "arrowleft"},
                                                {"detailstoolbutton", "info"},
                                                {"drawertoolbutton", "pencil"},
                                                {"searchtoolbutton", "search"},
                                                {"refreshtoolbutton", "refresh"},
                                                {"trashtoolbutton", "delete"},
                                                {"deletetoolbutton", "delete"}};
    // Case and outer blanks do not matter: " StopToolButton" gives "stop". An unknown look gives
    // an empty string, which ApplyLookupIcon takes as "no icon".
    return map.value(styleLookup.trimmed().toLower());
}

namespace {

void ApplyLookupIcon(QAbstractButton* button, const QString& lookup, int side) {
    const QString image = StyleLookupImage(lookup);
    if (image.isEmpty()) {
        // An unknown lookup also removes the icon of the lookup before it.
        button->setIcon(QIcon());
        return;
    }
    // One icon per image and size, shared by every button that shows it.
    static QHash<QString, QIcon> icons;
    // The side is part of the key because the pixmaps are rendered for one size, as in
    // "arrowright|28".
    const QString key = image + QLatin1Char('|') + QString::number(side);
    auto it = icons.constFind(key);
    if (it == icons.constEnd()) {
        // Pixmaps for three pixel ratios let QIcon pick a sharp one on high-density screens.
        QIcon icon;
        for (qreal dpr : {1.0, 2.0, 3.0})
            icon.addPixmap(StyleImagePixmap(image, QSize(side, side), dpr));
        it = icons.insert(key, icon);
    }
    button->setIcon(it.value());
    button->setIconSize(QSize(side, side));
}

} // namespace

TDefaultButton::TDefaultButton(QWidget* parent) : QPushButton(parent) {
    setFont(DefaultFont(16));
    setMinimumHeight(44);
    Image = new TStyleImage(this);
    Image->setGeometry(8, 8, 32, 32);
    // The action is read at click time, so it may be replaced later; the QPointer turns null when
    // the action is deleted, and the click then triggers nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_->trigger();
    });
}

void TDefaultButton::SetText(const QString& text) {
    setText(ButtonText(text));
}

QString TDefaultButton::Text() const {
    return ShownText(text());
}

// The icon is dropped on success so that it is not drawn together with Image. A failed load keeps
// it.
bool TDefaultButton::SetImage(const QString& styleName) {
    const bool ok = LoadStyleImage(Image, styleName);
    if (ok)
        setIcon(QIcon());
    return ok;
}

void TDefaultButton::SetStyleLookup(const QString& styleLookup) {
    styleLookup_ = styleLookup;
    // isVisibleTo tells whether Image would show along with the button, so the test also works
    // before the button is on screen.
    if (!Image->isVisibleTo(this))
        ApplyLookupIcon(this, styleLookup, 28);
}

TDefaultSpeedButton::TDefaultSpeedButton(QWidget* parent) : QToolButton(parent) {
    setFont(DefaultFont(14));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    Image = new TStyleImage(this);
    Image->setGeometry(rect());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_->trigger();
    });
}

void TDefaultSpeedButton::SetText(const QString& text) {
    setText(ButtonText(text));
    // Without a caption the icon stands alone; with one, the text goes beside it.
    setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

QString TDefaultSpeedButton::Text() const {
    return ShownText(text());
}

bool TDefaultSpeedButton::SetImage(const QString& styleName) {
    const bool ok = LoadStyleImage(Image, styleName);
    if (ok)
        setIcon(QIcon());
    return ok;
}

void TDefaultSpeedButton::SetStyleLookup(const QString& styleLookup) {
    styleLookup_ = styleLookup;
    // The icon leaves 8 pixels of the shorter side free but stays at least 16: a 44 x 40 button
    // gets 32, a 20 x 20 one gets 16.
    if (!Image->isVisibleTo(this))
        ApplyLookupIcon(this, styleLookup, qMax(16, qMin(width(), height()) - 8));
}

void TDefaultSpeedButton::resizeEvent(QResizeEvent* event) {
    QToolButton::resizeEvent(event);
    Image->setGeometry(rect().adjusted(2, 2, -2, -2));
    // The icon size depends on the button size, so the remembered lookup is applied again after a
    // resize.
    if (!styleLookup_.isEmpty() && !Image->isVisibleTo(this))
        ApplyLookupIcon(this, styleLookup_, qMax(16, qMin(width(), height()) - 8));
}
