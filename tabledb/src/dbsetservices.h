#pragma once
// The database set's own services: the periodic update object that the
// system timer runs, and the store of saved select results that the table
// selects consult.
//
// Both run on the thread that pumps the system timer (the main loop's), like
// the tables they touch; neither is locked.
#include <cstdint>

#include "dbrowsort.h"
#include "xcallback.h"

// The periodic update object, run every 30 ms by timer list 2 of the system
// timer. A run more than 15000 ms after the last table turn (or the first
// run) gives every loaded driver its turn, in table-number order, and notes
// the time; every run sweeps the saved select results.
class Update : public xcallback
{
public:
    Update();
    ~Update() override;
    void run() override;

    // The time of the last table turn; -1 before the first.
    int64_t GetLastTime() const { return m_LastTime; }

    // The process's object: made, referenced and put on timer list 2 by the
    // first call (the set's fetch function, before the set is published).
    static Update* Start();

private:
    int64_t m_LastTime = -1;
};

// The store of saved select results: row lists under "first|second" (the
// select's database and select text), each with its last use in seconds of
// the calendar clock. No operation of the library adds entries.
namespace DbSaveSelect
{
// The switch of SetSaveSelectResult.
void SetOn(bool on);
bool IsOn();
// Writes "GetSaveSelectResult 2 size=%d\r\n" (channel 57); then, when an
// entry has the key, puts its rows at the front of rows, marks it used now
// and answers the list's length; -1 when none has.
int32_t GetSaveSelectResult(const char* first, const char* second, DbRowList& rows);
// The sweep of every update run: nothing while the store holds at most 10000
// entries and the last sweep is at most 60 s back (the first attempt counts
// as one); else entries unused for more than 180 s go, between begin and end
// traces on channel 57.
void UpdateSaveSelectResult();

// For tests: an entry put in directly, the entry count, an empty store with
// no sweep yet, and the seconds clock (null: the calendar clock).
void PutSaveSelectResult(const char* first, const char* second, const DbRowList& rows, int64_t lastUse);
size_t Count();
void Clear();
void SetClock(int64_t (*clock)());
} // namespace DbSaveSelect
