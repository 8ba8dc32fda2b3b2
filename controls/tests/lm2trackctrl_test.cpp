// The track control answers as a plain item: pages create it by name, item
// members work on it and other names are refused as an item refuses them.
#include <gtest/gtest.h>

#include "ctrlpage.h"
#include "lm2trackctrl/lm2trackctrl.h"

using namespace ctrltest;

namespace
{
using TrackCtrl = ControlPage;

TEST_F(TrackCtrl, APageCreatesItByNameAndItAnswersAsAPlainItem)
{
    auto* track = dynamic_cast<LM2TrackCtrl*>(build("<LM2TrackCtrl name=t pos=\"5,6\" size=\"70,8\"/>", "t"));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getX(), 5);
    EXPECT_EQ(track->getWidth(), 70);
    EXPECT_NE(track->QueryInterface("LM2TrackCtrl").get(), nullptr);
    EXPECT_NE(track->QueryInterface("Item").get(), nullptr);

    script::VREFT<Item> item(new Item());
    for (const char* name : {"nosuchmethod", "setpos"})
    {
        const script::CFUNRESULT mine = call(track, name, script::ARGS(1L, 2L));
        const script::CFUNRESULT base = call(item.get(), name, script::ARGS(1L, 2L));
        EXPECT_EQ(mine.state(), base.state()) << name;
    }
    EXPECT_EQ(track->getX(), 1);
    EXPECT_EQ(track->getY(), 2);
    frames->frames(2);
    EXPECT_FALSE(track->isDestroyed());
}
} // namespace
