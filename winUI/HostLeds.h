// The host keyboard's lock lights and lock states. On X11 they are XKB's named
// indicators; elsewhere (the offscreen platform of the tests) a service that keeps what
// it is sent and answers the states it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HostLedService {
public:
    virtual ~HostLedService() = default;
    // Reads Caps Lock, Num Lock and Scroll Lock; false when unknown (all off then).
    virtual bool GetLocks(bool* caps, bool* num, bool* scroll) = 0;
    // Sets one light ("Num Lock", "Caps Lock" or "Scroll Lock"); false when refused.
    virtual bool SetLight(const char* name, bool on) = 0;
};

// Keeps every light set, in order ("Num Lock=1", ...), and answers `locks`.
class RecordingLedService : public HostLedService {
public:
    bool GetLocks(bool* caps, bool* num, bool* scroll) override;
    bool SetLight(const char* name, bool on) override;

    bool locks[3] = {};  // caps, num, scroll
    bool refuse = false;
    std::vector<std::string> sent;
};

// XKB on the X11 display Qt uses; the recording service where there is none.
std::unique_ptr<HostLedService> MakeHostLedService();
