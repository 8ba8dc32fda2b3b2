#pragma once
// The event objects that position notifications signal and that the
// sound threads wait on, in place of the platform's event handles.
#include <cstdint>

#include "platformdsound_api.h"

#define DSEVENT_INFINITE 0xFFFFFFFFu
#define DSEVENT_TIMEOUT -1

class PLATFORMDSOUND_API DSEvent
{
public:
    // An auto-reset event lets one wait through per Set; a manual-reset
    // event stays set until Reset.
    explicit DSEvent(bool manualReset = false, bool initiallySet = false);
    virtual ~DSEvent();
    DSEvent(const DSEvent&) = delete;
    DSEvent& operator=(const DSEvent&) = delete;

    // Virtual so that a caller can watch the signals (tests log their order).
    virtual void Set();
    void Reset();
    bool IsSet() const;

    // True when the event was (or became) set within timeoutMs.
    bool Wait(uint32_t timeoutMs = DSEVENT_INFINITE);
    // The index of the first set event in array order, taking it when it is
    // auto-reset; DSEVENT_TIMEOUT when none is set within timeoutMs. Null
    // entries are skipped.
    static int WaitAny(DSEvent* const* events, int count, uint32_t timeoutMs = DSEVENT_INFINITE);

private:
    bool m_manualReset;
    bool m_set;
};
