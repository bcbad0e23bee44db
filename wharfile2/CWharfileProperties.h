// CWharfileProperties: the "Wharfile" Options page (dialog 164), the mounts of the host
// filing system. It keeps its own device list, loaded from the component's "mount%d"
// keys when the page starts and written back to them when the page is left or the
// sheet applies; the keys take effect the next time the component initialises.
//
// Controls (object names are the dialog's control ids): 1084 the mount list (columns
// "Mount", "Path", "Boot", "Show /ext", "Notypes"), check boxes 1169 "Bootable", 1000
// "No Types", 1012 "Show dos extensions", 1168 "Read Only" and 1170 "Hidden" (both
// hidden and disabled), 1087 the path edit with 1088 "..." (the folder browser), 1089
// the mount name edit, 1085 "Add", 1086 "Remove".
//
// Sheet contract: initPage() fills the list; leavePage() saves when the page was
// modified (Add, Remove, clicking "Bootable") and returns true.
#pragma once

#include <QWidget>

#include "wharfile2/Wharfile.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CWharfileProperties : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 164;

    Q_INVOKABLE explicit CWharfileProperties(QWidget* parent = nullptr);
    ~CWharfileProperties() override;

    // The component whose keys the page edits; null: the page reads and writes nothing.
    void SetComponent(Wharfile* component) { m_component = component; }
    Wharfile* GetComponent() const { return m_component; }
    bool IsModified() const { return m_modified; }

    Q_INVOKABLE void initPage();
    Q_INVOKABLE bool leavePage();

private:
    void OnSelectionChanged();
    void OnBrowse();
    void OnAdd();
    void OnRemove();
    void SetModified() { m_modified = true; }
    void Save();

    QTreeWidget* m_list;
    QCheckBox* m_bootable;
    QCheckBox* m_notypes;
    QCheckBox* m_read_only;
    QCheckBox* m_hidden;
    QCheckBox* m_showext;
    QLineEdit* m_path;
    QPushButton* m_browse;
    QLineEdit* m_mount;
    QPushButton* m_add;
    QPushButton* m_remove;

    Wharfile* m_component = nullptr;
    Wharfile::DeviceList m_devices;
    bool m_modified = false;
};
