// The General, Display, Audio, Keyboard/Mouse and Joystick pages. Properties are read
// and written in one fixed order per page; only user actions (clicks, typing, the
// slider) mark a page modified, never the page filling its own controls.
//
// Checks and limits: a page whose record is not bound checks none of the
// numbers it would not write (the Display page's defaults of 0 Hz would otherwise keep
// the user on it); a radio group with no button chosen keeps the value it read instead
// of writing -1; the Audio page's level text follows every move of the slider, keys and
// clicks on the groove included.
#include "winUI/OptionsPages.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

void SetCheck(QCheckBox* box, int32_t value)
{
    // Any nonzero value shows as checked, while Checked returns just 0 or 1, so a property read as
    // 5 is written back as 1.
    box->setChecked(value != 0);
}

int32_t Checked(QCheckBox* box)
{
    return box->isChecked() ? 1 : 0;
}

void CheckId(QButtonGroup* group, int32_t id)
{
    // A value that is no button of the group leaves every button clear.
    QAbstractButton* button = group->button(id);
    // In an exclusive group, checking one button clears the others. setChecked does not emit
    // clicked, so the handlers that mark a page modified stay quiet.
    if (button != nullptr) {
        button->setChecked(true);
        return;
    }
    // An exclusive group refuses to clear its checked button, so exclusivity is lifted while the
    // buttons are cleared and then put back as it was. For id 7 in a group with ids 0 to 2,
    // checkedId() is -1 afterwards, which the TakeControls methods recognise.
    const bool exclusive = group->exclusive();
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons())
        b->setChecked(false);
    group->setExclusive(exclusive);
}

// The row has no parent when returned; the caller must add it to a layout, which takes ownership
// of it. The closing stretch keeps the widgets packed at the left.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets)
{
    auto* row = new QHBoxLayout;
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    row->addStretch(1);
    return row;
}

} // namespace

// ---- General --------------------------------------------------------------------------

CGeneralProperties::CGeneralProperties() : OptionsPage(IDD, "General")
{
    m_pause_box = MakeCheck(1064, "Pause in background");
    m_reset_box = MakeCheck(1144, "Power On Reset");
    auto* group = new QGroupBox("Processor speed", this);
    QRadioButton* manual = MakeRadio(1177, "Manual");
    QRadioButton* automatic = MakeRadio(1178, "AutoDetect");
    // The ids given to the buttons are the values of the speed mode property: 0 for manual and 1
    // for automatic. CheckId and checkedId() therefore work with the stored number directly,
    // without a translation.
    m_mode_group = new QButtonGroup(this);
    m_mode_group->addButton(manual, 0);
    m_mode_group->addButton(automatic, 1);
    m_speed_edit = MakeEdit(1176);
    auto* group_layout = new QVBoxLayout(group);
    // Adding the buttons to the group box's layout makes the box their parent, although MakeRadio
    // created them as children of the page.
    group_layout->addWidget(manual);
    group_layout->addWidget(automatic);
    group_layout->addLayout(Row({m_speed_edit, new QLabel("Mhz", group)}));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pause_box);
    layout->addWidget(m_reset_box);
    layout->addWidget(group);
    layout->addStretch(1);

    connect(manual, &QRadioButton::clicked, this, &CGeneralProperties::OnManual);
    connect(automatic, &QRadioButton::clicked, this, &CGeneralProperties::OnAutoDetect);
    // textEdited fires for typing but not for setText, so ShowNumber can fill the edit without
    // marking the page modified.
    connect(m_speed_edit, &QLineEdit::textEdited, this, [this] { SetModified(); });
}

// Each record may be null independently of the others: Read and Write skip a null one, and the
// other properties are still exchanged.
void CGeneralProperties::SetRecords(PropertiesRecord* winui, PropertiesRecord* clock, PropertiesRecord* ioc)
{
    m_winui = winui;
    m_clock = clock;
    m_ioc = ioc;
}

void CGeneralProperties::OnManual()
{
    m_speed_edit->setEnabled(true);
    SetModified();
}

void CGeneralProperties::OnAutoDetect()
{
    m_speed_edit->setEnabled(false);
    // Any typed speed is replaced by the clock's current one. This matters even though the edit is
    // now disabled, because TakeControls validates its text in both modes; a half-typed "5" left
    // there would keep the user on the page. Without a clock the text stays, but then it is not
    // checked either.
    if (m_clock != nullptr) {
        Read(m_clock, 0, m_speed);
        ShowNumber(m_speed_edit, m_speed);
    }
    SetModified();
}

void CGeneralProperties::ReadProperties()
{
    Read(m_ioc, 0, m_power_on_reset);
    if (m_winui != nullptr) {
        // The record holds "run in background", the box its opposite.
        int32_t run_in_background = 1;
        // The preset of 1 means that a provider which leaves the value alone yields a clear box,
        // that is, no pausing.
        Read(m_winui, 0, run_in_background);
        m_pause_in_background = run_in_background == 0 ? 1 : 0;
    }
    Read(m_clock, 0, m_speed);
    Read(m_clock, 1, m_speed_mode);
}

void CGeneralProperties::ShowMembers()
{
    SetCheck(m_pause_box, m_pause_in_background);
    SetCheck(m_reset_box, m_power_on_reset);
    CheckId(m_mode_group, m_speed_mode);
    ShowNumber(m_speed_edit, m_speed);
}

bool CGeneralProperties::TakeControls()
{
    // The boxes and the mode are taken before the speed is checked, so they change even when this
    // method returns false; leavePage then keeps them from reaching the records.
    m_pause_in_background = Checked(m_pause_box);
    m_power_on_reset = Checked(m_reset_box);
    // checkedId() is -1 when no button is chosen; the test keeps the mode that was read, so an
    // unknown mode survives a visit to the page unchanged.
    if (m_mode_group->checkedId() >= 0)
        m_speed_mode = m_mode_group->checkedId();
    // The null test comes first and short-circuits, so an unbound clock skips the check and its
    // message. With a clock, 99 gets the range message and 100 and 10000 are both accepted.
    return m_clock == nullptr || TakeNumber(m_speed_edit, false, 100, 10000, m_speed);
}

void CGeneralProperties::WriteProperties()
{
    Write(m_ioc, 0, m_power_on_reset);
    // Inverted back to "run in background": a checked pause box writes 0 and a clear one writes 1.
    Write(m_winui, 0, m_pause_in_background != 0 ? 0 : 1);
    Write(m_clock, 0, m_speed);
    Write(m_clock, 1, m_speed_mode);
}

// ---- Display --------------------------------------------------------------------------

SpinArrows::SpinArrows(QWidget* parent) : QWidget(parent)
{
    m_up = new QToolButton(this);
    m_up->setObjectName("up");
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(this);
    m_down->setObjectName("down");
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {m_up, m_down})
        button->setFixedSize(18, 12);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    // The up arrow reports -1 and the down arrow 1, so a receiver must subtract the delta to make
    // up mean more, as OnFrameSkipSpin does.
    connect(m_up, &QToolButton::clicked, this, [this] { Q_EMIT deltaPos(-1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Q_EMIT deltaPos(1); });
}

CVideoProperties::CVideoProperties() : RecordPage(IDD, "Display")
{
    m_scale_box = MakeCheck(1049, "Hardware Scale");
    m_border_box = MakeCheck(1062, "Draw Border");
    m_resize_box = MakeCheck(1074, "Auto window resize");
    m_skip_edit = MakeEdit(1075);
    auto* spin = new SpinArrows(this);
    // The arrows come from no Make helper, so they are named by hand to let Control(1073) find
    // them.
    Name(spin, 1073);

    auto* full_screen = new QGroupBox("Full Screen", this);
    m_mode_box = MakeCheck(1052, "Allow windows to change mode");
    m_full_screen_box = MakeCheck(1172, "Start in full screen mode");
    m_max_edit = MakeEdit(1191);
    m_min_edit = MakeEdit(1190);
    auto* rates = new QGridLayout;
    rates->addWidget(new QLabel("Max", full_screen), 0, 0);
    rates->addWidget(m_max_edit, 0, 1);
    rates->addWidget(new QLabel("Hz", full_screen), 0, 2);
    rates->addWidget(new QLabel("Min", full_screen), 1, 0);
    rates->addWidget(m_min_edit, 1, 1);
    rates->addWidget(new QLabel("Hz", full_screen), 1, 2);
    // The empty fourth column takes the spare width and keeps the labels and edits together at the
    // left.
    rates->setColumnStretch(3, 1);
    auto* group_layout = new QVBoxLayout(full_screen);
    group_layout->addWidget(m_mode_box);
    group_layout->addWidget(m_full_screen_box);
    group_layout->addLayout(rates);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_scale_box);
    layout->addWidget(m_border_box);
    layout->addWidget(m_resize_box);
    layout->addLayout(Row({new QLabel("Frame skip", this), m_skip_edit, spin}));
    layout->addWidget(full_screen);
    layout->addStretch(1);

    connect(spin, &SpinArrows::deltaPos, this, &CVideoProperties::OnFrameSkipSpin);
}

void CVideoProperties::OnFrameSkipSpin(int delta)
{
    // Works from the edit's text, not the member, so a typed but not yet taken number is the
    // starting point. With 3 shown, up (-1) gives 4 and down gives 2; at 9, up makes 10 and is
    // clamped to 9. Text that is no number counts as 0, so up from it gives 1.
    const int32_t value = std::clamp(EditNumber(m_skip_edit) - delta, 0, 9);
    ShowNumber(m_skip_edit, value);
    // The page is marked modified even when clamping left the number as it was.
    SetModified();
}

// The page's properties in the order they are read and written.
const CVideoProperties::Property CVideoProperties::PROPERTIES[8] = {
    {0, &CVideoProperties::m_hardware_scale}, {4, &CVideoProperties::m_allow_mode_change},
    {6, &CVideoProperties::m_draw_border},    {8, &CVideoProperties::m_frame_skip},
    {9, &CVideoProperties::m_auto_resize},    {10, &CVideoProperties::m_full_screen_start},
    {13, &CVideoProperties::m_max_refresh},   {12, &CVideoProperties::m_min_refresh},
};

// Each table entry pairs a property index with a pointer to the member that holds it, so reading
// and writing share one list and cannot drift apart. For example, {8, m_frame_skip} reads property
// 8 into the frame skip. A new property needs an entry there as well as its lines in ShowMembers
// and TakeControls.
void CVideoProperties::ReadProperties()
{
    for (const Property& property : PROPERTIES)
        Read(m_record, property.index, this->*property.member);
}

void CVideoProperties::ShowMembers()
{
    SetCheck(m_scale_box, m_hardware_scale);
    SetCheck(m_mode_box, m_allow_mode_change);
    SetCheck(m_border_box, m_draw_border);
    ShowNumber(m_skip_edit, m_frame_skip);
    SetCheck(m_resize_box, m_auto_resize);
    SetCheck(m_full_screen_box, m_full_screen_start);
    ShowNumber(m_max_edit, m_max_refresh);
    ShowNumber(m_min_edit, m_min_refresh);
}

bool CVideoProperties::TakeControls()
{
    m_hardware_scale = Checked(m_scale_box);
    m_allow_mode_change = Checked(m_mode_box);
    m_draw_border = Checked(m_border_box);
    m_auto_resize = Checked(m_resize_box);
    m_full_screen_start = Checked(m_full_screen_box);
    // The boxes above need no validation and are taken regardless; the numbers below are checked
    // only when a record will receive them.
    if (m_record == nullptr)
        return true;
    // The && chain stops at the first failure, so the user sees one message at a time and the
    // focus stays on the field it is about. The frame skip is parsed as signed, so "-1" gets the
    // range message for 0 to 9, whereas a negative refresh rate is told to be a positive integer.
    return TakeNumber(m_skip_edit, true, 0, 9, m_frame_skip) && TakeNumber(m_max_edit, false, 50, 200, m_max_refresh) &&
           TakeNumber(m_min_edit, false, 50, 200, m_min_refresh);
}

void CVideoProperties::WriteProperties()
{
    // Write would ignore a null record anyway; returning here also keeps the correction below from
    // changing the members and the edit of an unbound page.
    if (m_record == nullptr)
        return;
    // A maximum below the minimum becomes the minimum (and the edit says so).
    if (m_max_refresh < m_min_refresh) {
        // Both rates have passed their own range check by the time leavePage gets here, so this
        // settles only their order: a maximum of 60 with a minimum of 75 is written as 75 and 75.
        m_max_refresh = m_min_refresh;
        ShowNumber(m_max_edit, m_max_refresh);
    }
    for (const Property& property : PROPERTIES)
        Write(m_record, property.index, this->*property.member);
}

// ---- Audio ----------------------------------------------------------------------------

CAudioProperties::CAudioProperties() : RecordPage(IDD, "Audio")
{
    m_enabled_box = MakeCheck(1031, "Enabled");
    m_slider = new QSlider(Qt::Horizontal, this);
    Name(m_slider, 1053);
    m_slider->setMinimumWidth(200);
    m_level = MakeStatic(1055, QString());
    m_level->setMinimumWidth(24);
    m_level->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* ends = new QHBoxLayout;
    ends->addWidget(new QLabel("Low", this));
    ends->addStretch(1);
    ends->addWidget(new QLabel("High", this));
    auto* slider_column = new QVBoxLayout;
    slider_column->addWidget(m_slider);
    slider_column->addLayout(ends);
    auto* slider_row = new QHBoxLayout;
    slider_row->addLayout(slider_column, 1);
    slider_row->addWidget(m_level, 0, Qt::AlignTop);
    slider_row->addWidget(new QLabel("Khz", this), 0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_enabled_box);
    layout->addWidget(new QLabel("Filter level:", this));
    layout->addLayout(slider_row);
    layout->addStretch(1);

    // valueChanged fires for changes made by code as well as by the user, so it updates only the
    // text and leaves the modified mark to the connection below.
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        m_level_text = QString::number(position);
        m_level->setText(m_level_text);
    });
    // actionTriggered reports the user's handling of the slider; setValue does not emit it, so
    // filling the page does not mark it modified.
    connect(m_slider, &QSlider::actionTriggered, this, [this] { SetModified(); });
}

void CAudioProperties::ReadProperties()
{
    Read(m_record, 0, m_filter_level);
    Read(m_record, 1, m_enabled);
}

void CAudioProperties::ShowMembers()
{
    SetCheck(m_enabled_box, m_enabled);
    // Range first, then the position; the text shows the level as read.
    QSignalBlocker quiet(m_slider);
    // The slider clamps to its range while the text does not: a level of 60 puts the slider at 48
    // but shows "60". The signals are blocked so that valueChanged does not replace that text with
    // 48. TakeControls reads the slider, so 48 is the level it takes.
    m_slider->setRange(16, 48);
    m_slider->setValue(m_filter_level);
    m_level_text = QString::number(m_filter_level);
    m_level->setText(m_level_text);
}

bool CAudioProperties::TakeControls()
{
    m_enabled = Checked(m_enabled_box);
    // The slider's range already limits the value to 16 to 48, so there is nothing to validate and
    // the method cannot fail.
    m_filter_level = m_slider->value();
    return true;
}

void CAudioProperties::WriteProperties()
{
    Write(m_record, 0, m_slider->value());
    Write(m_record, 1, m_enabled);
}

// ---- Keyboard/Mouse -------------------------------------------------------------------

CKeyboardProperties::CKeyboardProperties() : RecordPage(IDD, "Keyboard/Mouse")
{
    struct GroupText {
        const char* title;
        int ids[3];
        const char* texts[3];
    };
    // One row per group, in the order of properties 0 to 3. The control ids follow no sequence, so
    // they are listed one by one; what gets stored is a button's position in its row, not its
    // control id.
    static const GroupText GROUPS[4] = {
        {"Menu Key emulates button:", {1073, 1065, 1066}, {"First", "Second", "Third"}},
        {"First", {1069, 1070, 1071}, {"Left", "Middle", "Right"}},
        {"Second", {1072, 1062, 1063}, {"Left", "Middle", "Right"}},
        {"Third", {1064, 1067, 1068}, {"Left", "Middle", "Right"}},
    };
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QGridLayout;
    for (int g = 0; g < 4; ++g) {
        auto* box = new QGroupBox(GROUPS[g].title, this);
        auto* row = new QHBoxLayout(box);
        // A separate button group per box keeps the choices independent: choosing "Left" under
        // "First" does not clear "Left" under "Second".
        m_groups[g] = new QButtonGroup(this);
        for (int b = 0; b < 3; ++b) {
            QRadioButton* radio = MakeRadio(GROUPS[g].ids[b], GROUPS[g].texts[b]);
            // The position b becomes the button's id and so the property's value: "Middle" under
            // "First" is stored as 1 in m_first_button.
            m_groups[g]->addButton(radio, b);
            row->addWidget(radio);
            connect(radio, &QRadioButton::clicked, this, [this] { SetModified(); });
        }
        row->addStretch(1);
        // The menu key group sits directly in the page's layout; groups 1 to 3 go to rows 0 to 2
        // of the grid below it.
        if (g == 0)
            layout->addWidget(box);
        else
            buttons->addWidget(box, g - 1, 0);
    }
    layout->addLayout(buttons);
    m_break_box = MakeCheck(1171, "Windows Key is Break Key");
    layout->addWidget(m_break_box);
    layout->addStretch(1);
}

// Maps a group number to its member, in the order of GROUPS in the constructor; the two must stay
// in step. The index is not checked and must be 0 to 3, which the loops here keep to.
int32_t* CKeyboardProperties::Member(int index)
{
    int32_t* const members[4] = {&m_menu_button, &m_first_button, &m_second_button, &m_third_button};
    return members[index];
}

void CKeyboardProperties::ReadProperties()
{
    // g serves as the property index, the group index and the member index at once. The break key
    // flag follows as property 4, outside the loop because it is a check box and not a group.
    for (int g = 0; g < 4; ++g)
        Read(m_record, static_cast<uint32_t>(g), *Member(g));
    Read(m_record, 4, m_windows_key_break);
}

void CKeyboardProperties::ShowMembers()
{
    for (int g = 0; g < 4; ++g)
        CheckId(m_groups[g], *Member(g));
    SetCheck(m_break_box, m_windows_key_break);
}

bool CKeyboardProperties::TakeControls()
{
    // A group with no button checked keeps its member. If property 2 was read as 7, no button is
    // shown, and 7 is written back unless the user picks one.
    for (int g = 0; g < 4; ++g)
        if (m_groups[g]->checkedId() >= 0)
            *Member(g) = m_groups[g]->checkedId();
    m_windows_key_break = Checked(m_break_box);
    return true;
}

void CKeyboardProperties::WriteProperties()
{
    for (int g = 0; g < 4; ++g)
        Write(m_record, static_cast<uint32_t>(g), *Member(g));
    Write(m_record, 4, m_windows_key_break);
}

// ---- Joystick -------------------------------------------------------------------------

CJoystickProperties::CJoystickProperties() : RecordPage(IDD, "Joystick")
{
    m_enabled_box = MakeCheck(1097, "Enabled");
    m_threshold_edit = MakeEdit(1099);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_enabled_box);
    layout->addLayout(Row({new QLabel("Threshold", this), m_threshold_edit, new QLabel("%", this)}));
    layout->addStretch(1);
    // Only typing is connected here; the check box was already connected in MakeCheck.
    connect(m_threshold_edit, &QLineEdit::textEdited, this, [this] { SetModified(); });
}

void CJoystickProperties::ReadProperties()
{
    // This page's two properties sit at indices 5 and 6 of its record. WriteProperties must use
    // the same indices.
    Read(m_record, 5, m_enabled);
    Read(m_record, 6, m_threshold);
}

void CJoystickProperties::ShowMembers()
{
    SetCheck(m_enabled_box, m_enabled);
    ShowNumber(m_threshold_edit, m_threshold);
}

bool CJoystickProperties::TakeControls()
{
    m_enabled = Checked(m_enabled_box);
    // Without a record the threshold's text is not looked at. With one, 0 and 100 both pass, "101"
    // gets the range message and "-5" the one asking for a positive integer.
    return m_record == nullptr || TakeNumber(m_threshold_edit, false, 0, 100, m_threshold);
}

void CJoystickProperties::WriteProperties()
{
    // No null test is needed, as Write does nothing for an unbound record.
    Write(m_record, 5, m_enabled);
    Write(m_record, 6, m_threshold);
}
