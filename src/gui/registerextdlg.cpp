/*
 * Builds and runs the new-user form: a name, the password twice, and backup directories picked
 * with a folder dialog. Saving checks the input in a fixed order, then opens the user database at
 * the shared userDbPath. It stores the user with the picked directories joined by
 * UserDb::DirSeparator, creating any that do not exist yet. On success m_bSaved is set and the
 * dialog accepts. Each refusal shows a warning and leaves the dialog open for correction.
 */
#include "registerextdlg.h"

#include "platforminfo.h"
#include "userdb.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringEncoder>
#include <QVBoxLayout>

extern QString userDbPath; // set up by the main working widget

namespace {

// Name and password are written into every container in GBK, in fields of
// fixed size; a text that does not fit there whole is refused.
bool FitsGbk(const QString &text, qsizetype maxBytes)
{
    // If the platform has no GBK codec, the encoder is invalid and every text is refused. A
    // character that GBK cannot hold sets the error flag, so such text is refused as well.
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.encode(text);
    return encoder.isValid() && !encoder.hasError() && bytes.size() <= maxBytes;
}

// In GBK each Chinese character takes 2 bytes. Example: a name of 19 Chinese characters is 38
// bytes and passes; 20 characters are 40 bytes and are refused.
constexpr qsizetype MaxUserNameBytes = 39;
constexpr qsizetype MaxPasswdBytes = 199;

} // namespace

RegisterExtDlg::RegisterExtDlg(QWidget *parent) : QDialog(parent)
{
    auto *outerLayout = new QVBoxLayout;
    CreateUserWidget();
    setWindowTitle(QStringLiteral("用户设置"));
    outerLayout->addWidget(m_userWidget);
    // SetFixedSize holds the dialog at its layout's size hint, so the user cannot resize it.
    outerLayout->setSizeConstraint(QLayout::SetFixedSize);
    outerLayout->setSpacing(10);
    setLayout(outerLayout);
}

RegisterExtDlg::~RegisterExtDlg() = default;

void RegisterExtDlg::CreateUserWidget()
{
    m_userWidget = new QWidget;

    auto *userLabel = new QLabel(QStringLiteral("用 户 名"));
    m_userEdit = new QLineEdit;
    auto *passwdLabel = new QLabel(QStringLiteral("设置密码"));
    m_passwdEdit = new QLineEdit;
    m_passwdEdit->setEchoMode(QLineEdit::Password);
    auto *confirmLabel = new QLabel(QStringLiteral("确认密码"));
    m_confirmEdit = new QLineEdit;
    m_confirmEdit->setEchoMode(QLineEdit::Password);
    auto *dirLabel = new QLabel(QStringLiteral("备份目录"));
    m_dirCombo = new QComboBox;
    m_dirCombo->setToolTip(QStringLiteral("备份目录设置，点击【目录选择】按钮添加"));
    m_selectDirBtn = new QPushButton(QStringLiteral("目录选择"));
    m_dirCombo->setFixedWidth(80);
    connect(m_selectDirBtn, &QPushButton::clicked, this, &RegisterExtDlg::SelectBackupDir);

    m_saveBtn = new QPushButton(QStringLiteral("保存"));
    connect(m_saveBtn, &QPushButton::clicked, this, &RegisterExtDlg::SetUserInfo);

    auto *grid = new QGridLayout;
    grid->addWidget(userLabel, 0, 0, 1, 1);
    grid->addWidget(m_userEdit, 0, 1, 1, 2);
    grid->addWidget(passwdLabel, 1, 0, 1, 1);
    grid->addWidget(m_passwdEdit, 1, 1, 1, 2);
    grid->addWidget(confirmLabel, 2, 0, 1, 1);
    grid->addWidget(m_confirmEdit, 2, 1, 1, 2);
    grid->addWidget(dirLabel, 3, 0, 1, 1);
    grid->addWidget(m_dirCombo, 3, 1, 1, 1);
    grid->addWidget(m_selectDirBtn, 3, 2, 1, 1);
    grid->addWidget(m_saveBtn, 4, 2, 1, 1);
    m_userWidget->setLayout(grid);
}

void RegisterExtDlg::ShowHint(const QString &text)
{
    QMessageBox::warning(this, QStringLiteral("提示"), text, QMessageBox::Ok,
                         QMessageBox::NoButton);
}

void RegisterExtDlg::SelectBackupDir()
{
    const QString dir =
        QFileDialog::getExistingDirectory(this, QStringLiteral("选择或新建备份目录"),
                                          Platform::DialogStartDir(), QFileDialog::ShowDirsOnly);
    // An empty result means the folder dialog was cancelled.
    if (dir.isEmpty())
        return;
    // A drive or file-system root is refused as a backup directory.
    if (QDir(dir).isRoot()) {
        QMessageBox::information(this, QStringLiteral("提示"),
                                 QStringLiteral("根目录不能用作备份目录，建议新建目录"),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    // The new entry becomes the current item. Picking the same directory again lists it twice and
    // stores it twice.
    m_dirCombo->addItem(dir);
    m_dirCombo->setCurrentIndex(m_dirCombo->count() - 1);
    m_dirList.append(dir);
}

void RegisterExtDlg::SetUserInfo()
{
    const QString name = m_userEdit->text();
    const QString passwd = m_passwdEdit->text();

    // length counts UTF-16 units, so six Chinese characters pass this check. Only the byte limits
    // below account for their size in GBK.
    if (name.isEmpty() || passwd.length() < 6) {
        ShowHint(QStringLiteral("用户名、密码不能为空，密码用于文件加密用，不能少于6位"));
        return;
    }
    if (!FitsGbk(name, MaxUserNameBytes)) {
        ShowHint(QStringLiteral("用户名不能超过39个字节（一个汉字占2个字节），"
                                "且不能含有无法保存的字符"));
        return;
    }
    if (!FitsGbk(passwd, MaxPasswdBytes)) {
        ShowHint(QStringLiteral("密码不能超过199个字节（一个汉字占2个字节），"
                                "且不能含有无法保存的字符"));
        return;
    }
    if (passwd != m_confirmEdit->text()) {
        ShowHint(QStringLiteral("密码和确认密码不一致，请检查...."));
        // Only the confirmation field is cleared, so the user retypes just that field.
        m_confirmEdit->clear();
        m_confirmEdit->setFocus();
        return;
    }

    UserDb db(userDbPath);
    // The table is created before the lookup, so the very first user has a table to check against.
    // The name check comes before the directory check, so a taken name is reported even when no
    // directory is set.
    db.CreateUserTable();
    if (db.UserExists(name)) {
        ShowHint(QStringLiteral("该用户已存在...."));
        return;
    }
    if (m_dirList.isEmpty()) {
        ShowHint(QStringLiteral("未设置备份目录...."));
        return;
    }

    QString dbDir;
    // Each directory is created if it is missing; mkdir creates one level only. The separator
    // follows every entry, so directories A and B are stored as A, separator, B, separator.
    for (const QString &dir : std::as_const(m_dirList)) {
        if (!QDir(dir).exists())
            QDir().mkdir(dir);
        dbDir += dir + UserDb::DirSeparator;
    }
    db.InsertUser(name, passwd, dbDir);

    // After exec returns, m_bSaved lets the caller tell a stored user from a dialog that was
    // simply closed.
    m_bSaved = true;
    accept();
}
