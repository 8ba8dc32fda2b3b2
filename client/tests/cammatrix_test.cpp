// CamMatrix as the camera's bind target.
#include <gtest/gtest.h>

#include "camera/cammatrix.h"

namespace
{
// Checks that CamMatrix hands out its bind target interface for one id and for none of the others
// tried, and that the interface reads the live matrix, with the position in its fourth row.
TEST(CamMatrix, TheBindTargetIdGivesTheInterfaceOverTheMatrix)
{
    script::VREFT<CamMatrix> cam(new CamMatrix());
    for (int i = 0; i < 16; ++i)
        cam->m[i / 4][i % 4] = float(i + 1);

    void* out = reinterpret_cast<void*>(1);
    ASSERT_EQ(cam->QueryInterface2(0xEB82C30FBA444C4Cull, &out), 1);
    auto* target = static_cast<VViewRig::IBindTgt*>(out);
    EXPECT_EQ(target, static_cast<VViewRig::IBindTgt*>(cam.get()));

    float pos[3] = {};
    target->getPos(pos);
    EXPECT_EQ(pos[0], 13.0f);
    EXPECT_EQ(pos[1], 14.0f);
    EXPECT_EQ(pos[2], 15.0f);
    float matrix[16] = {};
    target->getMatrix(matrix);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(matrix[i], float(i + 1)) << i;

    // Moving the matrix moves what the camera reads.
    cam->_41 = -2.5f;
    target->getPos(pos);
    EXPECT_EQ(pos[0], -2.5f);
}

TEST(CamMatrix, AnyOtherIdGivesNullAndZero)
{
    script::VREFT<CamMatrix> cam(new CamMatrix());
    // Among these are the right id's lower half alone, its halves swapped, and the id with its
    // last bit changed.
    for (uint64_t id :
         {0ull, 0xBA444C4Cull, 0xBA444C4CEB82C30Full, 0xEB82C30FBA444C4Dull, 0x815a2b7b49f6c6edull})
    {
        // Starts non-null, so the null below must have been written by the refusal.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(cam->QueryInterface2(id, &out), 0) << std::hex << id;
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(std::string(cam->type_name()), "CamMatrix");
}
} // namespace
