#pragma once
// Container widgets of the kit: a plain layout, a filled rectangle, the panel,
// the popup and the tab control with its pages. Panels, popups and pages keep
// a `Background` rectangle filling them (client-aligned, no border, no mouse
// input); screen elements put into them go into that rectangle.
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

class TDefaultImageControl;

// A filled rectangle without border; it handles no mouse input of its own.
class TRectangle : public QWidget {
    Q_OBJECT
public:
    explicit TRectangle(QWidget* parent = nullptr);
    void SetFillColor(const QColor& color);
    QColor FillColor() const { return fill_; }
    void SetCornerRadius(double radius);
    double CornerRadius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_ = Qt::transparent;
    double radius_ = 0;
};

// A plain container without drawing of its own.
class TDefaultLayout : public QWidget {
    Q_OBJECT
public:
    explicit TDefaultLayout(QWidget* parent = nullptr);
};

class TDefaultPanel : public QWidget {
    Q_OBJECT
public:
    explicit TDefaultPanel(QWidget* parent = nullptr);
    TRectangle* Background = nullptr;
    TDefaultImageControl* ImageControl = nullptr; // created by the camera preview, else nullptr
};

// Where a popup opens relative to its placement target.
enum class TPlacement {
    Bottom,
    Top,
    Left,
    Right,
    Center,
    BottomCenter,
    TopCenter,
    LeftCenter,
    RightCenter,
    Mouse,
    MouseCenter,
    Absolute
};
// Case-sensitive lower-case words "bottom", "top", ..., "absolute"; false for others.
bool PlacementFromName(const QString& name, TPlacement& placement);

// A floating panel with a drop shadow, opened over its placement target's window.
class TDefaultPopup : public QWidget {
    Q_OBJECT
public:
    explicit TDefaultPopup(QWidget* parent = nullptr);
    TRectangle* Background = nullptr;

    void SetPlacementTarget(QWidget* target);
    QWidget* PlacementTarget() const { return target_; }
    void SetPlacement(TPlacement placement) { placement_ = placement; }
    TPlacement Placement() const { return placement_; }

    // Opens the popup: it moves into the target's window when it has no parent,
    // is placed by Placement() and raised above its siblings.
    void Open();
    void Close();
    bool IsOpen() const { return open_; }

signals:
    void Closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Space around the background kept for the shadow.
    static constexpr int kShadow = 6;
    double ShadowOpacity = 1; // the shadow fades with a fading popup

private:
    QPointer<QWidget> target_;
    TPlacement placement_ = TPlacement::Center;
    bool open_ = false;
};

// A page of the tab control.
class TDefaultTabItem : public QWidget {
    Q_OBJECT
public:
    explicit TDefaultTabItem(QWidget* parent = nullptr);
    TRectangle* Background = nullptr;
    QString Text;
};

// The page set of a screen; the tab strip is hidden, pages are switched by code.
class TDefaultTabControl : public QStackedWidget {
    Q_OBJECT
public:
    explicit TDefaultTabControl(QWidget* parent = nullptr);
    TDefaultTabItem* AddTab(const QString& text = QString());
    // Puts a page made before back at the end / takes it out (it stays a child of
    // the control, hidden, and keeps its content).
    void AppendTab(TDefaultTabItem* item);
    void RemoveTab(TDefaultTabItem* item);
    int TabCount() const { return count(); }
    int ActiveTab() const { return currentIndex(); }
    TDefaultTabItem* Tab(int index) const;
    // Switches to `index` (ignored when out of range); slides the new page in when `slide`.
    void SetActiveTab(int index, bool slide = false);
};
