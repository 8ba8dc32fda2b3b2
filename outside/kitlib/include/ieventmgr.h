#pragma once
// The game's event hub as the libraries see it: the event record, the
// listener interface and the hub interface. The game world implements the
// hub (its GameEventMgr item); the debug tools, the physics body and the NPC
// AI fire events through it and listen to it. Calls are synchronous and come
// from the main thread.
#include <cstdint>

#include "objptr.h"
#include "vobject.h"

// The interface id under which the hub item answers its IEventMgr part.
inline constexpr uint64_t IID_IEventMgr = qfxMakeId(0xbcb68490, 0x5e88469a);

// Event kinds the libraries fire and listen for.
enum GameEventKind : int32_t
{
    GEVT_NPCDEAD = 8,       // an NPC died; text: its name
    GEVT_STOPEMIT = 14,     // stops an object emitter
    GEVT_DBGCMD = 18,       // a debug command; text: the command
    GEVT_ADDPLAYERRGN = 19, // pointer: the AI root's player-region interface
    GEVT_NAMED = 21,        // a named event without value; text: the name
    GEVT_NAMED_INT = 22,    // a named event with iValue; text: the name
    GEVT_NAMED_FLOAT = 23,  // a named event with fValue; text: the name
    GEVT_DBGTEXT = 10000,   // a debug text line; iValue: its colour, text: the line
};

// The event record. The hub hands the caller's record to the listeners as it
// is, so the text it points to need only live until FireEvent returns.
struct GameEventRec
{
    explicit GameEventRec(int32_t kind_) : kind(kind_) {}

    int32_t kind;
    float pos[3] = {0.0f, 0.0f, 0.0f};
    float fParam = -1.0f;
    int32_t nParam1 = 0;
    // An integer or a float, by kind.
    union
    {
        int32_t iValue = 0;
        float fValue;
    };
    int32_t nParam2 = 0;
    // Not owned. Kind 19 carries an interface address here instead.
    union
    {
        const char* text = nullptr;
        void* pointer;
    };
};

// A listener's position as the hub asks for it.
struct ListenPos
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

class EventListener
{
public:
    virtual ListenPos GetListenPos() = 0;
    // One event of a kind the listener registered for; the result is true
    // when the listener took it.
    virtual bool OnListenEvent(GameEventRec* e) = 0;

protected:
    ~EventListener() = default;
};

class IEventMgr
{
public:
    // Delivers e to every live listener registered for e->kind, in order of
    // registration.
    virtual bool FireEvent(GameEventRec* e) = 0;
    virtual void Touch(void* arg) = 0;
    // Empties the stored events and the listener lists.
    virtual void Clear() = 0;
    // Registers listener for kind unless a live reference to the same
    // listener is there already; a dead entry is reused before a list grows.
    virtual void AddListener(IObjPtrT<EventListener> listener, int kind) = 0;
    // Empties the first live entry of kind that refers to listener.
    virtual void RemoveListener(IObjPtrT<EventListener> listener, int kind)
    {
        (void)listener;
        (void)kind;
    }
    // Delivers every stored event to listener, where it is registered for
    // the event's kind.
    virtual void Replay(EventListener* listener) = 0;

protected:
    ~IEventMgr() = default;
};
