// The state machine core: the interface the other items ask for, the queue,
// state entry and the frame update, against the fixture role database.
#include "fsmfixture.h"

#include "ksstatebase.h"

namespace
{
using fsmfixture::FsmTree;

class FsmCore : public FsmTree
{
};

TEST_F(FsmCore, TheInterfaceIsHandedOutOnlyForItsId)
{
    Character c = character(1, 1);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.fsm->QueryInterface2(0x8E9B7E1E6727B8E6ull, &out), 1);
    EXPECT_EQ(out, static_cast<FsmInterface*>(c.fsm));
    for (uint64_t other : {0x6727B8E68E9B7E1Eull, 0x8E9B7E1E00000000ull, 0x6727B8E6ull, 0ull})
    {
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.fsm->QueryInterface2(other, &out), 0) << std::hex << other;
        EXPECT_EQ(out, nullptr);
    }
}
} // namespace
