#pragma once

#include <QTableWidget>

// A table frame with a given number of rows and columns, both headers hidden,
// single selection and no editing.
class IContainerFrame : public QTableWidget
{
    Q_OBJECT

public:
    IContainerFrame(int rows, int columns, QWidget *parent);
    ~IContainerFrame() override;
};
