#include "prehandledialog.h"

#include "ui_prehandledialog.h"

PreHandleDialog::PreHandleDialog(QString title, QWidget *parent)
    : QDialog(parent, Qt::WindowFlags()), ui(new Ui::PreHandleDialog)
{
    ui->setupUi(this);
    // The pass sends a path and a number for every file. Labels of fixed
    // size change no geometry with a new text, so no layout request is
    // posted to the dialog each time; Qt searches its whole queue of
    // pending events for each such request.
    ui->m_filenameLabel->setFixedSize(ui->m_filenameLabel->size());
    ui->m_filenumber->setFixedSize(ui->m_filenumber->size());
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
