#pragma once
// Small toolkit widgets without additions of their own, given the program's
// font and finger-sized heights.
#include <QComboBox>
#include <QProgressBar>
#include <QWidget>

class TDefaultComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDefaultComboBox(QWidget* parent = nullptr);
};

class TDefaultProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TDefaultProgressBar(QWidget* parent = nullptr);
};
