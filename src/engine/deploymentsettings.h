#pragma once

#include "cipherkeys.h"

#include <QString>

// The settings of a deployment: the two cipher keys and the status text of
// the main window, read from an INI file:
//
//   [cipher]
//   dataKey=56726c2e44617461            ; 8 bytes, hexadecimal, no zero byte
//   fieldKey=56726c2e4669656c644b6579   ; 12 bytes, hexadecimal, no zero byte
//   [window]
//   statusText=
//
// A missing file or a missing entry leaves its default; a broken key is a
// fatal error, never replaced by the default.
class DeploymentSettings : public CipherKeys
{
public:
    DeploymentSettings(); // the defaults

    // False when the file exists but cannot be read, or a key is broken;
    // errorString() then names the file or the setting. The settings keep
    // their defaults on failure.
    bool Load(const QString &path);
    QString errorString() const;

    QByteArray dataKey() const override;
    QByteArray fieldKey() const override;
    QString statusText() const;

    // $TOLVA_DEPLOYMENT when set, else deployment.ini beside the executable.
    static QString DefaultPath();

private:
    QByteArray m_dataKey;
    QByteArray m_fieldKey;
    QString m_statusText;
    QString m_errorString;
};
