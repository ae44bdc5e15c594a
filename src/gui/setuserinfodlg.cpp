/*
 * Edits an existing user: a new password, more backup directories, or both. The constructor reads
 * the user's stored directory text from the database at userDbPath. Each checkbox enables its own
 * fields, and Update stays enabled while either box is checked. Picked directories are appended to
 * that text at once and created on disk if missing. Update writes either the password and
 * directories or the directories alone, then accepts; m_bUpdated marks that a write was made.
 */
#include "setuserinfodlg.h"

#include "platforminfo.h"
#include "userdb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringEncoder>

extern QString userDbPath; // set up by the main working widget

namespace {

// The password is written into every container in GBK, in a field of fixed
// size; one that does not fit there whole is refused.
bool FitsGbk(const QString &text, qsizetype maxBytes)
{
    // If there is no GBK codec, or the text has a character GBK cannot hold, the text is refused
    // whatever its length.
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.encode(text);
    return encoder.isValid() && !encoder.hasError() && bytes.size() <= maxBytes;
}

// Example: 99 Chinese characters take 198 bytes and pass; 100 take 200 bytes and are refused.
constexpr qsizetype MaxPasswdBytes = 199;

} // namespace

SetUserInfoDlg::SetUserInfoDlg(const QString &userName, QWidget *parent)
    : QDialog(parent), m_user(userName)
{
    setWindowTitle(QStringLiteral("用户信息修改_") + userName);

    {
        // The stored value is only the hash of the password; it stays in the
        // database untouched unless a new password is set.
        QString storedHash;
        // The database object lives only inside this block. storedHash is filled by the call and
        // then discarded.
        UserDb db(userDbPath);
        m_dbDir = db.GetUserDirs(m_user, storedHash);
    }

    m_passwdCheck = new QCheckBox(QStringLiteral("修改密码"));
    m_dirCheck = new QCheckBox(QStringLiteral("增加备份目录"));
    connect(m_passwdCheck, &QCheckBox::clicked, this, &SetUserInfoDlg::ReSetPasswd);
    connect(m_dirCheck, &QCheckBox::clicked, this, &SetUserInfoDlg::AddBFDir);

    m_newPasswdEdit = new QLineEdit;
    m_newPasswdEdit->setEchoMode(QLineEdit::Password);
    // The password fields and both buttons start disabled; only the checkboxes can enable them.
    m_newPasswdEdit->setEnabled(false);
    m_confirmEdit = new QLineEdit;
    m_confirmEdit->setEchoMode(QLineEdit::Password);
    m_confirmEdit->setEnabled(false);
    auto *newPasswdLabel = new QLabel(QStringLiteral(" 新 密 码"));
    auto *confirmLabel = new QLabel(QStringLiteral("确认密码"));

    m_updateBtn = new QPushButton(QStringLiteral("更新"));
    m_selectDirBtn = new QPushButton(QStringLiteral("目录选择"));
    m_updateBtn->setEnabled(false);
    m_selectDirBtn->setEnabled(false);
    connect(m_updateBtn, &QPushButton::clicked, this, &SetUserInfoDlg::UpdateUserInfo);
    connect(m_selectDirBtn, &QPushButton::clicked, this, &SetUserInfoDlg::SelectDir);

    auto *dirLabel = new QLabel(QStringLiteral("备份目录"));
    m_dirCombo = new QComboBox;
    // UserDb::SplitDirList splits the stored text back into directories. A user with none gets an
    // empty combo box with no current item.
    m_dirCombo->addItems(UserDb::SplitDirList(m_dbDir));
    if (m_dirCombo->count() > 0)
        m_dirCombo->setCurrentIndex(0);

    m_layout = new QGridLayout;
    m_layout->addWidget(m_passwdCheck, 0, 0, 1, 1);
    m_layout->addWidget(m_dirCheck, 0, 1, 1, 1);
    m_layout->addWidget(newPasswdLabel, 1, 0, 1, 1);
    m_layout->addWidget(m_newPasswdEdit, 1, 1, 1, 3);
    m_layout->addWidget(confirmLabel, 2, 0, 1, 1);
    m_layout->addWidget(m_confirmEdit, 2, 1, 1, 3);
    m_layout->addWidget(dirLabel, 3, 0, 1, 1);
    m_layout->addWidget(m_dirCombo, 3, 1, 1, 2);
    m_layout->addWidget(m_selectDirBtn, 3, 3, 1, 1);
    m_layout->addWidget(m_updateBtn, 4, 3, 1, 1);
    setLayout(m_layout);
}

SetUserInfoDlg::~SetUserInfoDlg() = default;

void SetUserInfoDlg::ReSetPasswd()
{
    if (m_passwdCheck->isChecked()) {
        m_confirmEdit->setEnabled(true);
        m_newPasswdEdit->setEnabled(true);
        m_updateBtn->setEnabled(true);
        // At update time, m_bChangePasswd decides whether the password fields are read and checked
        // at all.
        m_bChangePasswd = true;
    } else {
        m_newPasswdEdit->setEnabled(false);
        m_confirmEdit->setEnabled(false);
        // Unchecking one box leaves Update enabled while the other box is still checked.
        m_updateBtn->setEnabled(m_dirCheck->isChecked());
        m_bChangePasswd = false;
    }
}

void SetUserInfoDlg::AddBFDir()
{
    if (m_dirCheck->isChecked()) {
        m_selectDirBtn->setEnabled(true);
        m_updateBtn->setEnabled(true);
    } else {
        m_selectDirBtn->setEnabled(false);
        // Same rule as for the password box: Update stays enabled while the password box is
        // checked.
        m_updateBtn->setEnabled(m_passwdCheck->isChecked());
    }
}

void SetUserInfoDlg::SelectDir()
{
    const QString dir =
        QFileDialog::getExistingDirectory(this, QStringLiteral("选择或新建备份目录"),
                                          Platform::DialogStartDir(), QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return;
    // A drive or file-system root is refused as a backup directory.
    if (QDir(dir).isRoot()) {
        QMessageBox::information(this, QStringLiteral("提示"),
                                 QStringLiteral("根目录不能用作备份目录，建议新建目录"),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    m_dirCombo->addItem(dir);
    // The directory joins m_dbDir at once; the database changes only when Update is pressed.
    // Example: stored A plus separator, then picking B gives A, separator, B, separator. Picking a
    // directory already listed adds it again.
    m_dbDir += dir;
    // The directory is created on disk now, even if Update is never pressed. mkdir creates one
    // level only.
    if (!QDir(dir).exists())
        QDir().mkdir(dir);
    m_dbDir += UserDb::DirSeparator;
    m_dirCombo->setCurrentIndex(m_dirCombo->count() - 1);
}

void SetUserInfoDlg::UpdateUserInfo()
{
    // When the password is not being changed, the password fields are never read, even if they
    // hold text.
    if (m_bChangePasswd) {
        const QString passwd = m_newPasswdEdit->text();
        // length counts UTF-16 units, so the GBK byte limit is checked separately below.
        if (passwd.length() < 6) {
            QMessageBox::warning(this, QStringLiteral("警告"),
                                 QStringLiteral("密码不能 为空，且位数不能小于6"), QMessageBox::Ok,
                                 QMessageBox::NoButton);
            m_newPasswdEdit->clear();
            m_newPasswdEdit->setFocus();
            return;
        }
        if (!FitsGbk(passwd, MaxPasswdBytes)) {
            QMessageBox::warning(this, QStringLiteral("警告"),
                                 QStringLiteral("密码不能超过199个字节（一个汉字占2个字节），"
                                                "且不能含有无法保存的字符"),
                                 QMessageBox::Ok, QMessageBox::NoButton);
            m_newPasswdEdit->clear();
            m_newPasswdEdit->setFocus();
            return;
        }
        if (m_confirmEdit->text() != passwd) {
            QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("密码与确认密码不符"),
                                 QMessageBox::Ok, QMessageBox::NoButton);
            m_confirmEdit->clear();
            m_confirmEdit->setFocus();
            return;
        }
        m_newPasswd = passwd;
    }
    // m_bUpdated is set only after every check has passed, before the database is opened.
    m_bUpdated = true;

    UserDb db(userDbPath);
    // Only the password branch passes a new password. Otherwise UpdateUserDirs writes just the
    // directory text, and the stored password is kept.
    if (m_bChangePasswd)
        db.UpdateUser(m_user, m_newPasswd, m_dbDir);
    else
        db.UpdateUserDirs(m_user, m_dbDir);
    accept();
}
