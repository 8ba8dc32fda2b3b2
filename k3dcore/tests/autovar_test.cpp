// The table of automatic variables: registering, replacing, finding and
// removing variables by their exact name, and who holds them.
#include <gtest/gtest.h>

#include "autovarfixture.h"
#include "k3dautovar.h"
#include "vref.h"

using k3dtest::FunctionVar;

TEST(AutoVarTable, PushAddsReplacesAndKeepsTheIdenticalObject)
{
    k3d::_ShaderAutoVarMgr& table = k3d::g_MgrEffectAutoVar;
    const size_t before = table.m_AutoVars.size();
    REF<FunctionVar> first(new FunctionVar("K3dTestPushed", nullptr));
    REF<FunctionVar> second(new FunctionVar("K3dTestPushed", nullptr));

    EXPECT_EQ(table.IsAutoData("K3dTestPushed"), 0);
    EXPECT_EQ(table.PushAutoData(first), nullptr) << "a new name";
    EXPECT_EQ(first->RefCount(), 2) << "the creator's and the table's";
    EXPECT_EQ(table.IsAutoData("K3dTestPushed"), 1);
    EXPECT_EQ(table.IsAutoData("k3dtestpushed"), 0) << "names match with case";
    EXPECT_EQ(table.FindAutoData("K3dTestPushed"), first.get());
    EXPECT_EQ(table.m_AutoVars.size(), before + 1);

    EXPECT_EQ(table.PushAutoData(first), first.get()) << "the same object again";
    EXPECT_EQ(first->RefCount(), 2) << "changes nothing";

    EXPECT_EQ(table.PushAutoData(second), first.get()) << "the one it replaces";
    EXPECT_EQ(first->RefCount(), 1) << "the table's reference is gone";
    EXPECT_EQ(second->RefCount(), 2);
    EXPECT_EQ(table.FindAutoData("K3dTestPushed"), second.get());
    EXPECT_EQ(table.m_AutoVars.size(), before + 1);

    EXPECT_EQ(table.PushAutoData(nullptr), nullptr);
    EXPECT_EQ(table.m_AutoVars.size(), before + 1) << "a null variable changes nothing";

    table.DeleteAutoData("k3dtestpushed");
    EXPECT_EQ(table.FindAutoData("K3dTestPushed"), second.get()) << "an absent name changes nothing";
    table.DeleteAutoData(nullptr);
    table.DeleteAutoData("K3dTestPushed");
    EXPECT_EQ(second->RefCount(), 1);
    EXPECT_EQ(table.IsAutoData("K3dTestPushed"), 0);
    EXPECT_EQ(table.FindAutoData(nullptr), nullptr);
    EXPECT_EQ(table.m_AutoVars.size(), before);
}

TEST(AutoVarTable, ATableReleasesItsVariablesWhenItGoesAndHoldersKeepThem)
{
    REF<FunctionVar> held(new FunctionVar("K3dTestHeld", nullptr));
    {
        k3d::_ShaderAutoVarMgr own(k3d::_ShaderAutoVarMgr::kUnbuilt);
        EXPECT_TRUE(own.m_AutoVars.empty()) << "a shell holds nothing";
        own.PushAutoData(held);
        EXPECT_EQ(held->RefCount(), 2);
    }
    EXPECT_EQ(held->RefCount(), 1) << "released once by the table, alive for its holder";
}
