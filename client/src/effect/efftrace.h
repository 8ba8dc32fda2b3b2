#pragma once
// Whether the effect reports are written. A report below the trace
// threshold costs the test of a flag: a call that makes several reports (a
// hit) asks the trace service once for all of them (EffTrace::Scope);
// outside a scope each test asks it, without formatting anything. Main
// thread only, as every effect object.
#include <cstdint>

#include "ixprobe.h"

// The trace level of the effect reports: a trace threshold above it keeps
// the effect manager quiet.
inline constexpr unsigned kEffectTraceLevel = 302;

class EffTrace
{
public:
    static bool On() { return s_known >= 0 ? s_known != 0 : Ask(); }

    // The answer kept for the time of one call; scopes nest.
    class Scope
    {
    public:
        Scope() : m_saved(s_known) { s_known = Ask() ? 1 : 0; }
        ~Scope() { s_known = m_saved; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        int8_t m_saved;
    };

private:
    static bool Ask() { return ixprobe::getInstance()->isLevelOn(kEffectTraceLevel) != 0; }
    // -1: no scope open.
    static inline int8_t s_known = -1;
};
