// CTimerCtrl: the ordered timer list (timerctrl.h).
#include "timerctrl.h"

#include <utility>

namespace
{
// The two SetTimer forms number new timers independently.
int32_t g_nextSingleId = 1;
int32_t g_nextArrayId = 1;
} // namespace

CTimerCtrl::~CTimerCtrl()
{
    // The list is detached before any end callback runs. A callback that kills a timer then finds
    // an empty list and cannot delete a record this loop still holds.
    Record* at = m_head.next;
    m_head.next = nullptr;
    while (at)
    {
        // The link is read first because Delete frees the record.
        Record* next = at->next;
        Delete(at);
        at = next;
    }
}

void CTimerCtrl::Delete(Record* record)
{
    // The end callback gets the record while it still exists; the memory goes only after the
    // callback returns.
    if (record->callback)
        record->callback(REASON_END, record->id, record->user, record);
    delete record;
}

int32_t CTimerCtrl::Add(int64_t now, std::vector<uint16_t> intervals, Callback callback, void* user,
                        int32_t id)
{
    auto* record = new Record;
    record->intervals = std::move(intervals);
    // Reads the first interval unchecked, so the list must not be empty; both SetTimer forms
    // refuse a count of 0 before coming here.
    record->due = now + record->intervals[0];
    record->callback = callback;
    record->user = user;
    record->id = id;
    return Insert(record);
}

int32_t CTimerCtrl::SetTimer(int64_t now, uint32_t interval, Callback callback, void* user, uint32_t count,
                             int32_t id)
{
    if (!callback || count == 0 || count > kMostCount)
        return 0;
    if (id == 0)
        id = g_nextSingleId++;
    // The cast drops the high bits: an interval of 70000 becomes 70000 - 65536 = 4464.
    return Add(now, std::vector<uint16_t>(count, uint16_t(interval)), callback, user, id);
}

int32_t CTimerCtrl::SetTimer(int64_t now, const uint32_t* intervals, uint32_t count, Callback callback,
                             void* user, int32_t id)
{
    if (!callback || !intervals || count == 0 || count > kMostCount)
        return 0;
    if (id == 0)
        id = g_nextArrayId++;
    std::vector<uint16_t> list(count);
    for (uint32_t i = 0; i < count; ++i)
        list[i] = uint16_t(intervals[i]);
    return Add(now, std::move(list), callback, user, id);
}

int32_t CTimerCtrl::Insert(Record* record)
{
    Record* before = &m_head;
    // With <= the walk passes records of equal due time, so a new record lands behind them.
    while (before->next && before->next->due <= record->due)
        before = before->next;
    record->next = before->next;
    before->next = record;
    return record->id;
}

void CTimerCtrl::Update(int64_t now)
{
    // A callback that updates the controller again finds nothing new due
    // until this update is done.
    if (m_inFlight)
        return;
    std::vector<Record*> due;
    Record* at = m_head.next;
    while (at && at->due <= now)
    {
        // The list is ordered by due time, so the due records form its front part and the walk
        // stops at the first later one.
        due.push_back(at);
        at = at->next;
    }
    if (due.empty())
        return;
    m_head.next = at;

    std::vector<Record*> firings;
    for (Record* record : due)
    {
        // Lists each missed firing. With intervals 10, 10, 10 set at 0, an update at 25 fires for
        // 10 and 20 and leaves position 2 and due 30. After the last interval the position equals
        // the list's size, which marks the timer as finished.
        do
        {
            firings.push_back(record);
            ++record->position;
            if (record->position >= record->intervals.size())
                break;
            record->due += record->intervals[record->position];
        } while (record->due <= now);
    }

    // Callbacks may add and kill timers: the list is whole again before the
    // first runs, and a kill reaches these records through m_inFlight.
    m_inFlight = &due;
    // Delivery runs backwards, from the latest record in the list to the earliest. The killed mark
    // is read before each call, so a kill by one callback stops the firings still to come.
    for (auto it = firings.rbegin(); it != firings.rend(); ++it)
        if (!(*it)->killed)
            (*it)->callback(REASON_FIRE, (*it)->id, (*it)->user, *it);
    m_inFlight = nullptr;

    std::vector<Record*> finished;
    // Going backwards also means that records with the same next due time return in the reverse of
    // their former order.
    for (auto it = due.rbegin(); it != due.rend(); ++it)
    {
        Record* record = *it;
        if (record->killed || record->position >= record->intervals.size())
            finished.push_back(record);
        else
            Insert(record);
    }
    // End callbacks wait until the surviving records are back in the list, so a callback that sets
    // or kills timers works on the whole list.
    for (Record* record : finished)
        Delete(record);
}

int CTimerCtrl::KillTimer(int32_t id)
{
    // Matches are unlinked first and deleted after the walk, because an end callback may change
    // the list.
    std::vector<Record*> taken;
    Record* before = &m_head;
    while (Record* record = before->next)
    {
        if (record->id == id)
        {
            before->next = record->next;
            record->next = nullptr;
            taken.push_back(record);
        }
        else
            before = record;
    }
    int count = int(taken.size());
    if (m_inFlight)
        for (Record* record : *m_inFlight)
            if (record->id == id && !record->killed)
            {
                // Update still holds this pointer, so the record is only marked here and Update
                // deletes it. The check above keeps a second kill from counting it again.
                record->killed = true;
                ++count;
            }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        Delete(*it);
    return count;
}

std::vector<const CTimerCtrl::Record*> CTimerCtrl::Pending() const
{
    std::vector<const Record*> out;
    // Records whose firings are being delivered are out of the list and do not appear here.
    for (const Record* at = m_head.next; at; at = at->next)
        out.push_back(at);
    return out;
}
