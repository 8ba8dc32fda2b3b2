#pragma once
// DisposeList: the key sequences of one input type. It loads the sequences
// from table keydef of a per-type database, matches them against every
// frame's function-key update (keysequence.h) and calls the script method
// CallGameKey of the input users of its type with the number of each
// sequence that fired.
//
// Users are held counted and read through the item tree's destroyed test: a
// user destroyed without being removed is skipped, never called.
#include <cstdint>
#include <string>
#include <vector>

#include "item.h"
#include "keysequence.h"
#include "tbdata.h"

// The record by which an item receives input.
struct InputUser
{
    script::VREFT<Item> user;
    bool enabled = true;
    int type = 0;
    uint32_t forbiddenKeys = 0; // function keys 0-20
    std::string className;

    // The user while it lives, else null.
    Item* live() const { return user && !user->isDestroyed() ? user.get() : nullptr; }
};

// What DisposeKeyList receives each frame.
struct InputUpdate
{
    uint32_t released = 0;
    uint32_t pressed = 0;
    uint32_t held = 0;
    int direction = 8;
    int directionChange = 0;
    const uint32_t* pressTimes = nullptr; // 21 ticks
    // The frame's tick when the caller read it; otherwise the clock is read.
    bool haveNow = false;
    uint32_t now = 0;
    const std::vector<InputUser>* users = nullptr;
    InputUser exclusive; // user null when there is none
};

class DisposeList;

// Listens to keydef: a changed row refreshes its sequence's long-press time.
class KeyDefineDbEvent : public TBDATA::CDBEvent
{
public:
    explicit KeyDefineDbEvent(DisposeList* list) : m_list(list) {}
    void OnTableDataChang(TBDATA::CDBTable* table, TBDATA::CDBRow* row, int kind) override;

private:
    DisposeList* m_list;
};

class DisposeList
{
public:
    DisposeList() = default;
    ~DisposeList();
    DisposeList(const DisposeList&) = delete;
    DisposeList& operator=(const DisposeList&) = delete;

    // Loads keydef of the database as a full copy and listens to it. A type
    // outside 0-2 is traced and taken as 0. A missing table leaves the list
    // empty.
    void Init(int chordWindow, const char* dbName, int type);
    // One frame: match, then hand the fired sequence numbers to the users.
    void DisposeKeyList(const InputUpdate& u);
    // The listener's work: the first sequence with the row's number takes
    // the row's long-press time (0 stays 0 here).
    void OnKeyDefineChanged(TBDATA::CDBRow* row);

    // Whether the user may receive the sequence: every key of it must be
    // allowed (a sequence without steps is then refused).
    static bool Allowed(const KeySequence& seq, uint32_t forbiddenKeys);

    uint32_t type() const { return m_type; }
    const std::vector<KeySequence>& sequences() const { return m_matcher.sequences(); }
    KeySequenceMatcher& matcher() { return m_matcher; }

private:
    KeySequenceMatcher m_matcher;
    xref<TBDATA::CDBTable> m_table;
    KeyDefineDbEvent* m_event = nullptr;
    uint32_t m_type = 0;
};
