#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;

// Lets the logged-in user change the password and add backup directories.
class SetUserInfoDlg : public QDialog
{
    Q_OBJECT

public:
    SetUserInfoDlg(const QString &userName, QWidget *parent);
    ~SetUserInfoDlg() override;

    // The new password when it was changed, otherwise empty: the dialog never
    // learns the current one, the database keeps only its hash.
    QString GetPasswd() const { return m_newPasswd; }
    QString GetDbDir() const { return m_dbDir; }
    bool IsUpdated() const { return m_bUpdated; }

public slots:
    void ReSetPasswd();
    void AddBFDir();
    void UpdateUserInfo();
    void SelectDir();

private:
    QCheckBox *m_passwdCheck = nullptr;
    QCheckBox *m_dirCheck = nullptr;
    QLineEdit *m_newPasswdEdit = nullptr;
    QLineEdit *m_confirmEdit = nullptr;
    QComboBox *m_dirCombo = nullptr;
    QPushButton *m_updateBtn = nullptr;
    QPushButton *m_selectDirBtn = nullptr;
    QString m_dbDir;
    QString m_newPasswd; // the accepted new password
    QGridLayout *m_layout = nullptr;
    QString m_user;
    bool m_bChangePasswd = false;
    bool m_bUpdated = false;
};
