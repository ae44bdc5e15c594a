#include "prehandledialog.h"

#include "ui_prehandledialog.h"

PreHandleDialog::PreHandleDialog(QString title, QWidget *parent)
    : QDialog(parent, Qt::WindowFlags()), ui(new Ui::PreHandleDialog)
{
    ui->setupUi(this);
    setWindowTitle(title);
}

PreHandleDialog::~PreHandleDialog() = default;

QPushButton *PreHandleDialog::GetCancelButton() const
{
    return ui->m_cancle;
}

void PreHandleDialog::setValue(int ncount)
{
    ui->m_filenumber->setText(QString::asprintf("%s: %d", "Files Number--", ncount));
}

void PreHandleDialog::setLabelText(QString szFileName)
{
    ui->m_filenameLabel->setText(szFileName);
}
