#pragma once

#include <QDialog>
#include <QString>

class JobOwner;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the password of a container before it is restored. The typed text
// is checked against the password stored in that container, so restoring
// never touches the password of the logged-in user.
class Verifydlg : public QDialog
{
    Q_OBJECT

public:
    // password: the one stored in the container; owner: gives the window
    // title (the logged-in user); parent: the Qt parent.
    Verifydlg(const QString &password, JobOwner *owner, QWidget *parent);
    ~Verifydlg() override;

    bool IsVerified() const { return m_bVerified; }

public slots:
    void VerifyPasswd();

private:
    JobOwner *m_owner = nullptr;
    QGroupBox *m_groupBox = nullptr;
    QLabel *m_passwdLabel = nullptr;
    QLineEdit *m_passwdEdit = nullptr;
    QPushButton *m_okBtn = nullptr;
    QPushButton *m_cancelBtn = nullptr;
    QHBoxLayout *m_inputLayout = nullptr;
    QHBoxLayout *m_btnLayout = nullptr;
    QString m_expected;
    bool m_bVerified = false;
};
