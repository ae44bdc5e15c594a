/*
 * Caches the header's size hint in m_hint and clears it on any change that alters the titles'
 * measured size: the model's horizontal header data, inserted or removed columns, a reset, a
 * layout change, or a font or style change of the header itself. setModel keeps the model
 * connections, so setting a new model drops the old ones.
 */
#include "columnheader.h"

#include <QEvent>

ColumnHeader::ColumnHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    // As the horizontal header that QTableView makes for itself.
    setSectionsClickable(true);
    setHighlightSections(true);
}

ColumnHeader::~ColumnHeader() = default;

QSize ColumnHeader::sizeHint() const
{
    // An invalid QSize marks the cache empty. Forget sets that state, and the next call measures
    // once with QHeaderView.
    if (!m_hint.isValid())
        m_hint = QHeaderView::sizeHint();
    return m_hint;
}

void ColumnHeader::setModel(QAbstractItemModel *model)
{
    // The old model's links go before the new model is set, so its signals no longer clear the
    // cache.
    for (const QMetaObject::Connection &link : std::as_const(m_modelLinks))
        disconnect(link);
    m_modelLinks.clear();
    Forget();
    QHeaderView::setModel(model);
    if (model == nullptr)
        return;
    m_modelLinks << connect(model, &QAbstractItemModel::headerDataChanged, this,
                            [this](Qt::Orientation orientation) {
                                // Vertical header changes, such as row labels, leave the
                                // horizontal hint as it is.
                                if (orientation == Qt::Horizontal)
                                    Forget();
                            });
    m_modelLinks << connect(model, &QAbstractItemModel::columnsInserted, this,
                            &ColumnHeader::Forget);
    m_modelLinks << connect(model, &QAbstractItemModel::columnsRemoved, this,
                            &ColumnHeader::Forget);
    m_modelLinks << connect(model, &QAbstractItemModel::modelReset, this, &ColumnHeader::Forget);
    m_modelLinks << connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnHeader::Forget);
}

void ColumnHeader::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        Forget();
    QHeaderView::changeEvent(event);
}
