// CSelectModelDlg: "Select Model", the list of model folders (those holding a
// "model.cfg") with "Ok", "Set as Default", "Exit" and "Show this window at startup".
#pragma once

#include <string>

#include <QDialog>

class QCheckBox;
class QListWidget;

class CSelectModelDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSelectModelDlg(QWidget* parent = nullptr);

    // Filled before the dialog runs.
    std::string models_folder;
    std::string default_name;
    int show_at_startup = 1;
    // Read after it ended with OK.
    std::string chosen_name;

    QListWidget* List() const { return m_list; }
    QCheckBox* ShowAtStartup() const { return m_show; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Lists the model folders and selects the first that begins with the default name.
    void Fill();

    QListWidget* m_list;
    QCheckBox* m_show;
};

// CReleaseInfoDlg: the release notes, "Show this window again", "Go for it" and "It's
// not for me".
class CReleaseInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CReleaseInfoDlg(QWidget* parent = nullptr);
    // The program's release notes.
    static QString ReleaseText();
    int show_again = 1;
};
