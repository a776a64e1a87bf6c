#pragma once
// Push buttons and speed buttons of the kit. Each holds a hidden style image
// (`Image`) that shows once LoadStyleImage/SetImage gives it a name, an
// optional style lookup (the look of a toolkit tool button, e.g.
// "arrowrighttoolbutton", drawn as the matching style image), and an optional
// action that a click triggers (assigning it never changes the caption).
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

class QAction;
class TStyleImage;

// The style image a tool-button look stands for ("arrowrighttoolbutton" -> "arrowright");
// empty for looks without an image.
QString StyleLookupImage(const QString& styleLookup);

// Push button: an icon of 32 x 32 at (8, 8), hidden until set.
class TDefaultButton : public QPushButton {
    Q_OBJECT
public:
    explicit TDefaultButton(QWidget* parent = nullptr);
    TStyleImage* Image = nullptr;

    void SetText(const QString& text); // an ampersand shows once
    QString Text() const;
    bool SetImage(const QString& styleName); // LoadStyleImage(Image, styleName)
    void SetStyleLookup(const QString& styleLookup);
    QString StyleLookup() const { return styleLookup_; }
    void SetAction(QAction* action) { action_ = action; }
    QAction* Action() const { return action_; }

private:
    QString styleLookup_;
    QPointer<QAction> action_;
};

// As TDefaultButton (a button with rounded corners in the original toolkit).
class TDefaultCornerButton : public TDefaultButton {
    Q_OBJECT
public:
    using TDefaultButton::TDefaultButton;
};

// Flat tool button: the icon fills the button, hidden until set.
class TDefaultSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TDefaultSpeedButton(QWidget* parent = nullptr);
    TStyleImage* Image = nullptr;

    void SetText(const QString& text);
    QString Text() const;
    bool SetImage(const QString& styleName);
    void SetStyleLookup(const QString& styleLookup);
    QString StyleLookup() const { return styleLookup_; }
    void SetAction(QAction* action) { action_ = action; }
    QAction* Action() const { return action_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString styleLookup_;
    QPointer<QAction> action_;
};
