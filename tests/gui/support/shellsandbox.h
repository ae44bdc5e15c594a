#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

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

// Answers the next modal message box with the given button and keeps what it
// showed. Start it before the call that opens the box.
class BoxAnswer
{
public:
    explicit BoxAnswer(QMessageBox::StandardButton button = QMessageBox::Ok) : m_button(button) {}

    void Start()
    {
        QTimer::singleShot(0, &m_context, [this] { Poll(); });
    }

    bool Seen() const { return m_seen; }
    QString Title() const { return m_title; }
    QString Text() const { return m_text; }
    QMessageBox::Icon Icon() const { return m_icon; }

private:
    void Poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr) {
            QTimer::singleShot(10, &m_context, [this] { Poll(); });
            return;
        }
        m_seen = true;
        m_title = box->windowTitle();
        m_text = box->text();
        m_icon = box->icon();
        if (QAbstractButton *button = box->button(m_button))
            button->click();
        else
            box->reject();
    }

    QObject m_context; // stops the polling when the answer goes
    QMessageBox::StandardButton m_button;
    bool m_seen = false;
    QString m_title;
    QString m_text;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
};
