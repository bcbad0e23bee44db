// CWharfileExtnProperties: the "Wharfile Extensions" Options page (dialog 166), the
// host filing system's extension map: one row per file type with a primary extension
// (the primary first, then the type's other extensions). Saving rebuilds the
// component's live map from the rows and rewrites "extensions.txt".
//
// Controls (object names are the dialog's control ids): 1090 the list (columns "Type",
// "Extensions"), 1096 the type edit, 1095 the extensions edit, 1091 "Add", 1092 "Remove".
//
// Sheet contract: initPage() fills the list; leavePage() saves when the page was
// modified (Add, Remove) and returns true.
#pragma once

#include <QWidget>

#include "wharfile2/Wharfile.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

class CWharfileExtnProperties : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDD = 166;

    Q_INVOKABLE explicit CWharfileExtnProperties(QWidget* parent = nullptr);
    ~CWharfileExtnProperties() override;

    // The component whose map the page edits; null: the page reads and writes nothing.
    void SetComponent(Wharfile* component) { m_component = component; }
    Wharfile* GetComponent() const { return m_component; }
    bool IsModified() const { return m_modified; }

    Q_INVOKABLE void initPage();
    Q_INVOKABLE bool leavePage();

private:
    void OnSelectionChanged();
    void OnAdd();
    void OnRemove();
    void Save();

    QTreeWidget* m_list;
    QLineEdit* m_type;
    QLineEdit* m_extensions;
    QPushButton* m_add;
    QPushButton* m_remove;

    Wharfile* m_component = nullptr;
    bool m_modified = false;
};
