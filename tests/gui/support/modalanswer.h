#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

// Answers modal windows that a widget opens while a test drives it: a timer
// polls QApplication::activeModalWidget() and hands the first match over.
namespace ModalAnswer {

// What a message box showed before it was answered.
struct Box
{
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Calls `handler` with the next active modal widget of type T.
template <typename T> void Next(std::function<void(T *)> handler);

// Records the next message box into `box` and presses its Ok button.
void NextBox(Box *box);

// What a directory dialog showed before it was answered.
struct DirDialog
{
    bool seen = false;
    QString caption;
    QString startDir;
    bool dirsOnly = false;
};

// Answers the next file dialog with `path`, or cancels it when `path` is
// empty. `beforeAccept` runs after the choice is made and before the dialog
// hands it over (to change the disk under the caller).
void NextDirectory(const QString &path, DirDialog *seen = nullptr,
                   const std::function<void()> &beforeAccept = {});

// Stops every answer still waiting for its window.
void StopAll();

// Low-level form: `match` decides, `handler` answers.
void Poll(const std::function<bool(QWidget *)> &match,
          const std::function<void(QWidget *)> &handler, int triesLeft = 1000);

template <typename T> void Next(std::function<void(T *)> handler)
{
    Poll([](QWidget *w) { return qobject_cast<T *>(w) != nullptr; },
         [handler](QWidget *w) { handler(qobject_cast<T *>(w)); });
}

} // namespace ModalAnswer
