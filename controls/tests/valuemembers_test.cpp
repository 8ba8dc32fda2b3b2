// Copies of the tool bar, drag item and web control data: what a copy shares
// (pointers, windows) and what it owns (texts, lists), and that a copy
// registers nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "item.h"
#include "valuemembers/valuemembers.h"

namespace
{
// Holds each heap object by reference count until the scope ends. Assigning nullptr lets go
// earlier, which the web control test uses to watch the list shrink.
template <class T> using Ref = script::VREFT<T>;

// Compares addresses only, so a copy with equal contents is not mistaken for the listed original.
bool listed(LM2WebCtrl* web)
{
    const auto& list = LM2WebCtrl::webCtrls();
    return std::find(list.begin(), list.end(), web) != list.end();
}

TEST(ValueMembers, AToolBarCopyPointsAtTheSameIconsThroughAListOfItsOwn)
{
    Ref<Item> icon1(new Item()), icon2(new Item()), background(new Item());
    Ref<CToolBar> bar(new CToolBar());
    bar->m_icons = {icon1.get(), icon2.get()};
    bar->m_id = 7;
    bar->m_dataOnState = 3;
    bar->m_dataOutState = 4;
    bar->m_mouseKeyState = 9;
    bar->m_name = "bag";
    bar->m_background = background.get();
    // Read after the bar has its icons, so the later comparison measures only what copying the bar
    // does to the count.
    const long iconRefs = icon1->GetRef();

    Ref<CToolBar> copy(new CToolBar(*bar));
    EXPECT_EQ(copy->m_icons, bar->m_icons);
    EXPECT_EQ(icon1->GetRef(), iconRefs);
    EXPECT_EQ(copy->GetID(), 7u);
    EXPECT_EQ(copy->GetDataOnState(), 3u);
    EXPECT_EQ(copy->GetDataOutState(), 4u);
    EXPECT_EQ(copy->m_mouseKeyState, 9u);
    EXPECT_EQ(copy->GetName(), "bag");
    EXPECT_EQ(copy->m_background, background.get());

    // Changing the source after the copy tells an own list from a shared one: the bar drops to 0
    // icons while the copy must still hold 2.
    bar->m_icons.clear();
    bar->m_name = "other";
    EXPECT_EQ(copy->m_icons.size(), 2u);
    EXPECT_EQ(copy->GetName(), "bag");

    Ref<CToolBar> assigned(new CToolBar());
    *assigned = *copy;
    EXPECT_EQ(assigned->m_icons, copy->m_icons);
    // Self-assignment must return the same object and, as the next check shows, keep the name.
    EXPECT_EQ(&(*assigned = *assigned), assigned.get());
    EXPECT_EQ(assigned->GetName(), "bag");
}

TEST(ValueMembers, ADragItemCopyOwnsItsTextsAndSharesItsItems)
{
    Ref<Item> receiver(new Item());
    Ref<DragItem> drag(new DragItem());
    // The default here is 1, unlike the flags, which start at 0.
    EXPECT_EQ(drag->m_word, 1u);
    for (int i = 0; i < DragItem::kDataCount; ++i)
        EXPECT_TRUE(drag->m_data[i].empty());
    for (int i = 0; i < DragItem::kFlagCount; ++i)
        EXPECT_EQ(drag->m_flags[i], 0);

    drag->m_receiver = receiver.get();
    drag->m_dragPhase = 2;
    drag->m_data[7] = "payload";
    drag->m_flags[4] = 1;
    Ref<DragItem> copy(new DragItem(*drag));
    EXPECT_EQ(copy->m_receiver, receiver.get());
    EXPECT_EQ(copy->m_dragPhase, 2u);
    EXPECT_EQ(copy->m_data[7], "payload");
    EXPECT_EQ(copy->m_flags[4], 1);
    // The earlier copy must keep "payload", while the assignment below happens after this change
    // and so must take "changed".
    drag->m_data[7] = "changed";
    EXPECT_EQ(copy->m_data[7], "payload");

    Ref<DragItem> assigned(new DragItem());
    *assigned = *drag;
    EXPECT_EQ(assigned->m_data[7], "changed");
    EXPECT_EQ(assigned->m_receiver, receiver.get());
}

TEST(ValueMembers, OnlyAWebControlBuiltByDefaultIsListedAndItsWindowIsNullUntilMade)
{
    // The list is static and may already hold controls, so the checks are relative to this count.
    const size_t before = LM2WebCtrl::webCtrls().size();
    Ref<LM2WebCtrl> web(new LM2WebCtrl());
    EXPECT_EQ(web->GetWebWnd(), nullptr);
    EXPECT_STREQ(web->m_title, "LM2Web");
    EXPECT_TRUE(listed(web.get()));
    std::strcpy(web->m_lastAddress, "http://127.0.0.1/a.html");
    {
        // The inner scope destroys the copy while the original is still listed, so the final count
        // covers the end of both objects.
        Ref<LM2WebCtrl> copy(new LM2WebCtrl(*web));
        EXPECT_FALSE(listed(copy.get()));
        EXPECT_EQ(LM2WebCtrl::webCtrls().size(), before + 1);
        EXPECT_STREQ(copy->m_lastAddress, "http://127.0.0.1/a.html");
        std::strcpy(web->m_title, "changed");
        EXPECT_STREQ(copy->m_title, "LM2Web");
    }
    web = nullptr;
    EXPECT_EQ(LM2WebCtrl::webCtrls().size(), before);
}
} // namespace
