// Page owners: the small global components that own the front end's Options pages. An
// owner makes its pages when it is made and deletes them when it is deleted; at every
// Initialise it adds them to the sheet through "WinUI" (nothing without it), at Connect
// it binds the providers' "...Properties" records into them (a missing one as none) and
// at Disconnect it clears them. Its other lifecycle hooks are the Component defaults.
//
//   GeneralPageOwner  made by start-up, deleted by the document's OnCloseDocument
//   VideoPageOwner    made once by the DirectDrawRenderer constructor
//   AudioPageOwner    made once by the DirectSound constructor
//   InputPageOwner    made once by the DirectXInput constructor (two pages)
// A host component deletes the owner it made in its destructor; the next one made
// makes a new owner. Without an application object (no user interface) owners have
// no pages.
#pragma once

#include <vector>

#include "framework/Component.h"

class CAudioProperties;
class CGeneralProperties;
class CJoystickProperties;
class CKeyboardProperties;
class CVideoProperties;
class OptionsPage;
class RecordPage;
struct PropertiesRecord;

class PageOwner : public Component {
public:
    ~PageOwner() override;
    int Initialise() override;
    // Bind and clear the records of the pages owned with a record name.
    int Connect() override;
    int Disconnect() override;
    const std::vector<OptionsPage*>& Pages() const { return m_pages; }

protected:
    PageOwner() = default;
    // Takes the page (null without an application object).
    template <typename Page>
    Page* Own()
    {
        Page* page = HasUi() ? new Page : nullptr;
        if (page != nullptr)
            m_pages.push_back(page);
        return page;
    }
    // Takes the page, which Connect binds to the record published under that name.
    template <typename Page>
    Page* Own(const char* record_name)
    {
        Page* page = Own<Page>();
        if (page != nullptr)
            m_bound.push_back({page, record_name});
        return page;
    }
    // The record published under that name, occurrence 0, or null.
    static PropertiesRecord* FindProperties(const char* name);

private:
    struct Bound {
        RecordPage* page;
        const char* record_name;
    };
    static bool HasUi();
    std::vector<OptionsPage*> m_pages;
    std::vector<Bound> m_bound;
};

class GeneralPageOwner : public PageOwner {
public:
    GeneralPageOwner();
    int Connect() override;
    int Disconnect() override;
    CGeneralProperties* Page() const { return m_page; }
    // Start-up's factory (CArchimedesDoc::SetGeneralPageOwnerFactory).
    static Component* Make();

private:
    CGeneralProperties* m_page;
};

class VideoPageOwner : public PageOwner {
public:
    VideoPageOwner();
    ~VideoPageOwner() override;
    CVideoProperties* Page() const { return m_page; }
    static VideoPageOwner* Instance();

private:
    CVideoProperties* m_page;
};

class AudioPageOwner : public PageOwner {
public:
    AudioPageOwner();
    ~AudioPageOwner() override;
    CAudioProperties* Page() const { return m_page; }
    static AudioPageOwner* Instance();

private:
    CAudioProperties* m_page;
};

class InputPageOwner : public PageOwner {
public:
    InputPageOwner();
    ~InputPageOwner() override;
    CKeyboardProperties* KeyboardPage() const { return m_keyboard; }
    CJoystickProperties* JoystickPage() const { return m_joystick; }
    static InputPageOwner* Instance();

private:
    CKeyboardProperties* m_keyboard;
    CJoystickProperties* m_joystick;
};

// A host component's hold on its page owner: makes the owner and lists it globally when
// none exists yet; the one that made it takes it off the list and deletes it.
template <typename Owner>
class PageOwnerHold {
public:
    PageOwnerHold()
    {
        if (Owner::Instance() == nullptr) {
            m_owner = new Owner;
            m_owner->AddGlobal();
        }
    }
    ~PageOwnerHold()
    {
        if (m_owner != nullptr) {
            m_owner->RemoveGlobal();
            delete m_owner;
        }
    }
    PageOwnerHold(const PageOwnerHold&) = delete;
    PageOwnerHold& operator=(const PageOwnerHold&) = delete;

private:
    Owner* m_owner = nullptr;
};

// Makes start-up create the General page owner (the program does this once).
void InstallGeneralPageOwner();
