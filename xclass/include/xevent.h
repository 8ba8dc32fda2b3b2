#pragma once
// The record the runtime hands to an item's OnEvent and mouse handlers and
// that child lists pass down the item tree. Words that may carry an address
// (wParam, lParam, x, the filter and the items) are pointer-wide.
//
// Event ids are process-unique numbers the runtime draws from ONLYID at
// start-up; compare them only with the statics below, never with literals.
// ONLYID and the ids are defined once, in the runtime library, so every module
// sees the same numbers.
#include <cstdint>

class Item;

#ifndef XEVENT_API
#define XEVENT_API __attribute__((visibility("default")))
#endif

class Event
{
public:
    typedef bool (*FILTER)(Item* item, int message, Event* e);

    int32_t wndMsg;   // non-zero: a raw window message for OnAcceptWndMsg
    uint32_t message; // a window message number or an event id
    uintptr_t wParam;
    intptr_t lParam;
    int32_t param3;
    int32_t param4; // left alone by init
    FILTER filter;
    intptr_t x; // a position, or the name text or rectangle some ids carry
    int32_t y;
    int32_t result;
    Item* source;
    Item* skip; // the item the event is meant for; broadcasts pass over it
    bool toChild;
    Item* resultItem;

    // Every word starts defined, param4 included: init leaves it alone, and a
    // new record must not carry whatever its memory held.
    Event(uint32_t message, uintptr_t wParam, intptr_t lParam, Item* source = nullptr, Item* skip = nullptr)
        : wndMsg(0), param4(0)
    {
        init(message, wParam, lParam, source, skip);
    }

    // Reuses a record: keeps wndMsg and param4.
    void init(uint32_t message, uintptr_t wParam, intptr_t lParam, Item* source, Item* skip)
    {
        this->message = message;
        this->wParam = wParam;
        this->lParam = lParam;
        param3 = 0;
        filter = nullptr;
        x = 0;
        y = 0;
        result = 0;
        this->source = source;
        this->skip = skip;
        toChild = true;
        resultItem = nullptr;
    }

    Event(const Event&) = default;
    Event& operator=(const Event&) = default;

    // A new id from the process-wide counter (the first is 101).
    XEVENT_API static uint32_t ONLYID();

    XEVENT_API static uint32_t EVENT_MOUSE;
    XEVENT_API static uint32_t EVENT_MOUSE_MOV;
    XEVENT_API static uint32_t EVENT_MOUSE_LDWON;
    XEVENT_API static uint32_t EVENT_MOUSE_LUP;
    XEVENT_API static uint32_t EVENT_MOUSE_RDWON;
    XEVENT_API static uint32_t EVENT_MOUSE_RUP;
    XEVENT_API static uint32_t EVENT_MOUSE_LDB;
    XEVENT_API static uint32_t EVENT_MOUSE_RDB;
    XEVENT_API static uint32_t EVENT_MOUSE_LUP_LOST;
    XEVENT_API static uint32_t EVENT_SAVEXML;
    XEVENT_API static uint32_t EVENT_TITEMDRAW;
    XEVENT_API static uint32_t EVENT_SAVE_FILE;
    XEVENT_API static uint32_t EVENT_FUN;
    XEVENT_API static uint32_t EVENT_SCRIPTCALLSUB;
    XEVENT_API static uint32_t EVENT_POINTIN;
    XEVENT_API static uint32_t EVENT_GETDOCSIZE;
    XEVENT_API static uint32_t EVENT_GETMAXOBJSZ;
    XEVENT_API static uint32_t EVENT_MOVPOS;
    XEVENT_API static uint32_t EVENT_GETFIRSTSHOW;
    XEVENT_API static uint32_t EVENT_CHGWND;
    XEVENT_API static uint32_t EVENT_OUTOTHERSHAR;
    XEVENT_API static uint32_t EVENT_SENDUSECLIP;
    XEVENT_API static uint32_t EVENT_GETTYPESETITEM;
    XEVENT_API static uint32_t EVENT_PROPERTY_EDIT;
    XEVENT_API static uint32_t EVENT_WNDPAINT;
    XEVENT_API static uint32_t EVENT_DELOBJECT;
    XEVENT_API static uint32_t EVENT_GETSTRING;
    XEVENT_API static uint32_t EVENT_IOP2P;
    XEVENT_API static uint32_t EVENT_FUNTOALLSUB;
    XEVENT_API static uint32_t EVENT_RECORD;
    XEVENT_API static uint32_t EVENT_DBASE_COM;
};

class MouseEvent : public Event
{
public:
    int32_t action;
    int32_t extra1; // two further words nothing reads; zeroed so no word is left unset
    int32_t extra2;

    MouseEvent(int32_t action, int32_t x, int32_t y) : Event(EVENT_MOUSE, 0, 0, nullptr, nullptr)
    {
        this->action = action;
        this->x = x;
        this->y = y;
        extra1 = 0;
        extra2 = 0;
    }
    ~MouseEvent() {}

    MouseEvent(const MouseEvent&) = default;
    MouseEvent& operator=(const MouseEvent&) = default;

    // Whether the left (right) button is down at this moment.
    XEVENT_API static bool LBISDOWN();
    XEVENT_API static bool RBISDOWN();

    static constexpr int MOVE = 1;
    static constexpr int LBDOWN = 2;
    static constexpr int LBUP = 3;
    static constexpr int LBCLIK = 4;
    static constexpr int LBDCLIK = 5;
    static constexpr int RBDOWN = 16;
    static constexpr int RBUP = 17;
    static constexpr int RBCLIK = 18;
    static constexpr int RBDCLIK = 19;
    // Exported for callers that name them; the window raises none of these
    // and an item takes no action on them.
    static constexpr int MOUSEOUT = 40;
    static constexpr int SCOLLUP = 50;
    static constexpr int SCOLLDOWN = 51;
    static constexpr int LBDOWN_LostFocus = 200;

    // Button codes of an item's mouse-down state.
    static constexpr int LEFT = 1;
    static constexpr int RIGHT = 2;
};
