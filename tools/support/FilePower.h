// Takes from a process the power to pass file permission checks, so that a test run as
// root sees a file's mode refuse it as any other user would. Root reads, writes and
// searches every file whatever its mode through two capabilities (CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH); giving up just these two keeps root's ownership of the test's own
// files and its reach into the build tree, wherever the checkout lives (a change of user
// cannot enter a checkout in a folder of mode 0700, such as root's home or a `mktemp -d`).
// Header-only and on the host's system headers alone, so the tests of every program may
// use it.
#pragma once

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

// Gives up the two capabilities for the calling process and for every program it then
// starts (they leave the bounding set, from which a program started by root would take
// them back). Meant for a forked child before it runs or execs what the test checks.
// True when neither capability is left; false when they could not be given up.
inline bool GiveUpFilePower()
{
    constexpr int powers[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    for (const int power : powers)
        if (prctl(PR_CAPBSET_READ, power, 0, 0, 0) == 1 && prctl(PR_CAPBSET_DROP, power, 0, 0, 0) != 0)
            return false;
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, sets) != 0)
        return false;
    for (const int power : powers) {
        const uint32_t bit = 1u << (power % 32);
        __user_cap_data_struct& set = sets[power / 32];
        set.effective &= ~bit;
        set.permitted &= ~bit;
        set.inheritable &= ~bit;
    }
    if (syscall(SYS_capset, &header, sets) != 0)
        return false;
    // Read back: nothing of either capability remains.
    if (syscall(SYS_capget, &header, sets) != 0)
        return false;
    for (const int power : powers) {
        const uint32_t bit = 1u << (power % 32);
        const __user_cap_data_struct& set = sets[power / 32];
        if (((set.effective | set.permitted | set.inheritable) & bit) != 0 ||
            prctl(PR_CAPBSET_READ, power, 0, 0, 0) == 1)
            return false;
    }
    return true;
}
