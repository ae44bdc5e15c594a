#pragma once

#include <QDialog>

#include <memory>

class QPushButton;

namespace Ui {
class PreHandleDialog;
}

// The small dialog of the data tidy-up pass: the path being examined and the
// running number of files taken.
class PreHandleDialog : public QDialog
{
    Q_OBJECT

public:
    PreHandleDialog(QString title, QWidget *parent);
    ~PreHandleDialog() override;

    // The road connects its clicked() to the pass's stop request; the button
    // does not close the dialog by itself.
    QPushButton *GetCancelButton() const;

public slots:
    void setValue(int ncount);
    void setLabelText(QString szFileName);

private:
    std::unique_ptr<Ui::PreHandleDialog> ui;
};
