#include "rownumberheader.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionHeader>

RowNumberHeader::RowNumberHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
{
    // As the vertical header that QTableView makes for itself.
    setSectionsClickable(true);
    setHighlightSections(true);
}

RowNumberHeader::~RowNumberHeader() = default;

QSize RowNumberHeader::sizeHint() const
{
    // The labels are the row numbers. Measuring the labels that exist would
    // size the header by its first row count (none at all for an empty
    // table) until the count gains a digit; the widest number of that many
    // digits holds every label the count can reach.
    const int digits = qMax(1, int(QString::number(count()).size()));
    if (digits != m_digits || !m_hint.isValid()) {
        ensurePolished();
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        QFont font = this->font();
        font.setBold(true); // as Qt measures a section
        opt.fontMetrics = QFontMetrics(font);
        QChar widest = QLatin1Char('0');
        for (char c = '1'; c <= '9'; ++c) {
            if (opt.fontMetrics.horizontalAdvance(QLatin1Char(c)) >
                opt.fontMetrics.horizontalAdvance(widest))
                widest = QLatin1Char(c);
        }
        opt.text = QString(digits, widest);
        m_hint = style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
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
