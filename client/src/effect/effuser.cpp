#include "effect/effuser.h"

#include <algorithm>

#include "effect/effrows.h"

EffItemInterface::~EffItemInterface() = default;

// ---- users ----

EffUserInterface::EffUserInterface(EffUserMgr* owner)
{
    SetOwner(owner);
}

EffUserInterface::~EffUserInterface()
{
    SetOwner(nullptr);
}

void EffUserInterface::Update(int, unsigned) {}

void EffUserInterface::OnEffEvent(int, int) {}

void EffUserInterface::Stop() {}

void EffUserInterface::SetOwner(EffUserMgr* owner)
{
    if (m_pOwner == owner)
        return;
    EffUserMgr* old = m_pOwner;
    m_pOwner = owner;
    if (old)
        old->RemoveUser(this);
    if (owner)
        owner->AddUser(this);
}

// ---- owners ----

namespace
{
using UserList = std::vector<EffUserInterface*>;
constexpr size_t kSpareRooms = 256;

// The emptied lists kept for the next owners, a stack of fixed places: a
// room goes in and out by a swap. Made at load and never destroyed, as the
// effect pools (main thread only).
struct SpareRoomStack
{
    UserList rooms[kSpareRooms];
    size_t count = 0;
};
SpareRoomStack* const g_spareRooms = new SpareRoomStack();

UserList TakeSpareRoom()
{
    SpareRoomStack& spare = *g_spareRooms;
    UserList room;
    if (spare.count > 0)
        room.swap(spare.rooms[--spare.count]);
    return room;
}
} // namespace

// Made in place from a spare room: the list is not written twice.
EffUserMgr::EffUserMgr(SpareRoom) : m_users(TakeSpareRoom()) {}

void EffUserMgr::GiveSpareRoom()
{
    SpareRoomStack& spare = *g_spareRooms;
    if (!m_users.empty() || m_users.capacity() == 0 || spare.count >= kSpareRooms)
        return;
    spare.rooms[spare.count++].swap(m_users);
}

EffUserMgr::~EffUserMgr()
{
    // Most owners go empty (an instance, a sub-effect).
    if (!m_users.empty())
        DetachUsers();
    // Instances still holding rows keep them.
    if (m_pUserRows)
        m_pUserRows->Release();
}

SubEffRows* EffUserMgr::MakeUserRows()
{
    m_pUserRows = new SubEffRows();
    m_pUserRows->Hold();
    m_pUserRows->m_quiet.assign(m_users.size(), SubEffRows::Quiet{0, 0});
    return m_pUserRows;
}

void EffUserMgr::WakeUser(const EffUserInterface* user)
{
    // The user being visited reports after its Update.
    if (!m_pUserRows || user == m_pUserRows->m_pVisiting)
        return;
    // From the end: the users waking outside the walk are mostly the ones
    // just made.
    for (size_t i = m_users.size(); i-- > 0;)
        if (m_users[i] == user)
        {
            m_pUserRows->m_quiet[i].span = 0;
            return;
        }
}

void EffUserMgr::AddUser(EffUserInterface* user)
{
    if (user && std::find(m_users.begin(), m_users.end(), user) == m_users.end())
    {
        m_users.push_back(user);
        if (m_pUserRows)
        {
            ++m_pUserRows->m_nListChanges;
            m_pUserRows->m_quiet.push_back(SubEffRows::Quiet{0, 0});
        }
    }
}

void EffUserMgr::RemoveUser(EffUserInterface* user)
{
    auto it = std::find(m_users.begin(), m_users.end(), user);
    if (it != m_users.end())
        RemoveUserAt(static_cast<size_t>(it - m_users.begin()));
}

void EffUserMgr::RemoveUserAt(size_t index)
{
    m_users.erase(m_users.begin() + static_cast<ptrdiff_t>(index));
    if (m_pUserRows)
    {
        ++m_pUserRows->m_nListChanges;
        m_pUserRows->m_quiet.erase(m_pUserRows->m_quiet.begin() + static_cast<ptrdiff_t>(index));
    }
    // The users a walk has still to visit moved down by one.
    for (WalkPos* walk = m_walks; walk; walk = walk->next)
        if (index < walk->at)
            --walk->at;
}

EffUserInterface* EffUserMgr::DetachLast()
{
    // RemoveUserAt of the last place, with nothing to move down.
    EffUserInterface* user = m_users.back();
    m_users.pop_back();
    if (m_pUserRows)
    {
        ++m_pUserRows->m_nListChanges;
        m_pUserRows->m_quiet.pop_back();
    }
    const size_t index = m_users.size();
    for (WalkPos* walk = m_walks; walk; walk = walk->next)
        if (index < walk->at)
            --walk->at;
    if (user->m_pOwner == this)
        user->m_pOwner = nullptr;
    return user;
}

template <class Visit> void EffUserMgr::Walk(Visit visit)
{
    // at: the index of the user visited last; those below it are still to
    // come. RemoveUser keeps it on them.
    WalkPos pos{m_users.size(), nullptr};
    PushWalk(pos);
    while (pos.at > 0)
    {
        pos.at = std::min(pos.at, m_users.size());
        if (pos.at == 0)
            break;
        --pos.at;
        visit(m_users[pos.at]);
    }
    PopWalk(pos);
}

void EffUserMgr::UpdateUsers(int tick, unsigned now)
{
    SubEffRows* rows = m_pUserRows;
    if (!rows)
    {
        Walk([&](EffUserInterface* user) { user->Update(tick, now); });
        return;
    }
    // The fades of every instance in one loop; the instances then leave
    // their steady rows alone in this walk, and those with nothing else to
    // do are passed.
    rows->Run(now);
    rows->BeginWalk();
    WalkPassingQuiet(*rows, tick, now);
    rows->EndWalk();
}

void EffUserMgr::WalkPassingQuiet(SubEffRows& rows, int tick, unsigned now)
{
    // Walk's order and rules, with the users in their quiet frames passed
    // without being read.
    WalkPos pos{m_users.size(), nullptr};
    PushWalk(pos);
    const void* const visiting = rows.m_pVisiting;
    while (pos.at > 0)
    {
        // The quiet users below the last visited, in one pass over their
        // frames (nothing changes the list in it).
        size_t at = std::min(pos.at, m_users.size());
        const SubEffRows::Quiet* const quiet = rows.m_quiet.data();
        while (at > 0 && uint32_t(now - quiet[at - 1].from) < quiet[at - 1].span)
            --at;
        if (at == 0)
            break;
        pos.at = at - 1;
        EffUserInterface* user = m_users[pos.at];
        const uint32_t changes = rows.m_nListChanges;
        rows.m_pVisiting = user;
        user->Update(tick, now);
        rows.m_pVisiting = visiting;
        // After any change to the list the user may be gone: one still at
        // its place is visited again next frame (its earlier window no
        // longer holds, should the clock go back into it).
        if (changes == rows.m_nListChanges)
            rows.m_quiet[pos.at] = SubEffRows::Quiet{now, user->m_nQuietFor};
        else if (pos.at < m_users.size() && m_users[pos.at] == user)
            rows.m_quiet[pos.at] = SubEffRows::Quiet{now, 0};
    }
    PopWalk(pos);
}

void EffUserMgr::SetUsersAlpha(float alpha)
{
    Walk([&](EffUserInterface* user) { user->SetAlpha(alpha); });
}

void EffUserMgr::DetachUsers()
{
    std::vector<EffUserInterface*> users;
    users.swap(m_users);
    if (m_pUserRows)
    {
        m_pUserRows->m_quiet.clear();
        ++m_pUserRows->m_nListChanges;
    }
    for (EffUserInterface* user : users)
        if (user->m_pOwner == this)
            user->m_pOwner = nullptr;
}
