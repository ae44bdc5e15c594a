/*
 * Asks for one file name, prefilled with the given name, and accepts it only if it names a single
 * entry in the backup directory. Pressing OK checks the text. A bad name shows a warning and keeps
 * the dialog open. A good name is stored and flagged as accepted, and the dialog closes.
 */
#include "setenfilenamedlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The name becomes a file in the backup directory, so it must name exactly
// one entry there and nothing above or below it.
bool IsUsableName(const QString &name)
{
    // Example: "a.txt" and "..x" pass, while "", ".", "..", "a/b" and "a\b" fail.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

SetEnFileNameDlg::SetEnFileNameDlg(const QString &name, QWidget *parent)
    : QDialog(parent), m_fileName(name)
{
    setWindowTitle(QStringLiteral("设置加密备份文件名称"));

    m_nameLabel = new QLabel(QStringLiteral("文件名称"));
    m_nameEdit = new QLineEdit;
    m_nameEdit->setText(m_fileName);

    auto *okBtn = new QPushButton(QStringLiteral("确定"));
    connect(okBtn, &QPushButton::clicked, this, &SetEnFileNameDlg::HandleInput);

    m_layout = new QGridLayout;
    m_layout->addWidget(m_nameLabel, 0, 0, 1, 1);
    m_layout->addWidget(m_nameEdit, 0, 1, 1, 2);
    m_layout->addWidget(okBtn, 0, 3, 1, 1);
    setLayout(m_layout);
}

SetEnFileNameDlg::~SetEnFileNameDlg() = default;

void SetEnFileNameDlg::HandleInput()
{
    const QString text = m_nameEdit->text();
    if (!IsUsableName(text)) {
        QMessageBox::warning(this, QStringLiteral("警告"),
                             QStringLiteral("文件名称不能为空，不能是“.”或“..”，"
                                            "也不能含有“/”或“\\”"),
                             QMessageBox::Ok, QMessageBox::NoButton);
        // The entered text is kept, so the user can correct it in place.
        m_nameEdit->setFocus();
        return;
    }
    // If the dialog is closed any other way, m_bAccepted stays false and GetFileName returns the
    // name passed in.
    m_bAccepted = true;
    m_fileName = text;
    accept();
}
