#pragma once

#include "jobowner.h"

#include <QObject>

// A job owner that only offers a fixed user name and password, for the
// dialogs that read the logged-in user from their owner. No job runs on it.
class FixedLoginOwner : public JobOwner
{
public:
    FixedLoginOwner(const QString &user, const QString &passwd) : m_user(user), m_passwd(passwd) {}

    QString GetCurDir() const override { return QString(); }
    QString GetBackupDir() const override { return QString(); }
    QString GetEnFileName() const override { return QString(); }
    int GetCryptMode() const override { return 1; }
    QString GetLoginUser() const override { return m_user; }
    QString GetLoginPasswd() const override { return m_passwd; }
    QStringList &FileList() override { return m_files; }
    quint64 &TotalSize() override { return m_size; }
    QObject *OwnerObject() override { return &m_object; }
    void ConnectJobReports(EncryptThread *, bool) override {}

private:
    QString m_user;
    QString m_passwd;
    QStringList m_files;
    quint64 m_size = 0;
    QObject m_object;
};
