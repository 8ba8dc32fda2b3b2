#pragma once
// Time and waiting: the millisecond clock, events, one-shot multimedia timers
// and the waits. All of them follow the layer's one clock, which tests switch
// to a fake one (winheadless.h).
#include "platformwin_api.h"
#include "wintypes.h"

#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u

#define TIME_ONESHOT 0x0000u
#define TIME_PERIODIC 0x0001u
#define TIME_CALLBACK_FUNCTION 0x0000u
#define TIME_CALLBACK_EVENT_SET 0x0010u
#define TIME_CALLBACK_EVENT_PULSE 0x0020u
#define TIME_KILL_SYNCHRONOUS 0x0100u

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// Queue status and wake masks.
#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_RAWINPUT 0x0400u
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

#define MWMO_WAITALL 0x0001u
#define MWMO_ALERTABLE 0x0002u
#define MWMO_INPUTAVAILABLE 0x0004u

using MMRESULT = UINT;
using LPTIMECALLBACK = void (*)(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

// Milliseconds of the layer's clock, wrapping at 32 bits.
PLATFORMWIN_API DWORD timeGetTime();
PLATFORMWIN_API DWORD GetTickCount();

// The high-resolution counter: 1,000,000 counts a second on the layer's one
// clock, so under the fake clock it moves only with it (1000 counts a
// millisecond). Both answer TRUE, and FALSE for a null pointer.
union LARGE_INTEGER
{
    struct
    {
        DWORD LowPart;
        LONG HighPart;
    };
    int64_t QuadPart;
};
PLATFORMWIN_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
PLATFORMWIN_API BOOL QueryPerformanceCounter(LARGE_INTEGER* count);

// The resolution is always 1 ms; these only check their argument.
PLATFORMWIN_API MMRESULT timeBeginPeriod(UINT period);
PLATFORMWIN_API MMRESULT timeEndPeriod(UINT period);

// Events (names are not supported: a named event is refused).
PLATFORMWIN_API HANDLE CreateEventA(void* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
PLATFORMWIN_API BOOL SetEvent(HANDLE event);
PLATFORMWIN_API BOOL ResetEvent(HANDLE event);
PLATFORMWIN_API BOOL CloseHandle(HANDLE handle);
PLATFORMWIN_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// One-shot timers that set an event (TIME_ONESHOT | TIME_CALLBACK_EVENT_SET,
// the callback argument being the event). Other kinds are refused with 0.
PLATFORMWIN_API MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user,
                                      UINT flags);
PLATFORMWIN_API MMRESULT timeKillEvent(UINT timerId);

// Waits for one of the handles or for queued messages of the wake mask.
// Queued input wakes it whether or not it arrived before the call.
PLATFORMWIN_API DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                                  DWORD wakeMask, DWORD flags);
PLATFORMWIN_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                                DWORD milliseconds, DWORD wakeMask);
PLATFORMWIN_API void Sleep(DWORD milliseconds);
