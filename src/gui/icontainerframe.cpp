/*
 * Sets up a table with a fixed number of rows and columns. Both headers are hidden, one cell can
 * be selected at a time, cells cannot be edited, and the last column stretches to fill the width.
 */
#include "icontainerframe.h"

#include <QHeaderView>

IContainerFrame::IContainerFrame(int rows, int columns, QWidget *parent) : QTableWidget(parent)
{
    setMouseTracking(true);
    setRowCount(rows);
    setColumnCount(columns);
    horizontalHeader()->setStretchLastSection(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->hide();
    horizontalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

IContainerFrame::~IContainerFrame() = default;
