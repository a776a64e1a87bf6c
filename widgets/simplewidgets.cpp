/*
 * Constructors give the combo box a larger font and a minimum height, and hide the progress bar's
 * text.
 */
#include "widgets/simplewidgets.h"

#include "widgets/textsettings.h"

TDefaultComboBox::TDefaultComboBox(QWidget* parent) : QComboBox(parent) {
    setFont(DefaultFont(16));
    setMinimumHeight(30);
}

TDefaultProgressBar::TDefaultProgressBar(QWidget* parent) : QProgressBar(parent) {
    setFont(DefaultFont(14));
    setTextVisible(false);
}
