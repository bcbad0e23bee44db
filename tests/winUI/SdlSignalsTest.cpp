// SDL as the front end starts it leaves SIGINT and SIGTERM to the program, which ends on
// both (CArchimedesApp): SDL's own handler would turn them into a quit event that nothing
// reads.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>

#include <SDL.h>

#include "winUI/HostJoystick.h"
#include "winUI/SdlSoundSink.h"
#include "winUI/SdlSubSystem.h"

namespace {

// Sets SIGINT and SIGTERM to their default actions for the life of the object, and puts
// back what was there.
class DefaultEndSignals {
public:
    DefaultEndSignals()
    {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_int);
        sigaction(SIGTERM, &action, &m_term);
    }
    ~DefaultEndSignals()
    {
        sigaction(SIGINT, &m_int, nullptr);
        sigaction(SIGTERM, &m_term, nullptr);
    }
    DefaultEndSignals(const DefaultEndSignals&) = delete;
    DefaultEndSignals& operator=(const DefaultEndSignals&) = delete;

private:
    struct sigaction m_int = {};
    struct sigaction m_term = {};
};

bool AtDefault(int signal_number)
{
    struct sigaction action = {};
    sigaction(signal_number, nullptr, &action);
    return action.sa_handler == SIG_DFL;
}

} // namespace

// Each row starts a part of SDL as the front end does, on an SDL that has nothing started
// and no hint set (SDL_Quit clears the hints), with both signals at their default actions,
// and finds them still there while the part runs.
TEST(SdlSignals, SdlStartedByTheFrontEndInstallsNoSignalHandler)
{
    struct Row {
        const char* what;
        std::function<void()> run;  // starts the part, checks while it runs, ends it
    };
    const auto check = [] {
        EXPECT_TRUE(AtDefault(SIGINT)) << "SDL handles SIGINT";
        EXPECT_TRUE(AtDefault(SIGTERM)) << "SDL handles SIGTERM";
    };
    const Row rows[] = {
        {"the sound sink",
         [&] {
             SdlSoundSink sink;
             ASSERT_TRUE(sink.Open()) << SDL_GetError();
             check();
         }},
        {"the joystick",
         [&] {
             // A joystick for it to open, which SDL's joystick subsystem must be up to take.
             // Then the event handling that started with it (the part that would install
             // the handlers) stops again and the hint is taken back, so that the joystick's
             // own start starts the event handling anew, as the only one that can keep
             // SDL's handlers out.
             ASSERT_TRUE(StartSdlSubSystem(SDL_INIT_JOYSTICK)) << SDL_GetError();
             const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
             ASSERT_GE(index, 0) << SDL_GetError();
             for (int held = 0; held < 4 && SDL_WasInit(SDL_INIT_EVENTS) != 0; ++held)
                 SDL_QuitSubSystem(SDL_INIT_EVENTS);  // the joystick's start holds it more than once
             ASSERT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u);
             ASSERT_EQ(SDL_NumJoysticks(), 1);
             SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");
             {
                 HostJoystick joystick;
                 EXPECT_TRUE(joystick.Open());
                 check();
             }
             SDL_JoystickDetachVirtual(index);
             SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DefaultEndSignals defaults;
        SDL_Quit();
        row.run();
    }
}
