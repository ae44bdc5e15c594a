#pragma once

#include <QDialog>

// An empty dialog that the program offers and no road creates.
class PreHandleSrcDlg : public QDialog
{
    Q_OBJECT

public:
    explicit PreHandleSrcDlg(QWidget *parent);
    ~PreHandleSrcDlg() override;
};
