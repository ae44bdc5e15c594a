#pragma once

#include <QDialog>
#include <QString>

class QGridLayout;
class QLabel;
class QLineEdit;

// Asks for the base name of the container about to be written.
class SetEnFileNameDlg : public QDialog
{
    Q_OBJECT

public:
    SetEnFileNameDlg(const QString &name, QWidget *parent);
    ~SetEnFileNameDlg() override;

    QString GetFileName() const { return m_fileName; }
    bool IsAccepted() const { return m_bAccepted; }

public slots:
    void HandleInput();

private:
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QGridLayout *m_layout = nullptr;
    QString m_fileName;
    bool m_bAccepted = false;
};
