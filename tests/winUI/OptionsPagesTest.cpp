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
#include <QLabel>
#include <QLineEdit>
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

// A provider's record that answers from a table (an index it does not hold leaves the
// value alone, as providers do) and notes every call.
class RecordingProperties {
public:
    RecordingProperties(const char* name, Log* log, std::map<uint32_t, uint32_t> values)
        : values(std::move(values)), m_log(log), m_name(name)
    {
        record = {{sizeof record, m_name.c_str(), this}, &Set, &Get};
    }
    PropertiesRecord record;
    std::map<uint32_t, uint32_t> values;

private:
    static RecordingProperties* Self(PropertiesRecord* r) { return static_cast<RecordingProperties*>(r->head.owner); }
    static uint32_t Set(PropertiesRecord* r, uint32_t index, const uint32_t* value)
    {
        Self(r)->m_log->push_back("Set " + Self(r)->m_name + " " + std::to_string(index) + " " +
                                  std::to_string(static_cast<int32_t>(*value)));
        Self(r)->values[index] = *value;
        return 1;
    }
    static uint32_t Get(PropertiesRecord* r, uint32_t index, uint32_t* value)
    {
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
    Log log;
    std::map<std::string, std::unique_ptr<RecordingProperties>> by_name;
    PropertiesRecord* operator()(const std::string& name)
    {
        auto& slot = by_name[name];
        if (!slot)
            slot = std::make_unique<RecordingProperties>(name.c_str(), &log, std::map<uint32_t, uint32_t>{});
        return &slot->record;
    }
    void Values(const std::string& name, std::map<uint32_t, uint32_t> values)
    {
        (*this)(name);
        by_name[name]->values = std::move(values);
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
    return nullptr;
}

// Binds the page's record(s) as its owner does at Connect.
void Bind(OptionsPage* page, Records& records)
{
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

// One page (and optionally a second one) on a real sheet, shown without a modal loop.
struct Sheet {
    explicit Sheet(Kind kind) : page(MakePage(kind)) { sheet.AddPage(page.get()); }
    void Add(OptionsPage* other) { sheet.AddPage(other); }
    void Show()
    {
        sheet.show();
        QApplication::processEvents();
    }
    // True when the sheet closed.
    bool Ok()
    {
        sheet.OkButton()->click();
        return !sheet.isVisible();
    }
    template <typename W>
    W* Get(int id) const
    {
        auto* control = qobject_cast<W*>(page->Control(id));
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }
    void Type(int id, const QString& text) const
    {
        QLineEdit* edit = Get<QLineEdit>(id);
        edit->setText(text);
    }

    std::unique_ptr<OptionsPage> page;
    CPropertiesDlg sheet{"Tessaly"};
};

} // namespace

// Each page reads its properties in its order when first shown, shows them, and on OK
// writes what it shows back in its order.
TEST(OptionsPages, ReadAndWriteOrders)
{
    struct Case {
        const char* name;
        Kind kind;
        std::map<std::string, std::map<uint32_t, uint32_t>> values;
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
             EXPECT_FALSE(s.Get<QCheckBox>(1049)->isChecked());
             EXPECT_TRUE(s.Get<QCheckBox>(1052)->isChecked());
             EXPECT_TRUE(s.Get<QCheckBox>(1062)->isChecked());
             EXPECT_EQ(s.Get<QLineEdit>(1075)->text(), "3");
             EXPECT_FALSE(s.Get<QCheckBox>(1074)->isChecked());
             EXPECT_TRUE(s.Get<QCheckBox>(1172)->isChecked());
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
             for (int id : {1073, 1065, 1066})
                 EXPECT_FALSE(s.Get<QRadioButton>(id)->isChecked()) << id;
         }},
        {"Joystick",
         Kind::Joystick,
         {{"DirectInputProperties", {{5, 1}, {6, 40}}}},
         {"Get DirectInputProperties 5", "Get DirectInputProperties 6"},
         {"Set DirectInputProperties 5 1", "Set DirectInputProperties 6 40"},
         [](const Sheet& s) {
             EXPECT_TRUE(s.Get<QCheckBox>(1097)->isChecked());
             EXPECT_EQ(s.Get<QLineEdit>(1099)->text(), "40");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet(c.kind);
        Records records;
        for (const auto& [name, values] : c.values)
            records.Values(name, values);
        Bind(sheet.page.get(), records);
        sheet.Show();
        EXPECT_EQ(records.log, c.reads);
        c.shown(sheet);
        records.log.clear();
        EXPECT_TRUE(sheet.Ok());
        EXPECT_EQ(records.log, c.writes);
    }
}

// What the user does on a page reaches the properties; the edge cases of the pages.
TEST(OptionsPages, UserChangesAndEdgeCases)
{
    struct Case {
        const char* name;
        Kind kind;
        std::map<std::string, std::map<uint32_t, uint32_t>> values;
        std::function<void(Sheet&, Records&)> act;
        Log writes;
    };
    const auto spin = [](Sheet& s, const char* arrow, int clicks) {
        for (int i = 0; i < clicks; ++i)
            s.page->Control(1073)->findChild<QToolButton*>(arrow)->click();
    };
    const std::map<uint32_t, uint32_t> display = {{0, 1}, {4, 0}, {6, 0}, {8, 0}, {9, 1}, {10, 0}, {13, 75}, {12, 60}};
    const auto skip_written = [](int32_t skip, uint32_t max = 75, uint32_t min = 60) {
        return Log{"Set DirectDrawProperties 0 1",  "Set DirectDrawProperties 4 0",
                   "Set DirectDrawProperties 6 0",  "Set DirectDrawProperties 8 " + std::to_string(skip),
                   "Set DirectDrawProperties 9 1",  "Set DirectDrawProperties 10 0",
                   "Set DirectDrawProperties 13 " + std::to_string(max),
                   "Set DirectDrawProperties 12 " + std::to_string(min)};
    };
    auto with_skip = [&](uint32_t skip) {
        auto values = display;
        values[8] = skip;
        return std::map<std::string, std::map<uint32_t, uint32_t>>{{"DirectDrawProperties", values}};
    };
    const std::vector<Case> cases = {
        {"maximum refresh 60 below minimum 75 is stored as 75 and 75", Kind::Display, with_skip(0),
         [](Sheet& s, Records&) {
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
             spin(s, "up", 2);
             spin(s, "down", 1);
         },
         skip_written(5)},
        {"the spin counts from what the edit holds", Kind::Display, with_skip(2),
         [&](Sheet& s, Records&) {
             s.Type(1075, "7");
             spin(s, "up", 1);
         },
         skip_written(8)},
        {"the spin brings a number beyond the range back in", Kind::Display, with_skip(2),
         [&](Sheet& s, Records&) {
             s.Type(1075, "12");
             spin(s, "down", 1);
         },
         skip_written(9)},
        {"the check boxes of the display", Kind::Display, with_skip(0),
         [](Sheet& s, Records&) {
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
             r.by_name["SysClockProperties"]->values[0] = 3000;
             s.Get<QRadioButton>(1178)->click();
             EXPECT_EQ(s.Get<QLineEdit>(1176)->text(), "3000");
             EXPECT_FALSE(s.Get<QLineEdit>(1176)->isEnabled());
         },
         {"Get SysClockProperties 0", "Set IocProperties 0 1", "Set WinUIProperties 0 1",
          "Set SysClockProperties 0 3000", "Set SysClockProperties 1 1"}},
        {"the filter level follows the slider", Kind::Audio, {{"DirectSoundProperties", {{0, 16}, {1, 1}}}},
         [](Sheet& s, Records&) {
             auto* slider = s.Get<QSlider>(1053);
             slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
             EXPECT_EQ(s.Get<QLabel>(1055)->text(), QString::number(slider->value()));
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
             for (int id : {1065, 1071, 1062, 1064, 1171})
                 qobject_cast<QAbstractButton*>(s.page->Control(id))->click();
         },
         {"Set DirectInputProperties 0 1", "Set DirectInputProperties 1 2", "Set DirectInputProperties 2 1",
          "Set DirectInputProperties 3 0", "Set DirectInputProperties 4 1"}},
        {"joystick on with a threshold of 100", Kind::Joystick, {{"DirectInputProperties", {{5, 0}, {6, 25}}}},
         [](Sheet& s, Records&) {
             s.Get<QCheckBox>(1097)->click();
             s.Type(1099, " 100 ");
         },
         {"Set DirectInputProperties 5 1", "Set DirectInputProperties 6 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet(c.kind);
        Records records;
        for (const auto& [name, values] : c.values)
            records.Values(name, values);
        Bind(sheet.page.get(), records);
        sheet.Show();
        records.log.clear();
        c.act(sheet, records);
        EXPECT_TRUE(sheet.Ok());
        EXPECT_EQ(records.log, c.writes);
    }
}
