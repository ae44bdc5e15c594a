#pragma once

#include <QDir>
#include <QTemporaryDir>

// Home, configuration folder and working directory of a widget test, all in
// one temporary folder. Made before the QApplication, so that Qt picks the
// folders up when it first asks for them.
class ShellSandbox
{
public:
    ShellSandbox()
    {
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("home"));
        root.mkpath(QStringLiteral("config"));
        root.mkpath(QStringLiteral("work"));
        qputenv("HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toLocal8Bit());
        QDir::setCurrent(root.filePath(QStringLiteral("work")));
    }

    QString Home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString Config() const { return m_dir.filePath(QStringLiteral("config")); }
    QString Work() const { return m_dir.filePath(QStringLiteral("work")); }

private:
    QTemporaryDir m_dir;
};
