// PickItemMgr: loot rows filled, picked and offered.
#include "pickitemmgr.h"

#include <cstdlib>

#include "gamelib/config/myconfig.h"
#include "kscutil.h"
#include "window.h"

// Replaces the whole set of open rows: both lists are filled into the same m_rows, the first as
// list 0 and the second as list 1, so an entry is told apart later by its number together with its
// list.
void PickItemMgr::SetGoods(const std::string& first, const std::string& second)
{
    // Rows held from an earlier call are let go first, so that PickGoodsOk and PickGoodsAll see
    // only the entries of this one.
    m_rows.clear();
    Fill(SplitString(first, ";", 0), 0);
    Fill(SplitString(second, ";", 0), 1);
    // Judged by the text alone, not by the rows written: "0" and an empty text give 0, "5;1" gives
    // 1.
    m_broken = (second.empty() || second == "0") ? 0 : 1;
}

void PickItemMgr::Fill(const std::vector<std::string>& pieces, int list)
{
    // Pairs of entry and count; an unpaired last piece is ignored.
    for (size_t i = 0; i + 1 < pieces.size(); i += 2)
    {
        // The place is the index of the piece, not of the pair, so keys within a list go up by
        // two: "11;2;12;5" as list 1 gives row 1000 for entry 11 and row 1002 for entry 12.
        const int32_t key = int32_t(list * 1000 + int(i));
        xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(ksc::kGameUiDb, kTable, 5, &key, 1));
        // The pair is skipped without moving the keys of the later ones, which follow i.
        if (!row->IsValid())
            continue;
        row->SetInt(0, std::atoi(pieces[i].c_str()));
        row->SetInt(3, std::atoi(pieces[i + 1].c_str()));
        row->SetInt(6, list);
        // 0 in column 4 means still open; PickGoodsOk turns it to 1.
        row->SetInt(4, 0);
        row->Update();
        // m_rows holds open rows only: they enter here and leave when picked, when refilled or on
        // deletion.
        m_rows.push_back(row);
    }
}

// Settles one row a call. If the same entry stands twice in a list, the first call takes the
// earlier row and a second call is needed for the other; no match changes nothing.
void PickItemMgr::PickGoodsOk(long entry, long list)
{
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
    {
        xref<TBDATA::CDBRow> row = *it;
        if (row->GetInt(0) != entry || row->GetInt(6) != list)
            continue;
        row->SetInt(4, 1);
        row->Update();
        // The erase makes the iterator invalid, so the loop has to be left at once.
        m_rows.erase(it);
        return;
    }
}

// Only offers the entries: no row is marked or dropped here. Each stays open until PickGoodsOk is
// called for it, so a second call offers again whatever was not picked. Without a window nothing
// happens.
void PickItemMgr::PickGoodsAll(long npcId)
{
    Window* window = getWindow();
    if (!window)
        return;
    // The procedure may change the list: it runs over a copy.
    const std::vector<xref<TBDATA::CDBRow>> rows = m_rows;
    // Holds this item while the window's script runs, which may delete it.
    script::VREFT<PickItemMgr> keep(this);
    for (const xref<TBDATA::CDBRow>& row : rows)
    {
        script::ARGS args;
        args.add(npcId);
        args.add(long(row->GetInt(0)));
        args.add(long(row->GetInt(6)));
        window->scriptprc("PickItemFromNpc", args);
    }
}

bool PickItemMgr::OnDelete()
{
    m_rows.clear();
    return Item::OnDelete();
}

const script::MemberTable& PickItemMgr::scriptMemberTable()
{
    using M = script::Members<PickItemMgr>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<PickItemMgr, Item>({
        M::method("SetGoods",
                  [](PickItemMgr& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string first(a.text(0));
                      // A missing second list is treated as an empty one, which writes no rows and
                      // leaves GetBroken at 0.
                      const std::string second = a.count() >= 2 ? std::string(a.text(1)) : std::string();
                      p.SetGoods(first, second);
                      return Ret::ok();
                  })
            .doc("(first list [, second list]) writes one PickItem row per \"entry;count\" pair (key list * "
                 "1000 + place); the second list sets GetBroken"),
        M::method("PickGoodsOk",
                  [](PickItemMgr& p, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      p.PickGoodsOk(a.toLong(0), a.toLong(1));
                      return Ret::ok();
                  })
            .doc("(entry, list) marks the first open row of that entry and list picked"),
        M::method("PickGoodsAll",
                  [](PickItemMgr& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      p.PickGoodsAll(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(NPC id) runs the window's PickItemFromNpc(NPC id, entry, list) for every open row"),
        M::method("GetBroken", [](PickItemMgr& p, MemberArgs&) { return Ret::integer(p.GetBroken()); })
            .doc("() 1 when the last SetGoods had a second list other than empty or \"0\""),
        M::method("SetNpcId",
                  [](PickItemMgr&, MemberArgs& a) { return a.count() < 1 ? Ret::err() : Ret::ok(); })
            .doc("(id) accepted, no effect"),
        M::event("PickItemFromNpc", "run on the window for each open entry: (NPC id, entry id, list number)"),
    });
    return t;
}
