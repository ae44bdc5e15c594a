#include "rownumberheader.h"

#include <QEvent>

RowNumberHeader::RowNumberHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
{
    // As the vertical header that QTableView makes for itself.
    setSectionsClickable(true);
    setHighlightSections(true);
}

RowNumberHeader::~RowNumberHeader() = default;

QSize RowNumberHeader::sizeHint() const
{
    // The labels are the row numbers; the widest has the most digits.
    const int digits = int(QString::number(count()).size());
    if (digits != m_digits || !m_hint.isValid()) {
        m_hint = QHeaderView::sizeHint();
        m_digits = digits;
    }
    return m_hint;
}

void RowNumberHeader::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_digits = -1;
    QHeaderView::changeEvent(event);
}
