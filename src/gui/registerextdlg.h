/*
 * Declares the new-user dialog; after running it, the caller asks IsSaved whether a user was
 * stored. The two slots are connected to the directory and save buttons. m_dirList keeps the
 * picked directories in the order they were added.
 */
#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

// Creates a new user: name, password and at least one backup directory.
class RegisterExtDlg : public QDialog
{
    Q_OBJECT

public:
    explicit RegisterExtDlg(QWidget *parent);
    ~RegisterExtDlg() override;

    bool IsSaved() const { return m_bSaved; }

public slots:
    void SetUserInfo();
    void SelectBackupDir();

private:
    void CreateUserWidget();
    void ShowHint(const QString &text);

    QWidget *m_userWidget = nullptr;
    QPushButton *m_saveBtn = nullptr;
    QPushButton *m_selectDirBtn = nullptr;
    QLineEdit *m_userEdit = nullptr;
    QLineEdit *m_confirmEdit = nullptr;
    QLineEdit *m_passwdEdit = nullptr;
    QComboBox *m_dirCombo = nullptr;
    QStringList m_dirList;
    bool m_bSaved = false;
};
