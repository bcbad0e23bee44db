// The front end's five Options pages. Each member starts at its default, which is what a
// page shows while its record is not bound.
//
//   General         "WinUIProperties" 0, "IocProperties" 0, "SysClockProperties" 0, 1
//   Display         "DirectDrawProperties" 0, 4, 6, 8, 9, 10, 13, 12
//   Audio           "DirectSoundProperties" 0, 1
//   Keyboard/Mouse  "DirectInputProperties" 0 to 4
//   Joystick        "DirectInputProperties" 5, 6
#pragma once

#include "winUI/OptionsPage.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QToolButton;

class CGeneralProperties : public OptionsPage {
    Q_OBJECT
public:
    enum : int { IDD = 156 };
    CGeneralProperties();

    void SetRecords(PropertiesRecord* winui, PropertiesRecord* clock, PropertiesRecord* ioc);
    PropertiesRecord* WinUIRecord() const { return m_winui; }
    PropertiesRecord* ClockRecord() const { return m_clock; }
    PropertiesRecord* IocRecord() const { return m_ioc; }

    void OnManual();
    // The edit off and the clock's measured speed in it.
    void OnAutoDetect();

    int32_t m_pause_in_background = 0;
    int32_t m_power_on_reset = 1;
    int32_t m_speed_mode = 1;  // 0 Manual, 1 AutoDetect
    int32_t m_speed = 700;

protected:
    void ReadProperties() override;
    void ShowMembers() override;
    bool TakeControls() override;
    void WriteProperties() override;

private:
    PropertiesRecord* m_winui = nullptr;
    PropertiesRecord* m_clock = nullptr;
    PropertiesRecord* m_ioc = nullptr;
    QCheckBox* m_pause_box;
    QCheckBox* m_reset_box;
    QButtonGroup* m_mode_group;
    QLineEdit* m_speed_edit;
};

// The up and down arrows beside an edit. As a spin control with its default range
// (high end at the bottom), the up arrow reports a change of -1 and the down arrow +1.
class SpinArrows : public QWidget {
    Q_OBJECT
public:
    explicit SpinArrows(QWidget* parent);
    QToolButton* Up() const { return m_up; }
    QToolButton* Down() const { return m_down; }

Q_SIGNALS:
    void deltaPos(int delta);

private:
    QToolButton* m_up;
    QToolButton* m_down;
};

class CVideoProperties : public RecordPage {
    Q_OBJECT
public:
    enum : int { IDD = 151 };
    CVideoProperties();

    // The frame skip edit's number minus the spin's change, kept within 0 to 9.
    void OnFrameSkipSpin(int delta);

    int32_t m_hardware_scale = 1;
    int32_t m_allow_mode_change = 0;
    int32_t m_draw_border = 0;
    int32_t m_auto_resize = 1;
    int32_t m_frame_skip = 0;
    int32_t m_full_screen_start = 0;
    int32_t m_max_refresh = 0;
    int32_t m_min_refresh = 0;

protected:
    void ReadProperties() override;
    void ShowMembers() override;
    bool TakeControls() override;
    void WriteProperties() override;

private:
    struct Property {
        uint32_t index;
        int32_t CVideoProperties::*member;
    };
    static const Property PROPERTIES[8];

    QCheckBox* m_scale_box;
    QCheckBox* m_mode_box;
    QCheckBox* m_border_box;
    QCheckBox* m_resize_box;
    QCheckBox* m_full_screen_box;
    QLineEdit* m_skip_edit;
    QLineEdit* m_max_edit;
    QLineEdit* m_min_edit;
};

class CAudioProperties : public RecordPage {
    Q_OBJECT
public:
    enum : int { IDD = 144 };
    CAudioProperties();

    int32_t m_enabled = 1;
    int32_t m_filter_level = 25;
    QString m_level_text;

protected:
    void ReadProperties() override;
    void ShowMembers() override;
    bool TakeControls() override;
    void WriteProperties() override;

private:
    QCheckBox* m_enabled_box;
    QSlider* m_slider;
    QLabel* m_level;
};

class CKeyboardProperties : public RecordPage {
    Q_OBJECT
public:
    enum : int { IDD = 158 };
    CKeyboardProperties();

    // 0 the menu key's group, 1 to 3 the host buttons' groups.
    QButtonGroup* Group(int index) const { return m_groups[index]; }

    int32_t m_menu_button = 0;
    int32_t m_first_button = 0;
    int32_t m_second_button = 2;
    int32_t m_third_button = 1;
    int32_t m_windows_key_break = 0;

protected:
    void ReadProperties() override;
    void ShowMembers() override;
    bool TakeControls() override;
    void WriteProperties() override;

private:
    int32_t* Member(int index);

    QButtonGroup* m_groups[4];
    QCheckBox* m_break_box;
};

class CJoystickProperties : public RecordPage {
    Q_OBJECT
public:
    enum : int { IDD = 167 };
    CJoystickProperties();

    int32_t m_enabled = 0;
    int32_t m_threshold = 25;

protected:
    void ReadProperties() override;
    void ShowMembers() override;
    bool TakeControls() override;
    void WriteProperties() override;

private:
    QCheckBox* m_enabled_box;
    QLineEdit* m_threshold_edit;
};
