// The object model: counting, interface queries, the type registry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vobject.h"

namespace
{
// Covers how objects built on VIObject count references and answer interface queries, and how the
// global registry of type records finds, orders and creates classes. Widget and its subclass
// Gadget are the samples; static registrars enter them before any test runs. Tests that watch
// destruction set the counter below to zero first, since Widget's destructor raises it for every
// Widget or Gadget in the program. Records that one test needs are added through a guard that
// takes them out again, because the registry is shared by all tests.
int g_destroyed = 0;

class Widget : public VIObject
{
public:
    Widget() = default;
    ~Widget() override { ++g_destroyed; }
    const VRunTimeTypeInfo* GetRuntimeClass() const override { return &sm_classRuntime; }
    static const VRunTimeTypeInfoImpl<Widget> sm_classRuntime;
};
const VRunTimeTypeInfoImpl<Widget> Widget::sm_classRuntime(qfxMakeId(0x11112222, 0x33334444), 1, "Widget",
                                                           &VIObject::sm_classRuntime);

class Gadget : public Widget
{
public:
    // Each class has to return its own record. Without this override a Gadget would report itself
    // as a Widget, and the checks on kind and creation would fail.
    const VRunTimeTypeInfo* GetRuntimeClass() const override { return &sm_classRuntime; }
    static const VRunTimeTypeInfoImpl<Gadget> sm_classRuntime;
};
// The last argument links to Widget's record, giving the chain Gadget, Widget, VIObject, VObject
// on which the kind checks rest.
const VRunTimeTypeInfoImpl<Gadget> Gadget::sm_classRuntime(qfxMakeId(0x11112222, 0x55556666), 1, "Gadget",
                                                           &Widget::sm_classRuntime);

// Registered for the whole test program, as a plug-in's classes would be.
VRTTIAutoRegister s_widget(Widget::sm_classRuntime);
// Stands below both record definitions, as statics in one file are constructed in order and a
// record must exist before it is registered.
VRTTIAutoRegister s_gadget(Gadget::sm_classRuntime);

// Returns a copy of the identifiers in registry order, so a test can compare the state before and
// after a change.
std::vector<uint64_t> RegisteredIds()
{
    std::vector<uint64_t> ids;
    const VRTTIArray* a = qfxExportRTTIArray();
    for (int i = 0; i < a->count; ++i)
        ids.push_back(a->entries[i].id);
    return ids;
}

// A temporary record that is unregistered when the test ends.
struct ScopedRecord
{
    // Keeps only a reference, so the record must be declared before the guard: locals go in
    // reverse order, and the destructor still needs the record.
    explicit ScopedRecord(const VRunTimeTypeInfo& r) : rtti(r) { qfxRegisterObject(&rtti); }
    ~ScopedRecord() { qfxUnregisterObject(&rtti); }
    const VRunTimeTypeInfo& rtti;
};
} // namespace

TEST(ObjectModel, CoreRecordsAreRegisteredAtLoad)
{
    EXPECT_EQ(qfxFindRTTI(qfxMakeId(0x3cea1703, 0x5970c093)), &VObject::sm_classRuntime);
    EXPECT_EQ(qfxFindRTTI(qfxMakeId(0xa8b257c4, 0x3eb08a38)), &VIObject::sm_classRuntime);
    EXPECT_STREQ(VIObject::sm_classRuntime.m_className, "VIObject");
    EXPECT_EQ(VIObject::sm_classRuntime.m_version, 0x20001);
    EXPECT_EQ(VIObject::sm_classRuntime.m_pBaseClass, &VObject::sm_classRuntime);
}

TEST(ObjectModel, ReleaseOfTheLastReferenceDestroys)
{
    g_destroyed = 0;
    auto* w = new Widget();
    // A new object starts with one reference, so AddRef returns 2. Both calls return the count
    // after the change, and the object is gone once Release returns 0.
    EXPECT_EQ(w->AddRef(), 2);
    EXPECT_EQ(w->Release(), 1);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(w->Release(), 0);
    EXPECT_EQ(g_destroyed, 1);
}

TEST(ObjectModel, QueryInterfaceAnswersItsKinds)
{
    auto* g = new Gadget();
    // Identifier 0 asks for the plain VIUnknown. A Gadget also answers to each class in its chain,
    // but not to the unregistered identifier in the last row.
    struct Case
    {
        uint64_t iid;
        bool offered;
    } cases[] = {
        {0, true},
        {VIObject::sm_classRuntime.m_classId, true},
        {VObject::sm_classRuntime.m_classId, true},
        {Widget::sm_classRuntime.m_classId, true},
        {Gadget::sm_classRuntime.m_classId, true},
        {qfxMakeId(0x11112222, 0x77778888), false},
    };
    for (const Case& c : cases)
    {
        // Starts as a non-null value so that a refused query can be seen to set it to null.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(g->QueryInterface(c.iid, &out), c.offered ? 1 : 0) << std::hex << c.iid;
        if (c.offered)
        {
            ASSERT_NE(out, nullptr);
            // Each success adds one reference.
            EXPECT_EQ(g->AddRef(), 3);
            g->Release();
            // Gives back the reference the query added. The count goes 1, 2 after the query, 3
            // after AddRef, then 2 and 1, so each case starts with one reference.
            static_cast<VIUnknown*>(static_cast<VIObject*>(g))->Release();
        }
        else
        {
            EXPECT_EQ(out, nullptr);
        }
    }
    void* unk = nullptr;
    ASSERT_EQ(g->QueryInterface(0, &unk), 1);
    EXPECT_EQ(unk, static_cast<VIUnknown*>(g));
    g->Release();
    EXPECT_EQ(g->Release(), 0);
}

TEST(ObjectModel, IsKindOfComparesVersionOnlyForRecords)
{
    Gadget g;
    EXPECT_TRUE(g.IsKindOf(&Widget::sm_classRuntime));
    EXPECT_TRUE(g.IsKindOf(Widget::sm_classRuntime.m_classId));
    EXPECT_FALSE(Widget().IsKindOf(&Gadget::sm_classRuntime));
    // Has Widget's identifier but version 2, while Gadget descends from version 1. Asking with a
    // record therefore fails, though asking with the bare identifier would succeed.
    const VRunTimeTypeInfoImpl_PureVirtual newerWidget(Widget::sm_classRuntime.m_classId, 2, "Widget",
                                                       nullptr);
    EXPECT_FALSE(g.IsKindOf(&newerWidget));
}

// An aggregated object forwards Release to its outer and never deletes itself,
// but the optimiser still sees the self-delete branch on a stack object.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
TEST(ObjectModel, AggregatedObjectForwardsToItsOuter)
{
    g_destroyed = 0;
    auto* outer = new Widget();
    {
        class Inner : public AuxIUnknown<Inner, VIUnknown>
        {
        public:
            using AuxIUnknown::AuxIUnknown;
        } inner(outer);
        // The count returned is the outer's: it was 1, so constructing the inner object added
        // nothing. The query raises it to 3 and the two releases bring it back to 1, leaving the
        // outer alive when the inner goes out of scope.
        EXPECT_EQ(inner.AddRef(), 2);
        void* out = nullptr;
        EXPECT_EQ(inner.QueryInterface(Widget::sm_classRuntime.m_classId, &out), 1);
        EXPECT_EQ(out, static_cast<VIObject*>(outer));
        EXPECT_EQ(inner.Release(), 2);
        EXPECT_EQ(inner.Release(), 1);
    }
    EXPECT_EQ(g_destroyed, 0);
    outer->Release();
    EXPECT_EQ(g_destroyed, 1);
}
#pragma GCC diagnostic pop

TEST(TypeRegistry, HigherVersionReplacesEqualOrLowerIsIgnored)
{
    const uint64_t id = qfxMakeId(0x0abc0000, 1);
    const VRunTimeTypeInfoImpl_PureVirtual v2(id, 2, "Thing", nullptr);
    ScopedRecord first(v2);
    ASSERT_EQ(qfxFindRTTI(id), &v2);

    const VRunTimeTypeInfoImpl_PureVirtual v2b(id, 2, "Thing", nullptr), v1(id, 1, "Thing", nullptr),
        v3(id, 3, "Thing", nullptr);
    // With version 2 in place, another version 2 and then a version 1 leave the first record
    // standing; only version 3 takes over.
    qfxRegisterObject(&v2b);
    EXPECT_EQ(qfxFindRTTI(id), &v2);
    qfxRegisterObject(&v1);
    EXPECT_EQ(qfxFindRTTI(id), &v2);
    qfxRegisterObject(&v3);
    EXPECT_EQ(qfxFindRTTI(id), &v3);
    // One entry under the identifier, whichever record it holds.
    size_t n = 0;
    for (uint64_t x : RegisteredIds())
        n += x == id;
    EXPECT_EQ(n, 1u);
}

TEST(TypeRegistry, KeptSortedAsSignedIdentifiers)
{
    // 0xF0000000 in the upper half sets the top bit, so as a signed number this identifier is
    // negative and sorts before the other. Unsigned order would put it last.
    const VRunTimeTypeInfoImpl_PureVirtual neg(qfxMakeId(0xF0000000, 5), 1, "Neg", nullptr),
        pos(qfxMakeId(0x00000001, 5), 1, "Pos", nullptr);
    ScopedRecord a(pos), b(neg);
    std::vector<uint64_t> ids = RegisteredIds();
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_LT(int64_t(ids[i - 1]), int64_t(ids[i]));
    const size_t before = ids.size();
    // The guard `b` will unregister this record again when the test ends; the repeated call below
    // shows that this changes nothing.
    qfxUnregisterObject(&neg);
    EXPECT_EQ(qfxFindRTTI(neg.m_classId), nullptr);
    EXPECT_EQ(RegisteredIds().size(), before - 1);
    qfxUnregisterObject(&neg); // nothing left under it: no change
    EXPECT_EQ(RegisteredIds().size(), before - 1);
}

TEST(TypeRegistry, CreatesByRecordIdentifierAndName)
{
    // Being registered is not enough to be created: VIObject has a record, yet asking for an
    // object of it gives null.
    EXPECT_EQ(qfxCreateObject("VIObject"), nullptr);
    EXPECT_EQ(qfxCreateObject("widget"), nullptr); // names match case-sensitively
    EXPECT_EQ(qfxCreateObject("NoSuchClass"), nullptr);
    EXPECT_EQ(qfxCreateObject(qfxMakeId(1, 2)), nullptr);
    EXPECT_EQ(qfxCreateObject(static_cast<const char*>(nullptr)), nullptr);

    VObject* byName = qfxCreateObject("Gadget");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->GetRuntimeClass(), &Gadget::sm_classRuntime);
    // The object comes back as a VObject with one reference, and Release is reached through
    // VIObject.
    dynamic_cast<VIObject*>(byName)->Release();

    VObject* byId = qfxCreateObject(Widget::sm_classRuntime.m_classId);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->GetRuntimeClass(), &Widget::sm_classRuntime);
    dynamic_cast<VIObject*>(byId)->Release();
}

TEST(TypeRegistry, FindRTTIExEnumeratesKinds)
{
    std::vector<const VRunTimeTypeInfo*> found;
    int i = 0;
    // The function takes `i` by reference and moves it to the index of the match. Without the step
    // in the loop the same record would be found again. When nothing is left, `i` stands at the
    // number of entries.
    while (const VRunTimeTypeInfo* r = qfxFindRTTIEx(i, Widget::sm_classRuntime.m_classId))
    {
        found.push_back(r);
        ++i;
    }
    EXPECT_EQ(i, qfxExportRTTIArray()->count);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE((found[0] == &Widget::sm_classRuntime && found[1] == &Gadget::sm_classRuntime) ||
                (found[1] == &Widget::sm_classRuntime && found[0] == &Gadget::sm_classRuntime));
    // The index has to be a variable because the call may change it. Indices past the last entry
    // or below zero find nothing.
    int outside = qfxExportRTTIArray()->count;
    EXPECT_EQ(qfxFindRTTIEx(outside, 0), nullptr);
    int negative = -1;
    EXPECT_EQ(qfxFindRTTIEx(negative, VObject::sm_classRuntime.m_classId), nullptr);
}
