#pragma once
// The fading rows of the effect instances under one owner: what a frame of
// a sub-effect whose fading model shows needs, for every such sub-effect of
// every instance the owner updates, in one array. The owner's frame first
// goes over the array in one loop (Run): track time, value, colour byte,
// the model's colour; then it walks its users, passing an instance in the
// frames it reported quiet (nothing but fades until a piece's stage or life
// or its own end is due), and an instance visits its sub-effects only when
// one of them has more to do than fade (its stage or life ends, it is not
// showing or fading yet, something changed it).
//
// An instance keeps the numbers of its rows beside its user list (row of
// user i, taken at the user's first frame); the sub-effect refreshes its
// row whenever its own state changes, and a row that is not steady sends
// the frame to the sub-effect itself.
// Rows are counted by their holders (the owner and each instance), so an
// instance that outlives its owner keeps them; an instance whose rows no
// walk ran in a frame does them itself. Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

class AlphaModel;

struct SubEffSlot
{
    // The model its fade writes (the frame stores the colour in it).
    AlphaModel* pModel = nullptr;
    // The sub-effect's start (frame time), and the last whole ms since then
    // that its life holds (the largest k for which float(k) passes no end;
    // INT32_MAX without a life).
    uint32_t nStart = 0;
    int32_t nLifeLast = 0;
    // The track's current stage: its start (low 32 bits of the clock), value
    // at the start, change per ms and length.
    uint32_t nTrackStart = 0;
    float fFrom = 0.0f;
    float fRate = 0.0f;
    int32_t nDuration = 0;
    // The frames in [nFrom, nFrom + nSpan) read nValue again, within the
    // stage and the life: the row has nothing to do in them.
    uint32_t nFrom = 0;
    uint32_t nSpan = 0;
    // The track's value × 255 read last, truncated.
    int32_t nValue = INT32_MIN;
    // The row's frame is done from the fields above.
    uint8_t bSteady = 0;
    // The model is to be written at the next frame whatever the byte.
    uint8_t bDirty = 1;
    // The colour byte the model took last.
    uint8_t nLast = 0;
    // The user knows the row (from its first frame on).
    uint8_t bJoined = 0;
};

static_assert(std::is_trivially_copyable_v<SubEffSlot>);
static_assert(sizeof(SubEffSlot) == 48);

class SubEffRows
{
public:
    SubEffRows() = default;
    SubEffRows(const SubEffRows&) = delete;
    SubEffRows& operator=(const SubEffRows&) = delete;

    // Counted holders; the last release deletes the rows.
    void Hold() { ++m_nHolders; }
    void Release()
    {
        if (--m_nHolders == 0)
            delete this;
    }

    // A fresh row (not steady, dirty) and its number; numbers of freed rows
    // are given out again first.
    uint32_t Take()
    {
        if (!m_free.empty())
        {
            const uint32_t row = m_free.back();
            m_free.pop_back();
            m_rows[row] = SubEffSlot();
            return row;
        }
        m_rows.emplace_back();
        return uint32_t(m_rows.size() - 1);
    }
    // The row is left out of every frame from now on (Take makes it anew).
    void Give(uint32_t row)
    {
        m_rows[row].bSteady = 0;
        m_rows[row].pModel = nullptr;
        m_free.push_back(row);
    }
    // Good until the next Take.
    SubEffSlot& operator[](uint32_t row) { return m_rows[row]; }

    // The frame of every steady row at frame time now, once per owner walk.
    // When every steady row holds its byte for a while, the frames until
    // the first of them may move pass the rows.
    void Run(unsigned now)
    {
        ++m_nRuns;
        m_nRunAt = now;
        if (uint32_t(now - m_nQuietFrom) >= m_nQuietSpan)
            RunRows(now);
    }
    // A row changed outside Run: the next Run goes over the rows.
    void Wake() { m_nQuietSpan = 0; }
    // An owner's walk of its users, after Run, is under way.
    void BeginWalk() { ++m_nWalks; }
    void EndWalk() { --m_nWalks; }
    bool Walking() const { return m_nWalks > 0; }
    // The steady rows have had the frame at now in the walk under way.
    bool DoneAt(unsigned now) const { return m_nWalks > 0 && m_nRunAt == now; }
    // How many times Run ran, and the frame time of the last.
    uint32_t Runs() const { return m_nRuns; }
    uint32_t RunAt() const { return m_nRunAt; }

    // The frame of one steady row at now (Run's step). False when the row's
    // stage or life is over: the frame is then the sub-effect's.
    static bool Frame(SubEffSlot& slot, uint32_t now);
    // How many frame times from now on the row's stage and life hold (0:
    // none, the frame at now is the sub-effect's), at most UINT32_MAX.
    static uint32_t FramesLeft(const SubEffSlot& slot, uint32_t now);

private:
    // The owner keeps its users' quiet frames here, beside their rows.
    friend class EffUserMgr;

    ~SubEffRows() = default;
    // Run's loop.
    void RunRows(unsigned now);

    // [from, from + span): the frames the user in that place of the
    // owner's list reported quiet.
    struct Quiet
    {
        uint32_t from;
        uint32_t span;
    };
    std::vector<Quiet> m_quiet;
    // Counts additions to and removals from the owner's list: a user still
    // at its place after its Update reported for that place.
    uint32_t m_nListChanges = 0;
    // The user whose Update the owner's walk is in (its report comes after).
    const void* m_pVisiting = nullptr;

    std::vector<SubEffSlot> m_rows;
    std::vector<uint32_t> m_free;
    uint32_t m_nHolders = 0;
    uint32_t m_nRuns = 0;
    uint32_t m_nRunAt = 0;
    int32_t m_nWalks = 0;
    // [m_nQuietFrom, m_nQuietFrom + m_nQuietSpan): no steady row moves.
    uint32_t m_nQuietFrom = 0;
    uint32_t m_nQuietSpan = 0;
};

// The row numbers of one instance, in the places of its users (kNone until
// the user's first frame): room for a few in place (an instance has a
// handful of sub-effects), more on the heap.
class SubEffRowList
{
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    SubEffRowList() = default;
    SubEffRowList(const SubEffRowList&) = delete;
    SubEffRowList& operator=(const SubEffRowList&) = delete;

    size_t size() const { return m_nSize; }
    uint32_t operator[](size_t i) const { return m_pData[i]; }
    void set(size_t i, uint32_t row) { m_pData[i] = row; }
    void push_back(uint32_t row)
    {
        if (m_nSize == m_nCapacity)
            Grow();
        m_pData[m_nSize++] = row;
    }
    void erase(size_t index);
    void pop_back()
    {
        if (m_nSize > 0)
            --m_nSize;
    }

private:
    // Twice the room, on the heap.
    void Grow();

    static constexpr uint32_t kInPlace = 4;
    uint32_t* m_pData = m_inPlace;
    uint32_t m_nSize = 0;
    uint32_t m_nCapacity = kInPlace;
    uint32_t m_inPlace[kInPlace];
    std::unique_ptr<uint32_t[]> m_heap;
};
