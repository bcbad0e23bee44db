// CMainFrame: the main window with its menu, toolbar, status bar and the view. Every
// menu item, toolbar button and command without a menu entry is a QAction whose data
// is its command id; one dispatcher hands an id to the frame, the view or the document.
// The embedded MainFrameComponent binds the renderer's and the sound renderer's
// records for the frame; the frame pauses the machine across host suspension (logind's
// PrepareForSleep on the system bus).
#pragma once

#include <cstdint>

#include <QMainWindow>

#include "framework/Component.h"
#include "winUI/HostComponents.h"

class CArchimedesDoc;
class CArchimedesStatusBar;
class CArchimedesView;
class CMainFrame;
class QAction;
class QToolBar;

class MainFrameComponent : public Component {
public:
    explicit MainFrameComponent(CMainFrame* frame);
    // Binds "DirectDrawRenderer" and "SoundRenderer" (occurrence 0) and titles the
    // frame "Corvane".
    int Connect() override;
    // Forgets both records.
    int Disconnect() override;

private:
    CMainFrame* m_frame;
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // The caption starts as "Tessaly"; the component joins the global list.
    explicit CMainFrame(CArchimedesDoc* doc);
    // The component leaves the global list; the view and the status bar go with the
    // window.
    ~CMainFrame() override;

    // The dispatcher; false for an id nobody handles.
    bool OnCommand(uint32_t id);
    // The action carrying a command id, or null.
    QAction* ActionFor(uint32_t id) const;
    // Shows the sound-on picture when the bound "SoundRenderer" reports enabled, the
    // sound-off one otherwise (or unbound). The toggle's "image" property is 4 or 5.
    void UpdateSoundButton();

    CArchimedesView* View() const { return m_view; }
    CArchimedesStatusBar* Bar() const { return m_bar; }
    QToolBar* Tools() const { return m_tools; }
    void Bind(DirectDrawRendererCalls* renderer, SoundRendererCalls* sound);

public Q_SLOTS:
    // logind: true before the host suspends, false after it resumes.
    void OnPrepareForSleep(bool suspending);

Q_SIGNALS:
    // The window closes: the quit query agreed and the machine is torn down.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QAction* MakeAction(uint32_t id, const QString& text, const QString& tip = {});

    CArchimedesDoc* m_doc;
    MainFrameComponent m_component;
    CArchimedesView* m_view;
    CArchimedesStatusBar* m_bar;
    QToolBar* m_tools;
    DirectDrawRendererCalls* m_renderer = nullptr;
    SoundRendererCalls* m_sound = nullptr;
};
