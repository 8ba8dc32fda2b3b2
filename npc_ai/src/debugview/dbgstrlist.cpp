// The debug log list: following a proxy and mirroring its log.
#include "debugview/dbgstrlist.h"

#include "aiproxy/aiproxy.h"

namespace
{
using A = script::MemberArgs;
} // namespace

StrList::~StrList() = default;

void StrList::ShowNpc(script::ScriptObject* value)
{
    CAIProxy* proxy = CAIProxy::FromValue(value);
    if (!proxy)
        return;
    m_npc = proxy;
    m_npc = static_cast<IBeRefObject*>(proxy);
}

void StrList::Resize(int count)
{
    // A negative count is treated as zero, so it clears the list.
    if (count < 0)
        count = 0;
    while (m_lineCount > count)
    {
        // The local reference is taken before pop_back drops the slot, so the item can still be
        // tested and deleted afterwards.
        script::VREFT<Item> last = m_lines.back();
        m_lines.pop_back();
        --m_lineCount;
        if (last && !last->isDestroyed())
            last->del();
    }
    // With lineHeight 20, growing from one line to three makes items at y 20 and y 40. Lines that
    // already exist are neither moved nor remade when the class or height changes.
    for (int i = m_lineCount; i < count; ++i)
    {
        // Stopping here leaves m_lineCount at the number of lines really made, so a later call
        // carries on from that index.
        if (lineClass.empty())
            return;
        Item* line = __NEW(__FILE__, __LINE__, lineClass.c_str(), this, true);
        if (!line)
            return;
        line->setPos(0, i * lineHeight);
        m_lines.emplace_back(line);
        ++m_lineCount;
    }
}

void StrList::OnUpdate(unsigned long /*updateCount*/)
{
    CAIProxy* proxy = m_npc.Get();
    if (!proxy)
        return;
    std::vector<std::string> log;
    proxy->npcInfo.GetAILogVector(log);
    Resize(static_cast<int>(log.size()));
    // Resize can stop short of the log's size, so the loop is bounded by both. Log entries without
    // a line item are not shown until a later update manages to make one.
    for (size_t i = 0; i < log.size() && i < m_lines.size(); ++i)
        if (Item* line = m_lines[i].get(); line && !line->isDestroyed())
            line->setSrc(log[i].c_str());
}

const script::MemberTable& StrList::scriptMemberTable()
{
    using M = script::Members<StrList>;
    // Built once, on the first call, and shared by every StrList.
    static const script::MemberTable t = script::MemberTable::make<StrList, Item>({
        M::setter("ItemCls",
                  [](StrList& s, A& a)
                  {
                      s.lineClass = std::string(a.text(0));
                      return true;
                  })
            .doc("(class) the item class of lines made from now on"),
        M::setter("ItemH",
                  [](StrList& s, A& a)
                  {
                      s.lineHeight = int32_t(a.toLong(0));
                      return true;
                  })
            .doc("(pixels) the distance between lines made from now on"),
        M::setter("ShowNpc",
                  [](StrList& s, A& a)
                  {
                      s.ShowNpc(a.object(0));
                      return true;
                  })
            .doc("(proxy) follows that NPC's decision log; any other value keeps the NPC"),
    });
    return t;
}
