// The Options page base: the exchange between a provider's properties, the page's
// members and its controls. Numbers are checked as a dialog's data exchange checks
// them: the text must be a number of the edit's kind, then within its range.
#include "winUI/OptionsPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "platform/MessageBox.h"

OptionsPage::OptionsPage(int dialog_id, const QString& title) : m_dialog_id(dialog_id)
{
    setWindowTitle(title);
    setObjectName(QString::number(dialog_id));
    // Wide enough for the sheet to show the front end's five tabs side by side.
    setMinimumWidth(420);
}

void OptionsPage::initPage()
{
    // Members are filled before controls, because ShowMembers draws only on the members. The flag
    // is cleared last and without a signal, whatever filling the controls did to it.
    ReadProperties();
    ShowMembers();
    m_modified = false;
}

bool OptionsPage::leavePage()
{
    // A failed check stops here with the properties untouched, though members taken before the
    // failing field already hold their new values.
    if (!TakeControls())
        return false;
    WriteProperties();
    return true;
}

void OptionsPage::applyPage()
{
    m_modified = false;
}

QWidget* OptionsPage::Control(int id) const
{
    // The search is recursive, so controls that a layout has moved into a group box are still
    // found by the name that Name() gave them.
    return findChild<QWidget*>(QString::number(id));
}

QString OptionsPage::RangeMessage(int32_t min, int32_t max)
{
    return QString("Please enter an integer between %1 and %2.").arg(min).arg(max);
}

void OptionsPage::SetModified(bool modified)
{
    // Each call with true emits the signal, even if the page was already modified; clearing the
    // flag emits nothing.
    m_modified = modified;
    if (modified)
        Q_EMIT pageModified();
}

void OptionsPage::Read(PropertiesRecord* record, uint32_t index, int32_t& member)
{
    if (record == nullptr)
        return;
    // The casts carry negative members through the unsigned property value bit for bit: -1 travels
    // as 0xFFFFFFFF and comes back as -1.
    uint32_t value = static_cast<uint32_t>(member);
    record->Get(record, index, &value);
    member = static_cast<int32_t>(value);
}

void OptionsPage::Write(PropertiesRecord* record, uint32_t index, int32_t member)
{
    if (record == nullptr)
        return;
    const uint32_t value = static_cast<uint32_t>(member);
    record->Set(record, index, &value);
}

bool OptionsPage::TakeNumber(QLineEdit* edit, bool is_signed, int32_t min, int32_t max, int32_t& member)
{
    const QString text = edit->text().trimmed();
    bool ok = false;
    // Parsing in 64 bits lets a number too large for the member still count as a number, so
    // 3000000000 gets the range message rather than "Please enter an integer."
    qlonglong value = 0;
    // For an unsigned field a leading sign skips the parse and leaves ok false, so even "+5" is
    // answered with "Please enter a positive integer."
    if (is_signed)
        value = text.toLongLong(&ok, 10);
    else if (!text.startsWith('-') && !text.startsWith('+'))
        value = static_cast<qlonglong>(text.toULongLong(&ok, 10));
    QString message;
    if (!ok)
        message = is_signed ? "Please enter an integer." : "Please enter a positive integer.";
    else if (value < min || value > max)
        message = RangeMessage(min, max);
    if (message.isEmpty()) {
        member = static_cast<int32_t>(value);
        return true;
    }
    platform::MessageBox(message.toUtf8().constData());
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    if (!isVisible())
        m_focus_pending = edit;
    return false;
}

void OptionsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Cleared once used, so later shows of the page leave the focus where it is.
    if (m_focus_pending != nullptr) {
        m_focus_pending->setFocus(Qt::OtherFocusReason);
        m_focus_pending = nullptr;
    }
}

void OptionsPage::ShowNumber(QLineEdit* edit, int32_t value)
{
    edit->setText(QString::number(value));
}

int32_t OptionsPage::EditNumber(QLineEdit* edit)
{
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

void OptionsPage::Name(QWidget* control, int id)
{
    control->setObjectName(QString::number(id));
    control->setProperty("controlId", id);
}

QCheckBox* OptionsPage::MakeCheck(int id, const QString& text)
{
    auto* box = new QCheckBox(text, this);
    Name(box, id);
    // clicked comes from the user's action only; setChecked() does not emit it, so ShowMembers can
    // fill the box without marking the page modified.
    connect(box, &QCheckBox::clicked, this, [this] { SetModified(); });
    return box;
}

// Unlike a check box, the button is not connected to SetModified here; the page that makes it
// connects its own handler, as the General page does to switch its speed edit too.
QRadioButton* OptionsPage::MakeRadio(int id, const QString& text)
{
    auto* button = new QRadioButton(text, this);
    Name(button, id);
    return button;
}

QLineEdit* OptionsPage::MakeEdit(int id)
{
    auto* edit = new QLineEdit(this);
    Name(edit, id);
    edit->setMaximumWidth(80);
    return edit;
}

QLabel* OptionsPage::MakeStatic(int id, const QString& text)
{
    auto* label = new QLabel(text, this);
    Name(label, id);
    return label;
}
