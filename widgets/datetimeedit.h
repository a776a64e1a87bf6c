#pragma once
// Date and time entry: TDateTimeEdit puts a date edit (55 % of the width) and a
// time edit (from 65 %, 35 % wide) side by side. Formats are Qt format
// strings: "dd.MM.yyyy" (or "MM/dd/yyyy" with the machine's date separator for
// language 1) and "HH:mm".
#include <QDateEdit>
#include <QDateTime>
#include <QTimeEdit>

class TDefaultDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit TDefaultDateEdit(QWidget* parent = nullptr);
};

class TDefaultTimeEdit : public QTimeEdit {
    Q_OBJECT
public:
    explicit TDefaultTimeEdit(QWidget* parent = nullptr);
};

// "MM/dd/yyyy" (the "/" being the date separator of the machine's locale) for
// language 1, "dd.MM.yyyy" for every other language.
QString DateFormatForLanguage(int language);

class TDateTimeEdit : public QWidget {
    Q_OBJECT
public:
    explicit TDateTimeEdit(QWidget* parent = nullptr);

    void SetDateTimeFmt(int language);
    // Date format + " " + time format, as a Qt format string for QDateTime::toString.
    QString GetDateTimeFmt() const;
    QDateTime GetDateTime() const;
    // The date edit takes the day, the time edit the time of day.
    void SetDateTime(const QDateTime& dateTime);
    // Both edits take the font (family and style), the pixel size and the colour.
    void SetFont(const QFont& font, double pixelSize, const QColor& color);

    TDefaultDateEdit* DateEdit() const { return dateEdit_; }
    TDefaultTimeEdit* TimeEdit() const { return timeEdit_; }

signals:
    void DateTimeChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TDefaultDateEdit* dateEdit_;
    TDefaultTimeEdit* timeEdit_;
};
