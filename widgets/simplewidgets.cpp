#include "widgets/simplewidgets.h"

#include "widgets/textsettings.h"
#include "widgets/wheelpass.h"

TDefaultComboBox::TDefaultComboBox(QWidget* parent) : QComboBox(parent) {
    setFont(DefaultFont(16));
    setMinimumHeight(30);
    // The wheel scrolls the list under a closed drop-down; the open popup still scrolls its entries.
    PassWheelOn(this);
}

TDefaultProgressBar::TDefaultProgressBar(QWidget* parent) : QProgressBar(parent) {
    setFont(DefaultFont(14));
    setTextVisible(false);
}
