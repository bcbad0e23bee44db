// CPropertiesDlg: the Options sheet, a dialog holding a tab per page with OK, Cancel and
// Apply. Pages are plain widgets that components own (a plug-in's too); the sheet never
// deletes one. It tells a page what happens to it through meta-object calls, each made
// only when the page's class declares it (Q_INVOKABLE or a slot):
//   initPage()         the first time the page is shown in each showing of the sheet
//   leavePage() -> bool  the page is being left or the sheet closes with OK or Apply;
//                      false keeps the page (its values did not validate)
//   applyPage()        OK or Apply, after every initialised page agreed to leave
//   pageModified()     a signal: the user changed something on the page
// Apply is enabled when every page reports its changes (declares pageModified): off at
// each showing and after Apply, on at the first change. A page that cannot report
// changes keeps Apply enabled. Tab titles are the pages' window titles.
#pragma once

#include <vector>

#include <QDialog>

class QPushButton;
class QTabWidget;

class CPropertiesDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPropertiesDlg(const QString& caption, QWidget* parent = nullptr);
    // Takes every page out first: the sheet's destruction never deletes one.
    ~CPropertiesDlg() override;

    void AddPage(QWidget* page);
    void RemovePage(QWidget* page);
    int GetPageCount() const;
    QWidget* GetPage(int index) const;

    QTabWidget* Tabs() const { return m_tabs; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPushButton* ApplyButton() const { return m_apply; }

    // OK: every initialised page is left and applied, then the sheet closes.
    void accept() override;

protected:
    // Each showing starts afresh: the current page is initialised again.
    void showEvent(QShowEvent* event) override;

private:
    void OnCurrentChanged(int index);
    // Asks the initialised pages to leave (the current one first); true when all agree.
    bool LeaveAll();
    void ApplyAll();
    void InitIfNeeded(QWidget* page);
    // True when every page declares pageModified().
    bool TracksChanges() const;
    Q_SLOT void OnPageModified();
    void Forget(QObject* page);

    QTabWidget* m_tabs;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_apply;
    std::vector<QWidget*> m_initialised;
    int m_current = -1;
    bool m_switching = false;
};
