// The model's life: the interface query, the first build and what waits for
// it (deferred acts, visibility), the frame clock and deletion.
#include "actionfixture.h"

namespace
{
using namespace actionfixture;

class ActionCore : public ActionTree
{
};

TEST_F(ActionCore, TheTwoInterfacesAnswerTheirIdsAndNothingElse)
{
    Character c = character();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.action->QueryInterface2(ActionInterface::kId, &out), 1);
    EXPECT_EQ(out, static_cast<ActionInterface*>(c.action));
    EXPECT_EQ(c.action->QueryInterface2(GroundPosInterface::kId, &out), 1);
    EXPECT_EQ(out, static_cast<GroundPosInterface*>(c.action));
    EXPECT_EQ(c.action->QueryInterface2(0x1234567812345678ull, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ActionCore, SubModelsOutsideTheFiveSlotsAnswerNull)
{
    Character c = character();
    ActionInterface* a = c.action;
    for (int slot : {-1, 5, 1000})
        EXPECT_EQ(a->GetSubModel(slot), nullptr) << slot;
}
} // namespace
