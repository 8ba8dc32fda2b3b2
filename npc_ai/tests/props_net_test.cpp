// The "DecisionMode" property on loopback: the loopback test game server
// records what a self-thinking brain sends when an AI script writes the
// mode: "AIAtk0" only when engine decision is entered from script decision,
// "AIAtk1" only when it is left for script decision by a live NPC, nothing
// for any other change.
#include <gtest/gtest.h>

#include <string>

#include "aiswitches.h"
#include "brain/newai4.h"
#include "brainloopback.h"

namespace
{
// A self-thinking brain with the network on.
class PropsLoopback : public BrainLoopback
{
protected:
    void SetUp() override
    {
        BrainLoopback::SetUp();
        AISwitches().HasNet = true;
        ai->data.selfThink = 1;
    }
};

TEST_F(PropsLoopback, DecisionModeWritesTellTheServerOnlyAtTheEngineModesEdges)
{
    struct Row
    {
        int mode;
        bool dead;
        size_t atk0, atk1; // the totals sent after the write
    } rows[] = {
        {2, false, 1, 0},                  // entering engine decision
        {2, false, 1, 0},                  // again: no change
        {1, false, 1, 0},                  // from 2 to formation: nothing
        {2, false, 1, 0},                  // from 1: nothing
        {0, false, 1, 1},                  // leaving engine decision
        {2, false, 2, 1}, {0, true, 2, 1}, // a dead NPC does not attack again
    };
    for (const Row& r : rows)
    {
        ai->dead = r.dead;
        Run("ai.Mode(" + std::to_string(r.mode) + ");");
        EXPECT_EQ(ai->data.decisionMode, r.mode);
        Flush();
        EXPECT_EQ(Sent("AIAtk0").size(), r.atk0) << "after writing " << r.mode;
        EXPECT_EQ(Sent("AIAtk1").size(), r.atk1) << "after writing " << r.mode;
    }
}
} // namespace
