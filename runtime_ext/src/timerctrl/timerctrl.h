#pragma once
// CTimerCtrl: timers on a caller's millisecond clock, kept in one list
// ordered by due time and fired by Update. A timer fires once per interval
// of its list; each next due time counts from the previous one, not from the
// update that fired it, so late updates do not shift a schedule, and an
// update that comes late delivers every firing that was missed.
//
// The callback gets reason 1 for a firing and reason 3 once when the timer
// ends (its last firing delivered, killed, or the controller destroyed);
// it owns the user data and frees it on reason 3.
#include <cstdint>
#include <vector>

#include "lumo2ex_api.h"

class LUMO2EX_API CTimerCtrl
{
public:
    struct Record;
    using Callback = bool (*)(uint32_t reason, int32_t id, void* user, Record* record);

    struct Record
    {
        void* user = nullptr;
        Callback callback = nullptr;
        int64_t due = 0;
        uint16_t position = 0;
        std::vector<uint16_t> intervals;
        int32_t id = 0;
        Record* next = nullptr;
        // Killed while its update's firings are delivered: no further
        // firings, deleted when the update ends.
        bool killed = false;
    };

    // The reasons a callback is called with.
    enum : uint32_t
    {
        REASON_FIRE = 1,
        REASON_END = 3,
    };

    // The most firings one timer can have (its position is 16 bits wide).
    static constexpr uint32_t kMostCount = 65535;

    CTimerCtrl() = default;
    ~CTimerCtrl();
    CTimerCtrl(const CTimerCtrl&) = delete;
    CTimerCtrl& operator=(const CTimerCtrl&) = delete;

    // A timer firing count times, interval milliseconds apart, the first
    // interval after now. Id 0 takes the next number of this form's own
    // counter (from 1). Each interval keeps its low 16 bits. A count of 0 or
    // above kMostCount, or a missing callback, makes no timer and answers 0
    // (the caller keeps its user data).
    int32_t SetTimer(int64_t now, uint32_t interval, Callback callback, void* user, uint32_t count,
                     int32_t id);
    // The same with one interval per firing: the i-th firing intervals[i]
    // after the one before. A null array makes no timer.
    int32_t SetTimer(int64_t now, const uint32_t* intervals, uint32_t count, Callback callback, void* user,
                     int32_t id);
    // Fires every timer due at now.
    void Update(int64_t now);
    // Ends every timer with the id, also one whose firings are being
    // delivered; answers how many.
    int KillTimer(int32_t id);
    // Places the record by due time, behind those due at the same time;
    // answers its id.
    int32_t Insert(Record* record);

    // The timers waiting, in list order (tests and the debug view).
    std::vector<const Record*> Pending() const;

private:
    static void Delete(Record* record);
    int32_t Add(int64_t now, std::vector<uint16_t> intervals, Callback callback, void* user, int32_t id);

    Record m_head;
    // While Update delivers firings: the records taken out of the list.
    std::vector<Record*>* m_inFlight = nullptr;
};
