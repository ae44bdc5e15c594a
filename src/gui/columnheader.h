#pragma once

#include <QHeaderView>

// The horizontal header of a table whose column titles are set once. Its
// size hint is measured again when the titles, the columns, the font or the
// style change; Qt measures it after every inserted row, which cost a
// restore a text layout of every title for each file.
class ColumnHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit ColumnHeader(QWidget *parent = nullptr);
    ~ColumnHeader() override;

    QSize sizeHint() const override;
    void setModel(QAbstractItemModel *model) override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void Forget() { m_hint = QSize(); }

    mutable QSize m_hint;
    QList<QMetaObject::Connection> m_modelLinks;
};
