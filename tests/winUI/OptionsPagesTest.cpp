// The five Options pages on the real sheet, over recording "...Properties" records: what
// each page reads and writes and in which order, the number checks that keep the user
// on a page, the changes that enable Apply, and a page without its record.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

#include "TestSupport.h"
#include "winUI/CPropertiesDlg.h"
#include "winUI/OptionsPages.h"
#include "winUI/PageOwners.h"
#include "winUI/WinUIRecords.h"

namespace {

using Log = std::vector<std::string>;
// What each named record holds at the start.
using RecordValues = std::map<std::string, std::map<uint32_t, uint32_t>>;

// A provider's record that answers from a table (an index it does not hold leaves the
// value alone, as providers do) and notes every call.
class RecordingProperties {
public:
    // The record points at this object's own name and at the object itself, so the object must
    // stay where it was built; Records therefore keeps it behind a unique_ptr. The record is
    // filled in the body because m_name is initialised after it in member order.
    RecordingProperties(const char* name, Log* log, std::map<uint32_t, uint32_t> values)
        : values(std::move(values)), m_log(log), m_name(name)
    {
        record = {{sizeof record, m_name.c_str(), this}, &Set, &Get};
    }
    PropertiesRecord record;
    std::map<uint32_t, uint32_t> values;

private:
    // Works because the constructor stored this object as the record's owner.
    static RecordingProperties* Self(PropertiesRecord* r) { return static_cast<RecordingProperties*>(r->head.owner); }
    static uint32_t Set(PropertiesRecord* r, uint32_t index, const uint32_t* value)
    {
        // The value is logged as signed, so 0xFFFFFFFF would read as -1 in the expected logs. It
        // is then stored, and a later Get answers with what was last written.
        Self(r)->m_log->push_back("Set " + Self(r)->m_name + " " + std::to_string(index) + " " +
                                  std::to_string(static_cast<int32_t>(*value)));
        Self(r)->values[index] = *value;
        return 1;
    }
    static uint32_t Get(PropertiesRecord* r, uint32_t index, uint32_t* value)
    {
        // Logged before the lookup, so a read of an index that is not held still counts in the
        // expected order. The result is 1 in both cases.
        Self(r)->m_log->push_back("Get " + Self(r)->m_name + " " + std::to_string(index));
        const auto it = Self(r)->values.find(index);
        if (it != Self(r)->values.end())
            *value = it->second;
        return 1;
    }
    Log* m_log;
    std::string m_name;
};

// The records a test hands out, by name.
struct Records {
    // One log shared by the records made here, so the order of calls across different records can
    // be compared as a single sequence.
    Log log;
    std::map<std::string, std::unique_ptr<RecordingProperties>> by_name;
    PropertiesRecord* operator()(const std::string& name)
    {
        // The first request for a name makes an empty record and later requests return the same
        // one. Tests rely on this when they compare a page's bound pointer with a fresh call for
        // the same name.
        auto& slot = by_name[name];
        if (!slot)
            slot = std::make_unique<RecordingProperties>(name.c_str(), &log, std::map<uint32_t, uint32_t>{});
        return &slot->record;
    }
    void Values(const std::string& name, std::map<uint32_t, uint32_t> values)
    {
        (*this)(name);
        // The call above makes sure the entry exists. The table is replaced as a whole and behind
        // the page's back, so nothing is logged.
        by_name[name]->values = std::move(values);
    }
    void Values(const RecordValues& values)
    {
        // Records that are not named here are left as they are; one that is first asked for when
        // the page is bound starts with no values at all.
        for (const auto& [name, held] : values)
            Values(name, held);
    }
};

enum class Kind { General, Display, Audio, Keyboard, Joystick };

std::unique_ptr<OptionsPage> MakePage(Kind kind)
{
    switch (kind) {
    case Kind::General: return std::make_unique<CGeneralProperties>();
    case Kind::Display: return std::make_unique<CVideoProperties>();
    case Kind::Audio: return std::make_unique<CAudioProperties>();
    case Kind::Keyboard: return std::make_unique<CKeyboardProperties>();
    case Kind::Joystick: return std::make_unique<CJoystickProperties>();
    }
    // Reached only with a value outside the enumerators, since each of them returns above.
    return nullptr;
}

// Binds the page's record(s), each by its name, as its owner does at Connect.
void BindNamed(OptionsPage* page, const std::function<PropertiesRecord*(const std::string&)>& records)
{
    // The concrete page type decides which names are asked for. The keyboard and joystick pages
    // share one record and divide its indices: the tests below expect 0 to 4 from the first and 5
    // and 6 from the second.
    if (auto* general = dynamic_cast<CGeneralProperties*>(page))
        general->SetRecords(records("WinUIProperties"), records("SysClockProperties"), records("IocProperties"));
    else if (auto* video = dynamic_cast<CVideoProperties*>(page))
        video->SetRecord(records("DirectDrawProperties"));
    else if (auto* audio = dynamic_cast<CAudioProperties*>(page))
        audio->SetRecord(records("DirectSoundProperties"));
    else if (auto* keyboard = dynamic_cast<CKeyboardProperties*>(page))
        keyboard->SetRecord(records("DirectInputProperties"));
    else if (auto* joystick = dynamic_cast<CJoystickProperties*>(page))
        joystick->SetRecord(records("DirectInputProperties"));
}

void Bind(OptionsPage* page, Records& records)
{
    // Passed by reference because std::function needs a copyable target and Records holds
    // unique_ptrs; the calls also have to land in the caller's own log and table.
    BindNamed(page, std::ref(records));
}

// Clears the page's record(s) as its owner does at Disconnect.
void Unbind(OptionsPage* page)
{
    // Goes through the same chain as binding, so a page that takes several records has each of
    // them cleared.
    BindNamed(page, [](const std::string&) -> PropertiesRecord* { return nullptr; });
}

// One page (and optionally a second one) on a real sheet, shown without a modal loop.
struct Sheet {
    explicit Sheet(Kind kind) : page(MakePage(kind)) { sheet.AddPage(page.get()); }
    void Add(OptionsPage* other) { sheet.AddPage(other); }
    void Show()
    {
        // Showing the sheet makes the current page read its properties, so records have to be
        // bound before this. The pending events are then handled, since no modal loop runs here.
        sheet.show();
        QApplication::processEvents();
    }
    // Shows the page bound to the records, which start with the values given.
    void Open(Records& records, const RecordValues& values = {})
    {
        // The values go in before the page is bound and shown, because showing is what reads them.
        records.Values(values);
        Bind(page.get(), records);
        Show();
    }
    // True when the sheet closed.
    bool Ok()
    {
        // The click is handled before it returns, so the sheet's visibility at once tells whether
        // the page let the user go.
        sheet.OkButton()->click();
        return !sheet.isVisible();
    }
    template <typename W>
    W* Get(int id) const
    {
        auto* control = qobject_cast<W*>(page->Control(id));
        // EXPECT and not ASSERT, because GoogleTest's fatal checks need a function that returns
        // void. The id in the message tells which control was missing or of another type.
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }
    void Type(int id, const QString& text) const
    {
        QLineEdit* edit = Get<QLineEdit>(id);
        // Replaces the whole text. Qt emits textEdited only for edits by the user and not for
        // setText, so tests of what typing does use Keys instead.
        edit->setText(text);
    }

    // Declared before the dialog, so the dialog is destroyed first and the page it shows outlives
    // it.
    std::unique_ptr<OptionsPage> page;
    CPropertiesDlg sheet{"Tessaly"};
};

} // namespace

// Each page reads its properties in its order when first shown, shows them, and on OK
// writes what it shows back in its order.
TEST(OptionsPages, ReadAndWriteOrders)
{
    // One page with the values its records start with, the exact calls expected on opening and on
    // OK, and a check of the controls that runs between the two.
    struct Case {
        const char* name;
        Kind kind;
        RecordValues values;
        Log reads;
        Log writes;
        std::function<void(const Sheet&)> shown;
    };
    const std::vector<Case> cases = {
        {"General",
         Kind::General,
         {{"IocProperties", {{0, 0}}}, {"WinUIProperties", {{0, 1}}}, {"SysClockProperties", {{0, 2400}, {1, 0}}}},
         {"Get IocProperties 0", "Get WinUIProperties 0", "Get SysClockProperties 0", "Get SysClockProperties 1"},
         {"Set IocProperties 0 0", "Set WinUIProperties 0 1", "Set SysClockProperties 0 2400",
          "Set SysClockProperties 1 0"},
         [](const Sheet& s) {
             EXPECT_FALSE(s.Get<QCheckBox>(1064)->isChecked());  // runs in background
             EXPECT_FALSE(s.Get<QCheckBox>(1144)->isChecked());
             // Index 1 of SysClockProperties picks the radio button: 0 checks 1177, the manual
             // speed, and 1 checks 1178, the detected one.
             EXPECT_TRUE(s.Get<QRadioButton>(1177)->isChecked());
             EXPECT_EQ(s.Get<QLineEdit>(1176)->text(), "2400");
         }},
        {"General, pausing in background",
         Kind::General,
         {{"IocProperties", {{0, 1}}}, {"WinUIProperties", {{0, 0}}}, {"SysClockProperties", {{0, 700}, {1, 1}}}},
         {"Get IocProperties 0", "Get WinUIProperties 0", "Get SysClockProperties 0", "Get SysClockProperties 1"},
         {"Set IocProperties 0 1", "Set WinUIProperties 0 0", "Set SysClockProperties 0 700",
          "Set SysClockProperties 1 1"},
         [](const Sheet& s) {
             // This box is the inverse of its property: run-in-background 0 shows as checked. The
             // box below shows IocProperties 0 as it is.
             EXPECT_TRUE(s.Get<QCheckBox>(1064)->isChecked());
             EXPECT_TRUE(s.Get<QCheckBox>(1144)->isChecked());
             EXPECT_TRUE(s.Get<QRadioButton>(1178)->isChecked());
         }},
        {"General, record leaves run-in-background alone: read as running",
         Kind::General,
         {{"IocProperties", {{0, 1}}}, {"SysClockProperties", {{0, 700}, {1, 1}}}},
         {"Get IocProperties 0", "Get WinUIProperties 0", "Get SysClockProperties 0", "Get SysClockProperties 1"},
         {"Set IocProperties 0 1", "Set WinUIProperties 0 1", "Set SysClockProperties 0 700",
          "Set SysClockProperties 1 1"},
         [](const Sheet& s) { EXPECT_FALSE(s.Get<QCheckBox>(1064)->isChecked()); }},
        {"Display",
         Kind::Display,
         {{"DirectDrawProperties", {{0, 0}, {4, 1}, {6, 1}, {8, 3}, {9, 0}, {10, 1}, {13, 90}, {12, 60}}}},
         {"Get DirectDrawProperties 0", "Get DirectDrawProperties 4", "Get DirectDrawProperties 6",
          "Get DirectDrawProperties 8", "Get DirectDrawProperties 9", "Get DirectDrawProperties 10",
          "Get DirectDrawProperties 13", "Get DirectDrawProperties 12"},
         {"Set DirectDrawProperties 0 0", "Set DirectDrawProperties 4 1", "Set DirectDrawProperties 6 1",
          "Set DirectDrawProperties 8 3", "Set DirectDrawProperties 9 0", "Set DirectDrawProperties 10 1",
          "Set DirectDrawProperties 13 90", "Set DirectDrawProperties 12 60"},
         [](const Sheet& s) {
             // Nothing is changed on the page before OK, so the writes repeat the values read,
             // index by index and in the same order.
             EXPECT_FALSE(s.Get<QCheckBox>(1049)->isChecked());
             EXPECT_TRUE(s.Get<QCheckBox>(1052)->isChecked());
             EXPECT_TRUE(s.Get<QCheckBox>(1062)->isChecked());
             EXPECT_EQ(s.Get<QLineEdit>(1075)->text(), "3");
             EXPECT_FALSE(s.Get<QCheckBox>(1074)->isChecked());
             EXPECT_TRUE(s.Get<QCheckBox>(1172)->isChecked());
             // Index 13 is the maximum and 12 the minimum; the page handles the maximum first,
             // which is why the logs list 13 before 12.
             EXPECT_EQ(s.Get<QLineEdit>(1191)->text(), "90");
             EXPECT_EQ(s.Get<QLineEdit>(1190)->text(), "60");
         }},
        {"Audio",
         Kind::Audio,
         {{"DirectSoundProperties", {{0, 20}, {1, 0}}}},
         {"Get DirectSoundProperties 0", "Get DirectSoundProperties 1"},
         {"Set DirectSoundProperties 0 20", "Set DirectSoundProperties 1 0"},
         [](const Sheet& s) {
             EXPECT_FALSE(s.Get<QCheckBox>(1031)->isChecked());
             // The limits decide the next case: a level of 97 is held by the slider as 48, and 48
             // is what OK writes, while the label still shows the 97 that was read.
             EXPECT_EQ(s.Get<QSlider>(1053)->minimum(), 16);
             EXPECT_EQ(s.Get<QSlider>(1053)->maximum(), 48);
             EXPECT_EQ(s.Get<QSlider>(1053)->value(), 20);
             EXPECT_EQ(s.Get<QLabel>(1055)->text(), "20");
         }},
        {"Audio, a level beyond the slider is shown as read and written as the slider holds it",
         Kind::Audio,
         {{"DirectSoundProperties", {{0, 97}, {1, 1}}}},
         {"Get DirectSoundProperties 0", "Get DirectSoundProperties 1"},
         {"Set DirectSoundProperties 0 48", "Set DirectSoundProperties 1 1"},
         [](const Sheet& s) { EXPECT_EQ(s.Get<QLabel>(1055)->text(), "97"); }},
        {"Keyboard/Mouse",
         Kind::Keyboard,
         {{"DirectInputProperties", {{0, 2}, {1, 1}, {2, 0}, {3, 2}, {4, 1}}}},
         {"Get DirectInputProperties 0", "Get DirectInputProperties 1", "Get DirectInputProperties 2",
          "Get DirectInputProperties 3", "Get DirectInputProperties 4"},
         {"Set DirectInputProperties 0 2", "Set DirectInputProperties 1 1", "Set DirectInputProperties 2 0",
          "Set DirectInputProperties 3 2", "Set DirectInputProperties 4 1"},
         [](const Sheet& s) {
             // Control ids do not follow the values they stand for. Index 2 with value 0 checks
             // 1072, for example, while index 3 with value 2 checks 1068.
             EXPECT_TRUE(s.Get<QRadioButton>(1066)->isChecked());
             EXPECT_TRUE(s.Get<QRadioButton>(1070)->isChecked());
             EXPECT_TRUE(s.Get<QRadioButton>(1072)->isChecked());
             EXPECT_TRUE(s.Get<QRadioButton>(1068)->isChecked());
             EXPECT_TRUE(s.Get<QCheckBox>(1171)->isChecked());
         }},
        {"Keyboard/Mouse, a button that is no choice keeps its value",
         Kind::Keyboard,
         {{"DirectInputProperties", {{0, 7}, {1, 0}, {2, 1}, {3, 2}, {4, 0}}}},
         {"Get DirectInputProperties 0", "Get DirectInputProperties 1", "Get DirectInputProperties 2",
          "Get DirectInputProperties 3", "Get DirectInputProperties 4"},
         {"Set DirectInputProperties 0 7", "Set DirectInputProperties 1 0", "Set DirectInputProperties 2 1",
          "Set DirectInputProperties 3 2", "Set DirectInputProperties 4 0"},
         [](const Sheet& s) {
             // None of the three buttons stands for 7, so none is checked. The 7 written on OK can
             // therefore only come from the value that was read, not from the buttons.
             for (int id : {1073, 1065, 1066})
                 EXPECT_FALSE(s.Get<QRadioButton>(id)->isChecked()) << id;
         }},
        {"Joystick",
         Kind::Joystick,
         {{"DirectInputProperties", {{5, 1}, {6, 40}}}},
         {"Get DirectInputProperties 5", "Get DirectInputProperties 6"},
         {"Set DirectInputProperties 5 1", "Set DirectInputProperties 6 40"},
         [](const Sheet& s) {
             // Index 5 is the check box and index 6 the threshold.
             EXPECT_TRUE(s.Get<QCheckBox>(1097)->isChecked());
             EXPECT_EQ(s.Get<QLineEdit>(1099)->text(), "40");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet(c.kind);
        Records records;
        // Opening does the reads. The logs are compared whole, so a read that is repeated, missing
        // or out of order fails the case.
        sheet.Open(records, c.values);
        EXPECT_EQ(records.log, c.reads);
        c.shown(sheet);
        // Cleared so that the next comparison sees what OK does and nothing else; a further read
        // at that point would fail it too.
        records.log.clear();
        EXPECT_TRUE(sheet.Ok());
        EXPECT_EQ(records.log, c.writes);
    }
}

// What the user does on a page reaches the properties; the edge cases of the pages.
TEST(OptionsPages, UserChangesAndEdgeCases)
{
    // The writes list everything logged after the page has opened, so it can also hold a Get that
    // an action causes.
    struct Case {
        const char* name;
        Kind kind;
        RecordValues values;
        std::function<void(Sheet&, Records&)> act;
        Log writes;
    };
    // On the Display page 1073 is the spin with its two arrow buttons, while on the Keyboard page
    // the same id is a radio button. Ids have a meaning only together with their page.
    const auto spin = [](Sheet& s, const char* arrow, int clicks) {
        for (int i = 0; i < clicks; ++i)
            s.page->Control(1073)->findChild<QToolButton*>(arrow)->click();
    };
    // The starting values for the display cases. Each case changes as little as it can, so a
    // difference in the log points at the control it used.
    const std::map<uint32_t, uint32_t> display = {{0, 1}, {4, 0}, {6, 0}, {8, 0}, {9, 1}, {10, 0}, {13, 75}, {12, 60}};
    // Builds the full log of eight writes, since OK writes the whole page and not just what
    // changed. Only the frame skip, the maximum and the minimum vary.
    const auto skip_written = [](int32_t skip, uint32_t max = 75, uint32_t min = 60) {
        return Log{"Set DirectDrawProperties 0 1",  "Set DirectDrawProperties 4 0",
                   "Set DirectDrawProperties 6 0",  "Set DirectDrawProperties 8 " + std::to_string(skip),
                   "Set DirectDrawProperties 9 1",  "Set DirectDrawProperties 10 0",
                   "Set DirectDrawProperties 13 " + std::to_string(max),
                   "Set DirectDrawProperties 12 " + std::to_string(min)};
    };
    // Works on a copy of the table, so the cases do not affect one another.
    auto with_skip = [&](uint32_t skip) {
        auto values = display;
        values[8] = skip;
        return RecordValues{{"DirectDrawProperties", values}};
    };
    const std::vector<Case> cases = {
        {"maximum refresh 60 below minimum 75 is stored as 75 and 75", Kind::Display, with_skip(0),
         [](Sheet& s, Records&) {
             // Both numbers are within 50 to 200, so neither is refused on its own. It is the
             // maximum that gives way: 60 is raised to the minimum of 75.
             s.Type(1191, "60");
             s.Type(1190, "75");
         },
         skip_written(0, 75, 75)},
        {"frame skip 9 and the up arrow stays 9", Kind::Display, with_skip(9), [&](Sheet& s, Records&) { spin(s, "up", 1); },
         skip_written(9)},
        {"frame skip 0 and the down arrow stays 0", Kind::Display, with_skip(0),
         [&](Sheet& s, Records&) { spin(s, "down", 1); }, skip_written(0)},
        {"frame skip 4, up twice, down once", Kind::Display, with_skip(4),
         [&](Sheet& s, Records&) {
             // From 4 the clicks go to 5, 6 and back to 5.
             spin(s, "up", 2);
             spin(s, "down", 1);
         },
         skip_written(5)},
        {"the spin counts from what the edit holds", Kind::Display, with_skip(2),
         [&](Sheet& s, Records&) {
             // The property still holds 2, but the up arrow starts from the 7 in the edit and
             // gives 8.
             s.Type(1075, "7");
             spin(s, "up", 1);
         },
         skip_written(8)},
        {"the spin brings a number beyond the range back in", Kind::Display, with_skip(2),
         [&](Sheet& s, Records&) {
             // One below 12 would be 11, still beyond the limit, so the result is brought down to
             // 9.
             s.Type(1075, "12");
             spin(s, "down", 1);
         },
         skip_written(9)},
        {"the check boxes of the display", Kind::Display, with_skip(0),
         [](Sheet& s, Records&) {
             // Each click flips its box, so the five 0 or 1 properties come out opposite to the
             // starting table, while frame skip and the two rates keep their values.
             for (int id : {1049, 1052, 1062, 1074, 1172})
                 s.Get<QCheckBox>(id)->click();
         },
         {"Set DirectDrawProperties 0 0", "Set DirectDrawProperties 4 1", "Set DirectDrawProperties 6 1",
          "Set DirectDrawProperties 8 0", "Set DirectDrawProperties 9 0", "Set DirectDrawProperties 10 1",
          "Set DirectDrawProperties 13 75", "Set DirectDrawProperties 12 60"}},
        {"pause in background checked writes run-in-background 0",
         Kind::General,
         {{"IocProperties", {{0, 1}}}, {"WinUIProperties", {{0, 1}}}, {"SysClockProperties", {{0, 700}, {1, 0}}}},
         [](Sheet& s, Records&) {
             // The box starts unchecked because run-in-background is 1; the click checks it and OK
             // writes 0. The next box starts checked and is turned off, and 10000 is the highest
             // speed the page accepts.
             s.Get<QCheckBox>(1064)->click();
             s.Get<QCheckBox>(1144)->click();
             s.Type(1176, "10000");
         },
         {"Set IocProperties 0 0", "Set WinUIProperties 0 0", "Set SysClockProperties 0 10000",
          "Set SysClockProperties 1 0"}},
        {"AutoDetect reads the measured speed into the edit",
         Kind::General,
         {{"IocProperties", {{0, 1}}}, {"WinUIProperties", {{0, 1}}}, {"SysClockProperties", {{0, 350}, {1, 0}}}},
         [](Sheet& s, Records& r) {
             s.Type(1176, "5000");
             // Changed directly in the table, so it is not logged. Neither the 350 read at opening
             // nor the 5000 typed may survive: only a new read on the click can bring 3000.
             r.by_name["SysClockProperties"]->values[0] = 3000;
             s.Get<QRadioButton>(1178)->click();
             EXPECT_EQ(s.Get<QLineEdit>(1176)->text(), "3000");
             // The edit is disabled but still counts: OK writes the 3000 it shows.
             EXPECT_FALSE(s.Get<QLineEdit>(1176)->isEnabled());
         },
         {"Get SysClockProperties 0", "Set IocProperties 0 1", "Set WinUIProperties 0 1",
          "Set SysClockProperties 0 3000", "Set SysClockProperties 1 1"}},
        {"the filter level follows the slider", Kind::Audio, {{"DirectSoundProperties", {{0, 16}, {1, 1}}}},
         [](Sheet& s, Records&) {
             auto* slider = s.Get<QSlider>(1053);
             // The label is compared with the slider's own value, so the test does not depend on
             // the size of a page step.
             slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
             EXPECT_EQ(s.Get<QLabel>(1055)->text(), QString::number(slider->value()));
             // Imitates a drag: the label has to show 33 while the slider is still held down, not
             // just after it is let go.
             slider->setSliderDown(true);
             slider->setSliderPosition(33);
             EXPECT_EQ(s.Get<QLabel>(1055)->text(), "33");
             slider->setSliderDown(false);
             s.Get<QCheckBox>(1031)->click();
         },
         {"Set DirectSoundProperties 0 33", "Set DirectSoundProperties 1 0"}},
        {"radio buttons choose the menu key's and the host buttons' Acorn buttons", Kind::Keyboard,
         {{"DirectInputProperties", {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 0}}}},
         [](Sheet& s, Records&) {
             // The clicks give index 0 the value 1, index 1 the value 2, index 2 the value 1,
             // which it already had, index 3 the value 0, and turn on the box of index 4.
             for (int id : {1065, 1071, 1062, 1064, 1171})
                 qobject_cast<QAbstractButton*>(s.page->Control(id))->click();
         },
         {"Set DirectInputProperties 0 1", "Set DirectInputProperties 1 2", "Set DirectInputProperties 2 1",
          "Set DirectInputProperties 3 0", "Set DirectInputProperties 4 1"}},
        {"joystick on with a threshold of 100", Kind::Joystick, {{"DirectInputProperties", {{5, 0}, {6, 25}}}},
         [](Sheet& s, Records&) {
             s.Get<QCheckBox>(1097)->click();
             // The spaces around the number are accepted, and 100 is the highest threshold
             // allowed.
             s.Type(1099, " 100 ");
         },
         {"Set DirectInputProperties 5 1", "Set DirectInputProperties 6 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet(c.kind);
        Records records;
        sheet.Open(records, c.values);
        // Drops the reads made while opening, so the log starts with what the action causes.
        records.log.clear();
        c.act(sheet, records);
        EXPECT_TRUE(sheet.Ok());
        EXPECT_EQ(records.log, c.writes);
    }
}

namespace {

// Types into the edit as a user does, key by key at the end of its text.
void Keys(QLineEdit* edit, const QString& text)
{
    // The cursor is put at the end with nothing selected; otherwise the first character could
    // replace a selected text instead of being added to it.
    edit->setFocus();
    edit->end(false);
    for (const QChar ch : text) {
        // The event has no key code and carries just its text, which is what a line edit inserts.
        // Sent this way it counts as an edit by the user.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
    }
}

} // namespace

// A number out of range (or no number) keeps the user on the page and the sheet open,
// with the message and the focus on the field, and writes nothing; the boundary value
// then goes through.
TEST(OptionsPages, NumbersOutOfRangeKeepTheUserOnTheField)
{
    // The text has to be refused with exactly this message. The value called boundary is then
    // typed into the same field and has to be accepted; in most rows it is a limit of the range.
    struct Case {
        Kind kind;
        int field;
        const char* text;
        const char* message;
        const char* boundary;
    };
    const char* const speed_range = "Please enter an integer between 100 and 10000.";
    const char* const refresh_range = "Please enter an integer between 50 and 200.";
    // The last row is 2^32 + 50. Cut to 32 bits it would become 50 and pass, so the check has to
    // notice the overflow. The same input can be answered differently: -1 gets the range message
    // for the frame skip but "a positive integer" for the threshold.
    const Case cases[] = {
        {Kind::Joystick, 1099, "150", "Please enter an integer between 0 and 100.", "100"},
        {Kind::Joystick, 1099, "101", "Please enter an integer between 0 and 100.", "0"},
        {Kind::Joystick, 1099, "-1", "Please enter a positive integer.", "0"},
        {Kind::Joystick, 1099, "", "Please enter a positive integer.", "25"},
        {Kind::General, 1176, "99", speed_range, "100"},
        {Kind::General, 1176, "10001", speed_range, "10000"},
        {Kind::General, 1176, "fast", "Please enter a positive integer.", "700"},
        {Kind::Display, 1075, "10", "Please enter an integer between 0 and 9.", "9"},
        {Kind::Display, 1075, "-1", "Please enter an integer between 0 and 9.", "0"},
        {Kind::Display, 1075, "one", "Please enter an integer.", "0"},
        {Kind::Display, 1191, "201", refresh_range, "200"},
        {Kind::Display, 1190, "49", refresh_range, "50"},
        {Kind::Display, 1190, "4294967346", refresh_range, "50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " \"" + c.text + "\"");
        // New for each case, so the message counts below start from zero.
        MessageBoxCapture boxes;
        Sheet sheet(c.kind);
        CJoystickProperties other;  // a second tab to try to leave for
        sheet.Add(&other);
        Records records;
        // The other numbers start within their ranges. The refresh rates in particular would show
        // 0 without a value, which is below 50, and their messages would mix with those of the
        // field under test.
        sheet.Open(records,
                   {{"DirectDrawProperties", {{13, 75}, {12, 60}}}, {"SysClockProperties", {{0, 700}, {1, 0}}}});
        sheet.sheet.activateWindow();
        records.log.clear();
        QLineEdit* field = sheet.Get<QLineEdit>(c.field);
        sheet.Type(c.field, c.text);

        // The first of three attempts to get past the bad number: changing the tab, OK and Apply.
        // The tab has to go back to the first page.
        sheet.sheet.Tabs()->setCurrentIndex(1);
        EXPECT_EQ(sheet.sheet.Tabs()->currentIndex(), 0);
        EXPECT_EQ(sheet.sheet.focusWidget(), field);
        EXPECT_FALSE(sheet.Ok());
        // Enabled by hand, because a disabled button ignores a click and putting numbers into the
        // Display page does not enable it.
        sheet.sheet.ApplyButton()->setEnabled(true);
        sheet.sheet.ApplyButton()->click();
        // Three attempts, so exactly three equal messages: no attempt may stay silent or complain
        // twice.
        EXPECT_EQ(boxes.texts, std::vector<std::string>(3, c.message));
        EXPECT_EQ(sheet.sheet.focusWidget(), field);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty log.
        EXPECT_TRUE(records.log.empty()) << records.log.front();

        sheet.Type(c.field, c.boundary);
        EXPECT_TRUE(sheet.Ok());
        // Still three, so the accepted value raised no further message.
        EXPECT_EQ(boxes.texts.size(), 3u);
        EXPECT_FALSE(records.log.empty());
        // The second page is declared after the sheet and is destroyed before it, so it is taken
        // off while both exist.
        sheet.sheet.RemovePage(&other);
    }
}

// A page that fails while another is current is brought to the front with its field
// focused.
TEST(OptionsPages, OkBringsTheFailingPageForward)
{
    MessageBoxCapture boxes;
    Records records;
    CKeyboardProperties keyboard;
    CJoystickProperties joystick;
    keyboard.SetRecord(records("DirectInputProperties"));
    joystick.SetRecord(records("DirectInputProperties"));
    CPropertiesDlg sheet("Tessaly");
    sheet.AddPage(&keyboard);
    sheet.AddPage(&joystick);
    sheet.show();
    sheet.activateWindow();
    // Leaving the keyboard page is allowed, as nothing on it is out of range, and the joystick
    // page becomes the current one.
    sheet.Tabs()->setCurrentIndex(1);
    // Above the highest threshold of 100, so from here on the page can be neither left nor
    // accepted.
    qobject_cast<QLineEdit*>(joystick.Control(1099))->setText("150");
    // Leaving for the first page is refused; the keyboard page was never left with bad
    // values, so OK stops at the joystick page.
    sheet.Tabs()->setCurrentIndex(0);
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 1);
    records.log.clear();
    sheet.OkButton()->click();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.Tabs()->currentWidget(), &joystick);
    EXPECT_EQ(sheet.focusWidget(), joystick.Control(1099));
    // One message for the refused tab change and one for the refused OK.
    EXPECT_EQ(boxes.texts.size(), 2u);
    sheet.RemovePage(&keyboard);
    sheet.RemovePage(&joystick);
}

// Without its record a page shows its defaults, reads and writes nothing and lets the
// user go whatever the fields hold.
TEST(OptionsPages, WithoutARecordDefaultsShowAndNothingIsReadOrWritten)
{
    struct Case {
        Kind kind;
        std::map<int, bool> checks;
        std::map<int, QString> texts;
    };
    // What the controls show when nothing has been read. The 0 in both refresh rates is outside 50
    // to 200, so the sheet can close on it only because a page without its record skips its
    // checks.
    const Case cases[] = {
        {Kind::General, {{1064, false}, {1144, true}, {1177, false}, {1178, true}}, {{1176, "700"}}},
        {Kind::Display,
         {{1049, true}, {1052, false}, {1062, false}, {1074, true}, {1172, false}},
         {{1075, "0"}, {1191, "0"}, {1190, "0"}}},
        {Kind::Audio, {{1031, true}}, {{1055, "25"}}},
        {Kind::Keyboard,
         {{1073, true}, {1065, false}, {1069, true}, {1070, false}, {1063, true}, {1062, false}, {1067, true},
          {1064, false}, {1171, false}},
         {}},
        {Kind::Joystick, {{1097, false}}, {{1099, "25"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        MessageBoxCapture boxes;
        Sheet sheet(c.kind);
        Records records;
        // Bound and cleared again before the sheet is shown. Showing is what reads, so the log has
        // to stay empty, and any later call through the old pointer would appear in it.
        Bind(sheet.page.get(), records);
        Unbind(sheet.page.get());  // as Disconnect leaves it
        sheet.Show();
        for (const auto& [id, checked] : c.checks)
            EXPECT_EQ(qobject_cast<QAbstractButton*>(sheet.page->Control(id))->isChecked(), checked) << id;
        for (const auto& [id, text] : c.texts) {
            QWidget* control = sheet.page->Control(id);
            // The level on the Audio page, 1055, is a label; the other texts in the table are line
            // edits.
            const QString shown = qobject_cast<QLineEdit*>(control) != nullptr ? qobject_cast<QLineEdit*>(control)->text()
                                                                               : qobject_cast<QLabel*>(control)->text();
            EXPECT_EQ(shown, text) << id;
        }
        // Whatever the user does, nothing reaches a provider.
        for (QAbstractButton* button : sheet.page->findChildren<QAbstractButton*>())
            button->click();
        // Done after the clicks, so that no button can overwrite the numbers. 999999 is above the
        // upper limit of every number field, yet OK has to close the sheet without a message.
        for (QLineEdit* edit : sheet.page->findChildren<QLineEdit*>())
            edit->setText("999999");
        EXPECT_TRUE(sheet.Ok());
        EXPECT_TRUE(records.log.empty());
        EXPECT_TRUE(boxes.texts.empty());
    }
}

// The General page with only some of its records reads and writes only through those.
TEST(OptionsPages, GeneralPageUsesTheRecordsItHas)
{
    Records records;
    records.Values("WinUIProperties", {{0, 0}});
    CGeneralProperties page;
    // The other two places are the system clock's and the IOC's records; they stay null.
    page.SetRecords(records("WinUIProperties"), nullptr, nullptr);
    CPropertiesDlg sheet("Tessaly");
    sheet.AddPage(&page);
    sheet.show();
    // No read was attempted for the two missing records, and the page still opened.
    EXPECT_EQ(records.log, (Log{"Get WinUIProperties 0"}));
    records.log.clear();
    qobject_cast<QLineEdit*>(page.Control(1176))->setText("1");  // not checked: no clock
    // Run-in-background was read as 0, so the box starts checked. The click clears it, and OK
    // writes 1.
    qobject_cast<QCheckBox*>(page.Control(1064))->click();
    sheet.OkButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(records.log, (Log{"Set WinUIProperties 0 1"}));
    sheet.RemovePage(&page);
}

// Opening with AutoDetect chosen leaves the speed editable until a radio button is
// clicked; Manual enables it again.
TEST(OptionsPages, OpeningWithAutoDetectLeavesTheSpeedEditable)
{
    Records records;
    Sheet sheet(Kind::General);
    // Index 1 set to 1 opens the page with AutoDetect already chosen.
    sheet.Open(records, {{"SysClockProperties", {{0, 1800}, {1, 1}}}});
    QLineEdit* speed = sheet.Get<QLineEdit>(1176);
    EXPECT_TRUE(sheet.Get<QRadioButton>(1178)->isChecked());
    EXPECT_TRUE(speed->isEnabled());
    // The button is already checked, so this changes no state, but Qt still emits clicked for it.
    // That is enough to disable the edit, which shows that the click counts and not the choice.
    sheet.Get<QRadioButton>(1178)->click();
    EXPECT_FALSE(speed->isEnabled());
    sheet.Get<QRadioButton>(1177)->click();
    EXPECT_TRUE(speed->isEnabled());
    // The text is unchanged, as the click on AutoDetect found the same 1800 in the record.
    EXPECT_EQ(speed->text(), "1800");
}

// What the user does marks the page modified and enables Apply, except typing in the
// Display page's numbers; Apply writes the page and turns itself off again.
TEST(OptionsPages, ChangesEnableApply)
{
    // An action on a freshly opened page, and whether it has to mark the page as modified.
    struct Case {
        const char* name;
        Kind kind;
        std::function<void(Sheet&)> act;
        bool modifies;
    };
    // Makes the action for one control. The cast to the common button class lets it serve check
    // boxes and radio buttons alike.
    const auto click = [](int id) {
        return [id](Sheet& s) { qobject_cast<QAbstractButton*>(s.page->Control(id))->click(); };
    };
    // Appends a digit: 1000 becomes 10000, 2 becomes 25.
    const auto type = [](int id, const char* digit = "5") {
        // Sends key events instead of setting the text, since the test is about what typing by the
        // user does.
        return [id, digit](Sheet& s) { Keys(s.Get<QLineEdit>(id), digit); };
    };
    const std::vector<Case> cases = {
        {"General: pause in background", Kind::General, click(1064), true},
        {"General: power-on reset", Kind::General, click(1144), true},
        {"General: Manual", Kind::General, click(1177), true},
        {"General: AutoDetect", Kind::General, click(1178), true},
        {"General: typing the speed", Kind::General, type(1176, "0"), true},
        {"Display: hardware scale", Kind::Display, click(1049), true},
        {"Display: mode change", Kind::Display, click(1052), true},
        {"Display: border", Kind::Display, click(1062), true},
        {"Display: auto resize", Kind::Display, click(1074), true},
        {"Display: full screen at start", Kind::Display, click(1172), true},
        {"Display: the spin", Kind::Display,
         [](Sheet& s) { s.page->Control(1073)->findChild<QToolButton*>("down")->click(); }, true},
        {"Display: typing the frame skip", Kind::Display, type(1075), false},
        {"Display: typing the maximum", Kind::Display, type(1191), false},
        {"Display: typing the minimum", Kind::Display, type(1190), false},
        {"Audio: enabled", Kind::Audio, click(1031), true},
        {"Audio: the slider", Kind::Audio,
         [](Sheet& s) { s.Get<QSlider>(1053)->triggerAction(QAbstractSlider::SliderSingleStepSub); }, true},
        {"Keyboard: menu key", Kind::Keyboard, click(1066), true},
        {"Keyboard: first button", Kind::Keyboard, click(1071), true},
        {"Keyboard: second button", Kind::Keyboard, click(1072), true},
        {"Keyboard: third button", Kind::Keyboard, click(1068), true},
        {"Keyboard: Windows key", Kind::Keyboard, click(1171), true},
        {"Joystick: enabled", Kind::Joystick, click(1097), true},
        {"Joystick: typing the threshold", Kind::Joystick, type(1099), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet(c.kind);
        Records records;
        // Chosen so that a digit can be added and Apply still succeeds: a speed of 1000 becomes
        // 10000 and a threshold of 2 becomes 25, both within their ranges.
        sheet.Open(records, {{"DirectDrawProperties", {{13, 75}, {12, 60}}},
                             {"SysClockProperties", {{0, 1000}, {1, 0}}},
                             {"DirectInputProperties", {{6, 2}}}});
        // Filling the controls while opening must not count as a change by the user.
        EXPECT_FALSE(sheet.sheet.ApplyButton()->isEnabled());
        c.act(sheet);
        EXPECT_EQ(sheet.page->IsModified(), c.modifies);
        EXPECT_EQ(sheet.sheet.ApplyButton()->isEnabled(), c.modifies);
        // The three typing rows of the Display page end here. Their numbers, such as 75 grown to
        // 755, are therefore not applied.
        if (!c.modifies)
            continue;
        records.log.clear();
        sheet.sheet.ApplyButton()->click();
        // Unlike OK, Apply leaves the sheet open, so the page has to return to its unmodified
        // state by itself.
        EXPECT_TRUE(sheet.sheet.isVisible());
        EXPECT_FALSE(records.log.empty());
        EXPECT_FALSE(sheet.page->IsModified());
        EXPECT_FALSE(sheet.sheet.ApplyButton()->isEnabled());
    }
}

// A picture of each page on the sheet, for a look at the layout.
TEST(OptionsPages, Screenshots)
{
    Records records;
    // The values are within the ranges the pages check, because a page with a bad number would
    // refuse to be left in the loop below.
    records.Values("WinUIProperties", {{0, 1}});
    records.Values("IocProperties", {{0, 1}});
    records.Values("SysClockProperties", {{0, 2400}, {1, 0}});
    records.Values("DirectDrawProperties", {{0, 0}, {4, 1}, {6, 1}, {8, 1}, {9, 1}, {10, 0}, {13, 75}, {12, 60}});
    records.Values("DirectSoundProperties", {{0, 16}, {1, 1}});
    // One record serves two pages: 0 to 4 for the keyboard page, 5 and 6 for the joystick page.
    records.Values("DirectInputProperties", {{0, 1}, {1, 0}, {2, 1}, {3, 2}, {4, 0}, {5, 1}, {6, 24}});
    // Declared before the sheet, so the pages are still alive when the sheet is destroyed.
    std::vector<std::unique_ptr<OptionsPage>> pages;
    CPropertiesDlg sheet("Tessaly");
    for (Kind kind : {Kind::General, Kind::Display, Kind::Audio, Kind::Keyboard, Kind::Joystick}) {
        pages.push_back(MakePage(kind));
        Bind(pages.back().get(), records);
        sheet.AddPage(pages.back().get());
    }
    sheet.show();
    // In the same order as the kinds above, since the tab index picks the name.
    const char* const names[] = {"general", "display", "audio", "keyboard", "joystick"};
    for (int i = 0; i < 5; ++i) {
        sheet.Tabs()->setCurrentIndex(i);
        // Catches a page that refuses to be left, which would otherwise save the same picture
        // under another name.
        EXPECT_EQ(sheet.Tabs()->currentIndex(), i);
        // Lets the newly chosen page be laid out and painted before the picture is taken.
        QApplication::processEvents();
        Screenshot(&sheet, std::string("options_") + names[i]);
    }
    for (auto& page : pages)
        sheet.RemovePage(page.get());
}

// An owner adds its pages through "WinUI" at each Initialise, in order, and nothing
// without one; Connect binds the provider's record (none when it is missing) and
// Disconnect clears it.
TEST(PageOwners, AddThroughWinUIBindAtConnectClearAtDisconnect)
{
    InputPageOwner owner;
    // The owner becomes the class's instance just by being constructed.
    ASSERT_EQ(InputPageOwner::Instance(), &owner);
    EXPECT_EQ(owner.Pages(), (std::vector<OptionsPage*>{owner.KeyboardPage(), owner.JoystickPage()}));
    EXPECT_EQ(owner.Initialise(), 1);  // no "WinUI": nothing to add to
    // The pages exist from the start, but they have no parent until something takes them.
    EXPECT_EQ(owner.KeyboardPage()->parent(), nullptr);
    EXPECT_EQ(owner.Connect(), 1);  // no provider: bound as none
    EXPECT_EQ(owner.JoystickPage()->Record(), nullptr);

    struct View {
        WinUIRecord record{};
        std::vector<QWidget*> added;
    } view;
    // The owner field leads back to this local object: the function below captures nothing, so
    // this is how it reaches the list.
    view.record.head = {sizeof view.record, "WinUI", &view};
    view.record.AddPropertyPage = [](WinUIRecord* r, QWidget* page) -> uint32_t {
        static_cast<View*>(r->head.owner)->added.push_back(page);
        return 1;
    };
    Records records;
    ComponentManager& manager = *TestManager();
    // The manager is shared by the tests of the process, while these records are locals. They have
    // to be withdrawn at the end, or the manager would keep pointers to destroyed objects.
    manager.RegisterInterface(AsInterface(&view.record), 1);
    manager.RegisterInterface(AsInterface(records("DirectInputProperties")), 1);
    EXPECT_EQ(owner.Initialise(), 1);
    EXPECT_EQ(owner.Initialise(), 1);  // every start adds them again
    // Two calls give the same two pages twice: the owner does not remember that it has already
    // added them.
    EXPECT_EQ(view.added, (std::vector<QWidget*>{owner.KeyboardPage(), owner.JoystickPage(), owner.KeyboardPage(),
                                                 owner.JoystickPage()}));
    EXPECT_EQ(owner.Connect(), 1);
    // Asking for the name again returns the very pointer that was registered, so this compares
    // identity and not contents.
    EXPECT_EQ(owner.KeyboardPage()->Record(), records("DirectInputProperties"));
    EXPECT_EQ(owner.JoystickPage()->Record(), records("DirectInputProperties"));
    EXPECT_EQ(owner.Finalise(), 1);  // keeps everything
    // Finalise leaves the binding alone; it is Disconnect below that clears it.
    EXPECT_EQ(owner.JoystickPage()->Record(), records("DirectInputProperties"));
    EXPECT_EQ(owner.Disconnect(), 1);
    EXPECT_EQ(owner.KeyboardPage()->Record(), nullptr);
    EXPECT_EQ(owner.JoystickPage()->Record(), nullptr);
    EXPECT_TRUE(records.log.empty());  // owners never touch the properties
    manager.WithdrawInterface(AsInterface(&view.record));
    manager.WithdrawInterface(AsInterface(records("DirectInputProperties")));
}

// A host component makes its page owner once and lists it; the one that made it takes
// it away again.
TEST(PageOwners, TheFirstHolderMakesAndDeletesTheOwner)
{
    // Fatal, because an owner left over from elsewhere would make the counts and the deletion
    // below meaningless.
    ASSERT_EQ(AudioPageOwner::Instance(), nullptr);
    // Counts how often the owner's record stands in the manager's global list. It goes through the
    // current instance, so it may be called only while there is one.
    const auto listed = [] {
        const auto& globals = TestManager()->GlobalComponents();
        int count = 0;
        for (int i = 0; i < globals.Count(); ++i)
            count += *globals.At(i) == AudioPageOwner::Instance()->Record() ? 1 : 0;
        return count;
    };
    {
        // Held by pointer so that the test can end this holder at a chosen moment, before the
        // block does.
        auto first = std::make_unique<PageOwnerHold<AudioPageOwner>>();
        AudioPageOwner* owner = AudioPageOwner::Instance();
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(listed(), 1);
        {
            // Finds an owner already there and uses it. When this holder ends, the owner has to
            // remain, still listed once, because the first holder made it.
            PageOwnerHold<AudioPageOwner> second;
            EXPECT_EQ(AudioPageOwner::Instance(), owner);
        }
        EXPECT_EQ(AudioPageOwner::Instance(), owner);
        EXPECT_EQ(listed(), 1);
        // A QPointer becomes null when its widget is destroyed, so it can show that the page went
        // with its owner. The plain owner pointer must not be used after the reset below.
        const QPointer<QWidget> page = owner->Page();
        first.reset();
        EXPECT_EQ(AudioPageOwner::Instance(), nullptr);
        EXPECT_TRUE(page.isNull());
    }
    // With the first owner gone, a new holder makes another one, so the deletion also left the
    // class ready for a new start.
    PageOwnerHold<AudioPageOwner> again;
    EXPECT_NE(AudioPageOwner::Instance(), nullptr);
}
