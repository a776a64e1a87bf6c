#pragma once
// Control objects of container elements: the page set (tab control) and its
// pages, panels (and the progress bar built on a panel), popups and image controls.
#include "controls/controlobject.h"

class TDefaultTabControl;
class TDefaultTabItem;
class TDefaultPanel;
class TDefaultPopup;
class TDefaultImageControl;
class TDefaultLabel;
class QProgressBar;

class TTabControlObject : public TControlObject {
    Q_OBJECT
public:
    explicit TTabControlObject(QObject* parent = nullptr);
    TDefaultTabControl* TabControl = nullptr;

    // Slides to page newTab when it exists and is not the current one.
    void SetNewTab(int newTab);
    // The CType of the first web browser on the active page, 0 when none.
    int GetWebBrowserControlId(double scale) const;
    // Pages of the current screen only (see TTabItemObject), in their order.
    int GetTabCount() const;
    int ActiveTab() const;

private:
    double CurrentScale = 1.0;
};

class TTabItemObject : public TControlObject {
    Q_OBJECT
public:
    explicit TTabItemObject(QObject* parent = nullptr);
    TDefaultTabItem* TabItem = nullptr; // null until put into a tab control

    // Puts the page into the tab control (at the end, after the pages of the same
    // screen built before it) and makes the control show its first page.
    void SetParentControl(TControlObject* parentControlObject) override;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
    // Pages are shown by their tab control. Hiding a page (a new screen is being
    // built) takes it out of its tab control and off the screen's page set until a
    // row of the new screen puts it there again (SetParentControl): the control
    // holds only the pages of the current screen, its first page is the screen's
    // first page, and page numbers count the screen's own pages.
    void Show() override {}
    void Hide() override;
    void HideIfPossible() override { Hide(); }
};

class TPanelObject : public TControlObject {
    Q_OBJECT
public:
    explicit TPanelObject(QObject* parent = nullptr);
    TDefaultPanel* Panel = nullptr;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
    // The image control that fills a camera preview panel (399), created on
    // first use: the camera is set up before the panel's keys are applied.
    TDefaultImageControl* PreviewImage();
};

class TProgressBarObject : public TPanelObject {
    Q_OBJECT
public:
    explicit TProgressBarObject(QObject* parent = nullptr);
    TDefaultLabel* ALabel = nullptr;
    QProgressBar* ProgressBar = nullptr;

    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
    // Below 0: a new run of -value steps from 0; 0: complete; otherwise the position.
    void SetProgress(int value);
    void SetLabel(const QString& text);
    QProgressBar* GetProgressBar() const { return ProgressBar; }
};

class TPopupObject : public TControlObject {
    Q_OBJECT
public:
    explicit TPopupObject(QObject* parent = nullptr);
    TDefaultPopup* Popup = nullptr;

    void Show() override; // opens the popup
    void Hide() override; // closes it when open
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
};

class TImageControlObject : public TControlObject {
    Q_OBJECT
public:
    explicit TImageControlObject(QObject* parent = nullptr);
    TDefaultImageControl* ImageControl = nullptr;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
};
