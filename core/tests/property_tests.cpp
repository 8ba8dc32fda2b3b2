// Property sets for editors: registration into groups, the reference count
// and interface query, variables converting values, and __ftoa.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "propertyextraction.h"

namespace
{
// Exercises property sets from the editor's side with a small fixture. An EmitterSet wraps an
// Emitter pointer and registers its member variables, and each variable reaches the Emitter
// through its owner, so values are read and written in the described object itself. The tests then
// check the grouped map, the conversions and the reference count, which starts at one and deletes
// the set at zero. The remaining tests call __ftoa directly, through the Ftoa helper or in a
// chain.
struct Emitter
{
    int count = 3;
    float speed = 1.5f;
    float dir[3] = {0, 1, -0.25f};
};

// A float member of the described object, shown with __ftoa.
class FloatVar : public PropertyExtractionBase::VariableBase
{
public:
    FloatVar(float Emitter::*member, const char* id, const char* group, const char* name)
        : VariableBase(0, id, group, name, nullptr, "FSlider", "Min=1,Max=50,Delta=0.2"), m_member(member)
    {
    }
    int GetValue(qfx_singlebyte::XString& value) override
    {
        // The __ftoa tests below hold even 3.4e38 to fewer than 20 characters, so the terminator
        // fits too.
        char buf[20];
        PropertyGridEditor::__ftoa(buf, Object().*m_member);
        value = buf;
        return 1;
    }
    int SetValue(const char* value) override
    {
        Object().*m_member = std::strtof(value, nullptr);
        return 1;
    }

private:
    // Needs a registered variable and a set built on a real Emitter. Tests that pass nullptr to
    // EmitterSet must therefore not read or write values.
    Emitter& Object() { return *static_cast<Emitter*>(GetOwner()->GetObject()); }
    float Emitter::*m_member;
};

// Has no SetValue of its own, so the base setter answers for it, even for kind, which is
// registered as writable.
class IntVar : public PropertyExtractionBase::VariableBase
{
public:
    IntVar(int readOnly, const char* id, const char* group, const char* name)
        : VariableBase(readOnly, id, group, name, "描述", "Slider", "Min=0,Max=15")
    {
    }
    int GetValue(qfx_singlebyte::XString& value) override
    {
        // Reads count whichever variable asks, so kind shows the same number as count.
        value.Format("%d", static_cast<Emitter*>(GetOwner()->GetObject())->count);
        return 1;
    }
};

// Four variables: groups null, null, A, null.
class EmitterSet : public PropertyExtractionBase
{
public:
    explicit EmitterSet(Emitter* e, bool* destroyed = nullptr)
        : PropertyExtractionBase(e), m_destroyed(destroyed)
    {
        // The members are already constructed when this body runs. The order given here is the
        // order the tests expect within a group: count, speed, label under the empty name.
        RegisterVariables(count, speed, kind, label);
        CollectProperties();
    }
    ~EmitterSet() override
    {
        // The flag belongs to the test and must outlive the set, because it is written during
        // destruction.
        if (m_destroyed)
            *m_destroyed = true;
    }
    int GetObjectSize() override { return sizeof(*this); }

    IntVar count{1, "Count", nullptr, "数量"};
    FloatVar speed{&Emitter::speed, "Speed", nullptr, "速度"};
    IntVar kind{0, "Kind", "A", "类型"};
    PropertyExtractionBase::VariableBase label{0, "Label", nullptr, "标签", nullptr, nullptr, nullptr};

private:
    bool* m_destroyed;
};

std::vector<std::string> Groups(IPropertyExtraction& set)
{
    std::vector<std::string> names;
    // Keeps the map's own order, so the result shows group sorting as well as sizes, such as ":3"
    // then "A:1".
    for (const auto& [group, list] : *set.GetPropertySet())
        names.push_back(group + ":" + std::to_string(list.size()));
    return names;
}

std::string Ftoa(float v, size_t* length = nullptr)
{
    char buf[20];
    // Filling the buffer with non-zero bytes means a terminator found at the end must have been
    // written by __ftoa.
    std::memset(buf, 'x', sizeof buf);
    char* end = PropertyGridEditor::__ftoa(buf, v);
    EXPECT_EQ(*end, 0);
    if (length)
        *length = size_t(end - buf);
    return buf;
}
} // namespace

TEST(PropertyExtraction, GroupedVariablesListTheirGroupsInOrder)
{
    Emitter e;
    auto* set = new EmitterSet(&e);
    EXPECT_EQ(Groups(*set), (std::vector<std::string>{":3", "A:1"}));
    // This reference points into the set's own map, so it is used only before the properties are
    // collected again.
    const auto& empty = set->GetPropertySet()->at("");
    ASSERT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty[0], &set->count);
    EXPECT_EQ(empty[1], &set->speed);
    EXPECT_EQ(empty[2], &set->label);
    EXPECT_EQ(set->GetPropertySet()->at("A")[0], &set->kind);
    EXPECT_EQ(set->kind.GetOwner(), set);

    // Collecting again starts from an empty set.
    set->CollectProperties();
    EXPECT_EQ(Groups(*set), (std::vector<std::string>{":3", "A:1"}));
    // An explicit add may list a property twice.
    set->AddProperty("A", &set->kind);
    // A null group lands under the empty name, taking it from 3 to 4, while the line above takes A
    // from 1 to 2.
    set->AddProperty(nullptr, &set->kind);
    EXPECT_EQ(Groups(*set), (std::vector<std::string>{":4", "A:2"}));
    set->Release();
}

TEST(PropertyExtraction, GroupsAreOrderedAsUnsignedBytes)
{
    PropertyExtractionBase::VariableBase v(0, "v", nullptr, "v", nullptr, nullptr, nullptr);
    auto* set = new EmitterSet(nullptr);
    set->GetPropertySet()->clear();
    for (const char* g : {"中文", "b", "A", "\x7F", ""})
        set->AddProperty(g, &v);
    std::vector<std::string> order;
    for (const auto& [group, list] : *set->GetPropertySet())
        order.push_back(group);
    // The bytes of 中文 lie above 0x7F. Compared as signed chars they would be negative and sort
    // ahead of "A".
    EXPECT_EQ(order, (std::vector<std::string>{"", "A", "b", "\x7F", "中文"}));
    set->Release();
}

TEST(PropertyExtraction, VariablesDescribeAndConvertTheirValues)
{
    Emitter e;
    auto* set = new EmitterSet(&e);
    PropertyDescribe* speed = set->GetPropertySet()->at("")[1];
    EXPECT_STREQ(speed->GetName(), "速度");
    EXPECT_STREQ(speed->GetEditor(), "FSlider");
    EXPECT_STREQ(speed->GetRule(), "Min=1,Max=50,Delta=0.2");
    EXPECT_EQ(speed->GetDescribe(), nullptr);
    EXPECT_EQ(speed->IsReadOnly(), 0);
    EXPECT_EQ(speed->IsRealloc(), 0);
    EXPECT_EQ(speed->GetChild(), nullptr);

    qfx_singlebyte::XString text;
    EXPECT_EQ(speed->GetValue(text), 1);
    EXPECT_STREQ(text, "1.5");
    EXPECT_EQ(speed->SetValue("12.25"), 1);
    EXPECT_EQ(e.speed, 12.25f);

    // The read-only count keeps the base setter, which changes nothing.
    PropertyDescribe* count = set->GetPropertySet()->at("")[0];
    EXPECT_EQ(count->IsReadOnly(), 1);
    EXPECT_STREQ(count->GetDescribe(), "描述");
    EXPECT_EQ(count->SetValue("9"), 0);
    EXPECT_EQ(count->GetValue(text), 1);
    EXPECT_STREQ(text, "3");

    // The base converts nothing.
    PropertyDescribe* label = set->GetPropertySet()->at("")[2];
    EXPECT_EQ(label->GetValue(text), 0);
    EXPECT_EQ(label->SetValue("x"), 0);
    EXPECT_EQ(label->GetEditor(), nullptr);
    EXPECT_STREQ(set->label.GetId(), "Label");
    EXPECT_STREQ(set->label.GetGroup(), "");
    set->Release();
}

TEST(PropertyExtraction, QueryInterfaceAnswersOnlyIUnknown)
{
    auto* set = new EmitterSet(nullptr);
    void* out = nullptr;
    EXPECT_EQ(set->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(set));
    // One from construction, one from the query and one from this call make 3.
    EXPECT_EQ(set->AddRef(), 3u); // the query added one

    const IID other = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    // A recognisable non-null value, so that a failed query overwriting the pointer would show.
    void* untouched = &out;
    EXPECT_EQ(set->QueryInterface(other, &untouched), E_NOINTERFACE);
    EXPECT_EQ(untouched, &out);
    EXPECT_EQ(set->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // The two failed queries took no reference, so the count falls from 3 straight to 2.
    EXPECT_EQ(set->Release(), 2u);
    EXPECT_EQ(set->Release(), 1u);
    EXPECT_EQ(set->Release(), 0u);
}

TEST(PropertyExtraction, TheLastReleaseDeletes)
{
    bool destroyed = false;
    auto* set = new EmitterSet(nullptr, &destroyed);
    set->AddRef();
    set->AddRef();
    set->Release();
    set->Release();
    // Two AddRef calls raised the count to 3 and two releases brought it to 1, so the set must
    // still exist.
    EXPECT_FALSE(destroyed);
    set->Release();
    EXPECT_TRUE(destroyed);
}

TEST(PropertyGridEditor, FtoaDropsTrailingZerosButKeepsOneDecimal)
{
    struct Case
    {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {1.5f, "1.5"},
        {2.0f, "2.0"},
        {0.0f, "0.0"},
        {-0.25f, "-0.25"},
        {100.0f, "100.0"},
        {0.0000001f, "0.0"},
        {3.25f, "3.25"},
        {-7.0f, "-7.0"},
        {0.1f, "0.1"},
        {123456.5f, "123456.5"},
        {1e11f, "99999997952.0"},
    };
    // The std::string on the left makes this compare characters, not addresses. The 1e11f case
    // expects 99999997952.0 because that is the nearest float.
    for (const Case& c : cases)
        EXPECT_EQ(Ftoa(c.value), c.text) << c.value;

    size_t length = 0;
    Ftoa(3.25f, &length);
    EXPECT_EQ(length, 4u);
}

TEST(PropertyGridEditor, FtoaOfHugeValuesStaysInTheBuffer)
{
    // Written out in full, 3.4e38 has 39 digits, so it needs a shorter form that strtof can still
    // read.
    for (float v : {1e12f, -1e15f, 3.4e38f, -3.4e38f})
    {
        size_t length = 0;
        const std::string text = Ftoa(v, &length);
        EXPECT_LT(length, 20u) << v;
        EXPECT_FLOAT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
    }
}

TEST(PropertyGridEditor, FtoaChainsValues)
{
    const float v[3] = {1.0f, -2.5f, 0.125f};
    char buf[64];
    char* p = buf;
    for (int i = 0; i < 3; ++i)
    {
        if (i)
        {
            // The separator overwrites the previous terminator and adds none. The next __ftoa call
            // ends the string again.
            std::memcpy(p, "; ", 2);
            p += 2;
        }
        // The returned pointer stands on the terminator: after "1.0" it is buf + 3, and the next
        // number starts at buf + 5.
        p = PropertyGridEditor::__ftoa(p, v[i]);
    }
    EXPECT_STREQ(buf, "1.0; -2.5; 0.125");
}
