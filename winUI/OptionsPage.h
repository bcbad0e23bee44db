// OptionsPage: the base of the front end's Options pages, on the sheet's page contract
// (CPropertiesDlg). A page edits numbered properties of a component through that
// component's "...Properties" record(s) only, which its page owner binds at Connect and
// clears at Disconnect.
//
//   initPage    the properties into the members (each record that is bound), then the
//               members into the controls; the page starts unmodified
//   leavePage   the controls into the members, each number validated (a bad one shows
//               the range message and keeps focus on its field), then the members into
//               the properties; false (nothing written) when a number did not validate
//   applyPage   the page is unmodified again
//
// A page without its record shows its members' defaults, writes nothing and does not
// validate what it would not write. A user's change marks the page modified and emits
// pageModified(), which enables the sheet's Apply button. Every control carries its
// dialog identifier as its objectName and as the property "controlId".
#pragma once

#include <cstdint>

#include <QWidget>

#include "winUI/WinUIRecords.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class OptionsPage : public QWidget {
    Q_OBJECT
public:
    OptionsPage(int dialog_id, const QString& title);

    Q_INVOKABLE void initPage();
    Q_INVOKABLE bool leavePage();
    Q_INVOKABLE void applyPage();

    bool IsModified() const { return m_modified; }
    // The page's control with that identifier, or null.
    QWidget* Control(int id) const;

    // "Please enter ..." texts of the number checks.
    static QString RangeMessage(int32_t min, int32_t max);

Q_SIGNALS:
    void pageModified();

protected:
    void SetModified(bool modified = true);

    // Properties into members: only from the records that are bound.
    virtual void ReadProperties() = 0;
    virtual void ShowMembers() = 0;
    // Controls into members; false once a number failed (its message shown).
    virtual bool TakeControls() = 0;
    virtual void WriteProperties() = 0;

    // Get preset with the member, so an index the provider leaves alone keeps it.
    static void Read(PropertiesRecord* record, uint32_t index, int32_t& member);
    static void Write(PropertiesRecord* record, uint32_t index, int32_t member);
    // The edit's text as a number (signed or not) in [min, max]; otherwise the message,
    // focus and selection on the edit, and false with the member unchanged.
    bool TakeNumber(QLineEdit* edit, bool is_signed, int32_t min, int32_t max, int32_t& member);
    static void ShowNumber(QLineEdit* edit, int32_t value);
    // The edit's text as a number, 0 when it is none (as a dialog's item number reads).
    static int32_t EditNumber(QLineEdit* edit);

    // Controls named by their identifier. A check box's click marks the page modified.
    QCheckBox* MakeCheck(int id, const QString& text);
    QRadioButton* MakeRadio(int id, const QString& text);
    QLineEdit* MakeEdit(int id);
    QLabel* MakeStatic(int id, const QString& text);
    static void Name(QWidget* control, int id);

    // A field that failed while its page was hidden gets focus when the page shows.
    void showEvent(QShowEvent* event) override;

private:
    QWidget* m_focus_pending = nullptr;
    int m_dialog_id;
    bool m_modified = false;
};

// A page on one "...Properties" record.
class RecordPage : public OptionsPage {
public:
    using OptionsPage::OptionsPage;

    void SetRecord(PropertiesRecord* record) { m_record = record; }
    PropertiesRecord* Record() const { return m_record; }

protected:
    PropertiesRecord* m_record = nullptr;
};
