// IPack: pack tidying. The client works the merge and move steps out on
// copies of the pack's rows and sends them as one plan; the server moves.
#include <cstring>

#include "game/user/ksself.h"
#include "gamestatic/gamestatic.h"
#include "ipack.h"
#include "qfxformat.h"

namespace
{
constexpr char kGoods[] = "k_g_goods.mdb";
constexpr char kTrimPackItem[] = "TrimPackItem";
} // namespace

void IPack::MergeStacks(PackTrimWork& work) { work.Merge(); }

void IPack::CompactPositions(PackTrimWork& work) { work.Compact(); }

int IPack::PlanTrimPackItem(int64_t role, int32_t packId, PackTrimWork& work)
{
    TBDATA::CDBTable pack;
    pack.Select(kGoods,
                _qfxFormatStringA("SELECT * FROM PlayerItems WHERE ownerId=%I64d AND packId=%d AND state=1 AND "
                                  "equippos<1 AND num>0  ORDER BY packPos",
                                  role, packId)
                    .c_str());
    if (!pack.IsReady() || pack.GetRowCount() < 1)
        return kPackFail;
    const int rows = pack.GetRowCount();
    work.positions.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i)
    {
        // The selection's own row handles: no wrapper per row.
        xref<CDBRowInterface> row = pack.GetTableInterface()->GetDbRow(i);
        if (!row || !row->IsValid())
            continue;
        PackTrimRecord record;
        record.serial = row->GetBigInt(0);
        record.entryId = row->GetInt(1);
        record.position = row->GetSmallInt(9);
        record.quality = row->GetSmallInt(5);
        record.count = row->GetSmallInt(3);
        int32_t limit = 0;
        if (work.groups.find(record.entryId) == work.groups.end())
        {
            // Rows whose entry has no readable definition take no part; a
            // later row of the same entry tries again.
            TBDATA::CDBRow items(kGoods, "Items", 0, &record.entryId, 0);
            if (!items.IsReady())
                continue;
            limit = PackStackLimit(items.GetString(6), packId);
        }
        work.Add(record, limit);
    }
    if (work.groups.empty())
        return kPackFail;
    MergeStacks(work);
    CompactPositions(work);
    return work.merges.empty() && work.moves.empty() ? kPackFail : 0;
}

int IPack::TrimPackItem(int64_t role, int32_t packId)
{
    PackTrimWork work;
    if (PlanTrimPackItem(role, packId, work) != 0)
        return kPackFail;
    const std::string message = work.Message(packId);
    if (ksSelf* self = ksSelf::s_pSelf)
        if (Item* connection = self->getParent())
        {
            connection->tos(kTrimPackItem, message.data(), int(message.size()), 0);
            CGameStatic::FlowStatAdd(uint32_t(std::strlen(kTrimPackItem) + message.size()), 0);
        }
    return 0;
}
