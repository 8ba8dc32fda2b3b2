/*
 * Turns a script's field declarations into the layout that the help flag packing reads. The script
 * method checks the index and width and alerts on bad ones. AddField then checks the order and
 * puts the field straight after the last one, so m_layout has no gaps and a field's index is its
 * place in the vector. AddField does not look at the width itself, so a direct caller has to keep
 * to 1 to 32.
 */
#include "public/gamehelp/gamehelpflag.h"

#include "ixprobe.h"

namespace
{
using script::MemberArgs;
using script::Ret;
} // namespace

const script::MemberTable& GameHelpFlag::scriptMemberTable()
{
    using M = script::Members<GameHelpFlag>;
    static const script::MemberTable t = script::MemberTable::make<GameHelpFlag, Item>({
        M::method("SetGameHelpFlag",
                  [](GameHelpFlag& g, MemberArgs& a)
                  {
                      if (a.count() != 2)
                          return Ret::err();
                      // Both numbers stay long until they are checked. An index above 0x7FFFFFFF
                      // is handed on as -1, which AddField refuses, instead of being cut to an int
                      // that might happen to be the next index.
                      const long index = a.toLong(0);
                      const long width = a.toLong(1);
                      if (index < 0)
                      {
                          g.alert("GameHelpFlag::SetGameHelpFlag:序号要大于等于0");
                          return Ret::err();
                      }
                      if (width > 32)
                      {
                          g.alert("GameHelpFlag::SetGameHelpFlag:数据大小不能超过32位");
                          return Ret::err();
                      }
                      if (width <= 0)
                      {
                          g.alert("GameHelpFlag::SetGameHelpFlag:数据大小要大于0");
                          return Ret::err();
                      }
                      // A refused field is only alerted: the script goes on.
                      g.AddField(index > 0x7FFFFFFF ? -1 : static_cast<int>(index), static_cast<int>(width));
                      return Ret::ok();
                  })
            .doc("(index, width) declares field index (the next one, from 0) of 1 to 32 bits"),
    });
    return t;
}

GameHelpFlag::GameHelpFlag() = default;

GameHelpFlag::~GameHelpFlag() = default;

void GameHelpFlag::update()
{
    xprobescope scope(__FILE__, __LINE__, "GameHelpFlag::update");
    Item::update();
}

void GameHelpFlag::OnCreated() {}

void GameHelpFlag::AddField(int index, int width)
{
    // With two fields declared only index 2 passes; declaring 0 or 1 again is refused as well, so
    // a field never changes once it is in the layout.
    if (index < 0 || static_cast<size_t>(index) != m_layout.size())
    {
        alert("GameHelpFlag::SetGameHelpFlag:序号要是连续的且从0开始");
        return;
    }
    // The sum is made in 64 bits. After fields of width 3 and 8 the last one has offset 3, so the
    // third starts at 3 + 8 = 11.
    int64_t offset = 0;
    if (!m_layout.empty())
        offset = int64_t(m_layout.back().offset) + m_layout.back().width;
    // The limit is on the start of the field, since that is what HelpFlagField stores in 16 bits;
    // a field starting at 65535 is still taken.
    if (offset > 65535)
    {
        alert("GameHelpFlag::SetGameHelpFlag:到序号:%d数据就满了", index);
        return;
    }
    m_layout.push_back(HelpFlagField{static_cast<uint16_t>(offset), static_cast<uint8_t>(width)});
}
