// CAboutDlg: the about box, modal, with the program's name and version, its authors, its
// licence, where its manual is installed, and an OK button.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
