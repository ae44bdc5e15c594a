/*
 * Builds a password prompt and compares the typed text with the container password passed in. A
 * match sets the verified flag and accepts the dialog. A mismatch shows a warning, clears the
 * field and keeps the dialog open for another try. Cancel closes the dialog unaccepted and the
 * flag stays false.
 */
#include "verifydlg.h"

#include "jobowner.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

Verifydlg::Verifydlg(const QString &password, JobOwner *owner, QWidget *parent)
    : QDialog(parent), m_owner(owner), m_expected(password)
{
    m_passwdLabel = new QLabel(QStringLiteral("输入密码:"));
    m_passwdEdit = new QLineEdit;
    m_passwdEdit->setEchoMode(QLineEdit::Password);
    m_passwdEdit->setFixedWidth(200);

    m_inputLayout = new QHBoxLayout;
    m_inputLayout->addWidget(m_passwdLabel);
    m_inputLayout->addWidget(m_passwdEdit);

    m_okBtn = new QPushButton(QStringLiteral("确定"));
    m_cancelBtn = new QPushButton(QStringLiteral("取消"));
    m_okBtn->setFixedWidth(80);
    m_cancelBtn->setFixedWidth(80);
    m_btnLayout = new QHBoxLayout;
    m_btnLayout->addWidget(m_okBtn);
    m_btnLayout->addWidget(m_cancelBtn);
    m_btnLayout->setStretch(1, 1);

    m_groupBox = new QGroupBox(this);
    m_groupBox->setLayout(m_inputLayout);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->addWidget(m_groupBox);
    mainLayout->addLayout(m_btnLayout);

    // A null owner leaves the title empty.
    setWindowTitle(m_owner ? m_owner->GetLoginUser() : QString());

    connect(m_okBtn, &QPushButton::clicked, this, &Verifydlg::VerifyPasswd);
    // Closing a modal dialog rejects it, so exec() returns and IsVerified stays false.
    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::close);
}

Verifydlg::~Verifydlg() = default;

void Verifydlg::VerifyPasswd()
{
    // The comparison is exact: case and spaces count.
    m_bVerified = m_passwdEdit->text() == m_expected;
    if (m_bVerified) {
        accept();
        return;
    }
    QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("密码错误"), QMessageBox::Ok,
                         QMessageBox::NoButton);
    m_passwdEdit->clear();
    m_passwdEdit->setFocus();
}
