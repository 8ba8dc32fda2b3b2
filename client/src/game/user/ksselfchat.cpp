// ksSelf: chat-information requests in batches, their answers handed to the
// other players' chat items, balance records and packed digit pairs.
//
// At most one request is outstanding: a flush clears the ready flag and only
// an answer sets it again. The answer is outside input; its walk
// (chatinfowalk.h) keeps every block inside the answer, and a chat item gets
// its block as a handle that lives for the call, never as an address.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/user/chatinfowalk.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "ksself.h"
#include "wintime.h"

namespace
{
constexpr char kChatInfoName[] = "GetChatInfo";
constexpr int kVillageMapType = 2;
constexpr int kBalanceKind = 12;
constexpr int kFirstBalanceColumn = 20;
constexpr int kBalanceColumns = 4;

// The layer's millisecond clock, cut to 32 bits (the one OnCreated starts
// the interval on).
uint32_t chatClock()
{
    return timeGetTime();
}
} // namespace

void ksSelf::QueueChatInfo(int id)
{
    // Ids asked for while a request is outstanding are dropped, not kept.
    if (m_MapType != kVillageMapType || !m_bChatInfoReady)
        return;
    if (!m_ChatInfoIds.insert(id).second)
        return;
    FlushChatInfo();
}

void ksSelf::FlushChatInfo()
{
    if (!m_bChatInfoReady || m_ChatInfoIds.empty())
        return;
    const uint32_t now = chatClock();
    if (now < m_NextChatInfoTime)
        return;
    Item* parent = getParent();
    if (!parent)
        return;
    // A batch below one would never empty the queue.
    const size_t batch = size_t(std::max(1, m_ChatInfoBatch));
    const size_t n = std::min(m_ChatInfoIds.size(), batch);
    std::vector<int32_t> ids(m_ChatInfoIds.begin(), std::next(m_ChatInfoIds.begin(), std::ptrdiff_t(n)));
    const int bytes = int(n * sizeof(int32_t));
    script::VREFT<ksSelf> hold(this);
    parent->tos(kChatInfoName, ids.data(), bytes, 0);
    CGameStatic::FlowStatAdd(uint32_t(sizeof kChatInfoName - 1 + size_t(bytes)), 0);
    m_NextChatInfoTime = now + uint32_t(m_ChatInfoInterval);
    m_bChatInfoReady = false;
    m_ChatInfoIds.erase(m_ChatInfoIds.begin(), std::next(m_ChatInfoIds.begin(), std::ptrdiff_t(n)));
}

void ksSelf::ApplyShareVlgExt(const char* answer, int length)
{
    script::VREFT<ksSelf> hold(this);
    LogicMap* map = GetItemLogicMap(this);
    script::VREFT<Item> keepMap(map);
    chatinfo::Walk(answer, length > 0 ? size_t(length) : 0,
                   [map](int32_t id, int64_t handle) -> std::optional<int64_t>
                   {
                       Item* user = map ? map->FindUserByID(id) : nullptr;
                       Item* chat = user ? user->find("bodychatsimple", 0) : nullptr;
                       if (!chat || chat->isDestroyed())
                           return std::nullopt;
                       script::VREFT<Item> keep(chat);
                       const script::CFUNRESULT r = chat->fun("SetShareVlgExt", script::ARGS(long(handle)));
                       if (!r.IsCall() || r.isError() || !r.hasValue())
                           return std::nullopt;
                       return int64_t(r.value()->to_long());
                   });
    m_bChatInfoReady = true;
}

void ksSelf::OBalance(const int32_t* values, int kind)
{
    if (kind != kBalanceKind || !values)
        return;
    // Opened on the first record; again when the role had no row then.
    if (!m_GendUser || !m_GendUser->IsValid())
    {
        m_GendUser = new TBDATA::CDBRow();
        const int32_t role = m_RoleId;
        m_GendUser->Open(CGameStatic::kServerDb, "gend_user", 0, &role, 1);
    }
    char text[48];
    std::snprintf(text, sizeof text, "%d;%d;%d", values[0], values[1], values[2]);
    ixprobe::getInstance()->trace("OBalance %s\n", text);
    for (int column = kFirstBalanceColumn; column < kFirstBalanceColumn + kBalanceColumns; ++column)
    {
        const char* held = m_GendUser->GetString(column);
        if (held && *held)
            continue;
        // Not announced: the record is the server's to read back.
        m_GendUser->SetString(column, text);
        return;
    }
}

int8_t ksSelf::GetDigitPair(int number, uint8_t n)
{
    // In floating point, as the packing is decimal: no integer overflow for
    // any n, and a negative number keeps its sign.
    const double q = std::trunc(double(number) / std::pow(10.0, 2.0 * n - 2.0));
    return int8_t(std::fmod(q, 100.0));
}
