// The native-object table: handles scripts may hold, never turned back into
// an object unless live and of the asked type.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qfxmodule.h"
#include "qfxnativeobjects.h"
#include "xsharedatamap.h"

namespace
{
using qfx::NativeObjectTable;

// Checks that a NativeObjectTable turns an object pointer into an integer handle, and gives the
// pointer back only while the handle is live and asked for under the type it was added with. The
// first two tests use tables of their own, so they can expect exact handles and sizes. The others
// go through the shared instance(), which may already hold entries, and so compare handles only
// with zero or with each other.
constexpr uint64_t kTypeA = 0x1234567800000001ull;
// Differs from kTypeA only in its lowest digit, so a lookup that compared just the upper half
// would take one type for the other.
constexpr uint64_t kTypeB = 0x1234567800000002ull;

TEST(NativeObjects, HandlesCountUpFromOneAndAreNeverReused)
{
    NativeObjectTable table;
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(table.add(kTypeA, &a), 1);
    EXPECT_EQ(table.add(kTypeA, &b), 2);
    // Removing 2 does not free the number: the next add gets 3. The refused null uses up no number
    // either, so the add after it gets 4.
    EXPECT_TRUE(table.remove(2));
    EXPECT_FALSE(table.remove(2));
    EXPECT_EQ(table.add(kTypeA, &c), 3);
    EXPECT_EQ(table.add(kTypeA, nullptr), 0); // null gets no handle
    EXPECT_EQ(table.add(kTypeA, &b), 4);
}

TEST(NativeObjects, LookupsAnswerOnlyLiveHandlesOfTheAskedType)
{
    NativeObjectTable table;
    int a = 0, b = 0;
    const int64_t ha = table.add(kTypeA, &a);
    const int64_t hb = table.add(kTypeB, &b);
    table.remove(hb);
    struct Case
    {
        const char* what;
        int64_t handle;
        uint64_t type;
        void* expected;
    };
    const Case cases[] = {
        {"live, its type", ha, kTypeA, &a}, {"live, another type", ha, kTypeB, nullptr},
        {"removed", hb, kTypeB, nullptr},   {"never issued", 99, kTypeA, nullptr},
        {"zero", 0, kTypeA, nullptr},       {"negative", -1, kTypeA, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.find(c.handle, c.type), c.expected) << c.what;

    // An object's destructor drops all of its entries.
    const int64_t again = table.add(kTypeB, &a);
    table.removeObject(&a);
    EXPECT_EQ(table.find(ha, kTypeA), nullptr);
    EXPECT_EQ(table.find(again, kTypeB), nullptr);
    EXPECT_EQ(table.size(), 0u);
}

TEST(NativeObjects, AnEntryForOneCallGoesWhenTheCallReturns)
{
    int item = 0;
    int64_t handle = 0;
    {
        // The entry lives as long as this local: its constructor adds the item and the closing
        // brace takes it out again.
        qfx::NativeCallHandle during(kTypeA, &item);
        handle = during.handle();
        ASSERT_GT(handle, 0);
        EXPECT_EQ(NativeObjectTable::instance().find(handle, kTypeA), &item);
    }
    EXPECT_EQ(NativeObjectTable::instance().find(handle, kTypeA), nullptr);
}

TEST(NativeObjects, ASecondLibraryFindsTheSameTableThroughTheRegistry)
{
    void* module = LoadLibraryBesideProgram("nativeobjects_probe.dll");
    ASSERT_NE(module, nullptr);
    auto registered =
        reinterpret_cast<uint64_t (*)()>(qfxGetProcAddress(module, "nativeprobe_registered_table"));
    // The looked-up addresses carry no type, so each cast must match the exported function's real
    // signature; nothing checks it.
    auto add = reinterpret_cast<int64_t (*)(uint64_t, void*)>(qfxGetProcAddress(module, "nativeprobe_add"));
    auto find = reinterpret_cast<void* (*)(int64_t, uint64_t)>(qfxGetProcAddress(module, "nativeprobe_find"));
    ASSERT_TRUE(registered && add && find);

    NativeObjectTable& mine = NativeObjectTable::instance();
    EXPECT_EQ(registered(), reinterpret_cast<uintptr_t>(&mine));
    EXPECT_EQ(xsharedatamap::instance()->get(qfx::kNativeObjectTableKey), reinterpret_cast<uintptr_t>(&mine));

    int here = 0, there = 0;
    const int64_t fromHere = mine.add(kTypeA, &here);
    const int64_t fromThere = add(kTypeB, &there);
    EXPECT_EQ(find(fromHere, kTypeA), &here);
    EXPECT_EQ(find(fromHere, kTypeB), nullptr);
    EXPECT_EQ(mine.find(fromThere, kTypeB), &there);
    EXPECT_GT(fromThere, fromHere); // one counter for both
    // The shared table outlives this test, while `here` and `there` are locals. Entries left
    // behind would point at dead stack memory.
    mine.remove(fromHere);
    mine.remove(fromThere);
    EXPECT_EQ(find(fromThere, kTypeB), nullptr);
}
} // namespace
