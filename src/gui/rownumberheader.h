#pragma once

#include <QHeaderView>

// The vertical header of a table whose rows are numbered 1, 2, 3, ...: the
// same header as Qt's, with a size hint that is measured again only when the
// number of digits of the row count changes. Qt measures up to 200 row
// labels afresh after every inserted row, and a table that gains a row per
// restored file while its current cell follows the work paid that for every
// file.
class RowNumberHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit RowNumberHeader(QWidget *parent = nullptr);
    ~RowNumberHeader() override;

    // Wide enough for every number with as many digits as the row count
    // (one digit at least), measured as Qt measures a section.
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    mutable QSize m_hint;
    mutable int m_digits = -1;
};
