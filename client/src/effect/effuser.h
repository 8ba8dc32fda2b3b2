#pragma once
// The owner/user arrangement of every effect object, and the item side of a
// pooled effect item.
//
// An EffUserMgr (an owner: the effect manager, an effect group, a sound
// manager, an effect instance, a composed effect) drives its users once a
// frame and passes its opacity on to them. An EffUserInterface (a user: an
// effect instance, a sub-effect, a composed effect or one of its elements, a
// pooled sound) registers with the owner it is made with and leaves it when
// it goes, or when it stops.
//
// The walks run from the last user to the first, by index, and read the
// list's size again before every step: a user may delete itself or other
// users in its Update and the walk never reads outside the list, skips no
// user still listed and visits none twice; a user added during a walk is
// first visited by the next walk. An owner of effect instances also keeps
// their fading rows (effrows.h): its frame runs them first, and its walk
// passes a user in the frames the user reported quiet (m_nQuietFor) unless
// the user was woken since. An owner that goes while it still has users
// detaches them first (their owner becomes null), so a user deleted later
// has nothing to leave.
//
// An EffItemInterface is an item of an effect group's pools, put to work
// and taken out of work again; it is never deleted while its group lives.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

class EffUserMgr;
class EffectGroup;
class SubEffect;
class SubEffRows;

class EffItemInterface
{
public:
    virtual ~EffItemInterface();
    // Puts the item to work; ends with the working flag at 1.
    virtual void OnWork() = 0;
    // Takes it out of work (invisible, unbound, reset); ends with 0.
    virtual void OutOfWork() = 0;
    virtual int IsWorking() { return m_bWorking; }

protected:
    int32_t m_bWorking = 0;

private:
    friend class EffectGroup;
    // The group whose pool holds the item (set and cleared by the group),
    // so the pool check of every hand-out reads no pool.
    EffectGroup* m_pPoolGroup = nullptr;
};

class EffUserInterface
{
public:
    // With an owner the user registers with it.
    explicit EffUserInterface(EffUserMgr* owner = nullptr);
    EffUserInterface(const EffUserInterface&) = delete;
    EffUserInterface& operator=(const EffUserInterface&) = delete;
    // Leaves the owner when one is set.
    virtual ~EffUserInterface();

    // One frame: the item tick the owner received and the time now (ms).
    virtual void Update(int tick, unsigned now);
    // An event named by an interned script name.
    virtual void OnEffEvent(int nameId, int argument);
    // The opacity of what the user shows, 0 to 1.
    virtual void SetAlpha(float alpha) = 0;
    // Leaves the owner and ends the work.
    virtual void Stop();
    // The user as a sub-effect (null for every other kind, and while a
    // sub-effect is still being made).
    virtual SubEffect* AsSubEffect() { return nullptr; }

    EffUserMgr* GetOwner() const { return m_pOwner; }
    // Leaves the present owner (when there is one) and joins the new one.
    void SetOwner(EffUserMgr* owner);

    // 0 an effect instance of an action key, 1 a sub-effect; -1 unset.
    int32_t m_nKind = -1;
    // Set by the user in its Update: how many frame times from that one on
    // have nothing more for its Update to do (0: none). An owner with
    // fading rows (effrows.h) passes the user in them, until the user asks
    // to be woken (EffUserMgr::WakeUser).
    uint32_t m_nQuietFor = 0;
    // The action key (action × 100 + type) or the sub-effect's main id.
    int32_t m_nKey = -1;

private:
    friend class EffUserMgr;
    EffUserMgr* m_pOwner = nullptr;
};

class EffUserMgr
{
public:
    EffUserMgr() = default;
    EffUserMgr(const EffUserMgr&) = delete;
    EffUserMgr& operator=(const EffUserMgr&) = delete;
    // Detaches the users still listed: they outlive the list.
    virtual ~EffUserMgr();

    // Appends the user unless it is listed (its owner is not changed).
    virtual void AddUser(EffUserInterface* user);
    // Erases the user; nothing when it is not listed.
    virtual void RemoveUser(EffUserInterface* user);
    virtual void UpdateUsers(int tick, unsigned now);
    virtual void SetUsersAlpha(float alpha);

    // Clears the owner of every listed user that has this one and empties
    // the list.
    void DetachUsers();
    const std::vector<EffUserInterface*>& GetUsers() const { return m_users; }

    // The fading rows of the effect instances among the users (effrows.h),
    // made at the first ask; each frame runs them before the walk, and the
    // walk passes users in the quiet frames they reported.
    SubEffRows* UserRows() { return m_pUserRows ? m_pUserRows : MakeUserRows(); }
    // The user's next frame is visited, whatever it reported.
    void WakeUser(const EffUserInterface* user);

protected:
    // The position of a walk under way, linked into the owner while a user
    // is visited (a user's Update may start a walk of the same owner, or
    // remove users). Kept on the walker's stack: registering one touches
    // nothing but the owner.
    struct WalkPos
    {
        size_t at;
        WalkPos* next;
    };
    void PushWalk(WalkPos& pos)
    {
        pos.next = m_walks;
        m_walks = &pos;
    }
    void PopWalk(WalkPos& pos) { m_walks = pos.next; }

    // An owner whose user list takes the room of one gone before, leaving
    // its own there when it goes empty (GiveSpareRoom): owners made and
    // deleted by the hundred (effect instances) then allocate no list each.
    struct SpareRoom
    {
    };
    explicit EffUserMgr(SpareRoom);
    void GiveSpareRoom();
    // Erases the user at that place of the list (below its size).
    void RemoveUserAt(size_t index);
    // Takes the last user off the list and clears its owner when that is
    // this one, for an owner deleting its users: the user deleted then has
    // no owner to leave (the list is not empty).
    EffUserInterface* DetachLast();

private:
    // Calls visit on every user from the last to the first (see above).
    template <class Visit> void Walk(Visit visit);

    SubEffRows* MakeUserRows();
    // UpdateUsers with fading rows: the walk passing quiet users.
    void WalkPassingQuiet(SubEffRows& rows, int tick, unsigned now);

    std::vector<EffUserInterface*> m_users;
    WalkPos* m_walks = nullptr;
    // With them, the quiet frames the users reported (SubEffRows).
    SubEffRows* m_pUserRows = nullptr;
};
