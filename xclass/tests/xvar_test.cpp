/*
 * Checks how an xvar stores, converts, shares and releases its value. Text tests read the
 * allocator's count of live blocks before and after an inner scope, so the variants are destroyed
 * before the final comparison. Object tests watch reference counts and a flag that a destructor
 * sets. The remaining cases cover number text, raw value bytes and the variant's own reference
 * count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "ixmalloc.h"
#include "xvar.h"

namespace
{
// Reports its destruction through a caller's bool, which must outlive the object. The tests
// therefore declare the flag outside the scope that holds the variants.
class Tracked : public xobject
{
public:
    explicit Tracked(bool* destroyed) : m_destroyed(destroyed) {}
    ~Tracked() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

// Compare this against a count taken at the start of the test, not against zero, since the
// allocator instance is shared and other code may hold blocks.
size_t liveBlocks()
{
    return ixmalloc::getInstance()->liveBlocks();
}

TEST(XVar, TextOfEachKindOfValue)
{
    struct Case
    {
        xvar value;
        const char* text;
    };
    // Doubles keep four significant digits: 123456.0 becomes 1.235e+05. For integers, 5000000000 -
    // 4294967296 leaves 705032704, and 0x1FFFFFFFF leaves 0xFFFFFFFF, which reads as -1.
    const Case cases[] = {
        {xvar(), ""},
        {xvar(42), "42"},
        {xvar(-7), "-7"},
        {xvar(int64_t{5000000000}), "705032704"}, // low 32 bits only
        {xvar(int64_t{0x1FFFFFFFF}), "-1"},
        {xvar(3.14159), "3.142"},
        {xvar(0.5), "0.5"},
        {xvar(123456.0), "1.235e+05"},
        {xvar("文本 text"), "文本 text"},
    };
    // Each text is compared before the next conversion, because number texts reuse one buffer per
    // thread.
    for (const Case& c : cases)
        EXPECT_STREQ(c.value.toString(), c.text);
}

TEST(XVar, NumberTextGoesToTheCallersBufferOrOnePerThread)
{
    xvar a(12345), b(67);
    // Four bytes hold three digits and the terminator.
    char buffer[4];
    volatile int size = sizeof buffer; // a size known only at run time, as callers pass it
    EXPECT_EQ(a.toString(buffer, size), buffer);
    EXPECT_STREQ(buffer, "123"); // cut to the buffer
    const char* first = a.toString();
    const char* second = b.toString();
    EXPECT_EQ(first, second); // the thread's buffer, overwritten
    EXPECT_STREQ(second, "67");

    // Another thread converts into a buffer of its own.
    const char* other = nullptr;
    // The join ends the thread before the checks, so its pointer is only compared as an address
    // and its text is not read.
    std::thread([&] { other = xvar(999).toString(); }).join();
    EXPECT_NE(other, first);
    EXPECT_STREQ(first, "67");
}

TEST(XVar, CopiesOfATextShareOneBlock)
{
    size_t before = liveBlocks();
    {
        xvar a("shared");
        EXPECT_EQ(liveBlocks(), before + 1);
        xvar b(a);
        xvar c;
        c = b;
        EXPECT_EQ(liveBlocks(), before + 1);
        EXPECT_EQ(a.getString(), b.getString());
        EXPECT_EQ(a.getString(), c.getString());
        EXPECT_EQ(a.getStringShares(), 3);

        // Three variants hold the block; freeing one leaves two, and the text stays readable
        // through the others.
        a._free();
        EXPECT_TRUE(a.isEmpty());
        EXPECT_STREQ(b.getString(), "shared");
        EXPECT_EQ(b.getStringShares(), 2);
        c.setInt(1); // a new type gives its share back
        EXPECT_EQ(b.getStringShares(), 1);
        EXPECT_EQ(liveBlocks(), before + 1);
    }
    EXPECT_EQ(liveBlocks(), before);
}

TEST(XVar, SettingATextCopiesItEvenFromItsOwnBlock)
{
    size_t before = liveBlocks();
    {
        xvar a("abc");
        xvar b(a);
        a.setString(a.getString()); // reads the old block before it goes
        EXPECT_STREQ(a.getString(), "abc");
        EXPECT_NE(a.getString(), b.getString());
        EXPECT_EQ(a.getStringShares(), 1);
        EXPECT_EQ(b.getStringShares(), 1);
        // A null text still makes a string, an empty one, rather than an empty variant.
        a.setString(nullptr);
        EXPECT_TRUE(a.isString());
        EXPECT_STREQ(a.getString(), "");
        a = b;
        // Self-assignment must neither drop the block nor count it twice, so the shares stay at
        // two.
        a = a;
        EXPECT_EQ(b.getStringShares(), 2);
    }
    EXPECT_EQ(liveBlocks(), before);
}

TEST(XVar, SettingATextWithShareTakesTheOtherVariantsBlock)
{
    size_t before = liveBlocks();
    {
        xvar a("body");
        xvar b(42);
        EXPECT_TRUE(b._setstring(a.getString(), true));
        EXPECT_TRUE(b.isString());
        EXPECT_EQ(b.getString(), a.getString());
        EXPECT_EQ(a.getStringShares(), 2);
        EXPECT_EQ(liveBlocks(), before + 1);
        EXPECT_TRUE(b._setstring(b.getString(), true)); // its own block: the count stays
        EXPECT_EQ(a.getStringShares(), 2);
        // b leaves the shared block for a new one, so a is back to one share and two blocks are
        // live.
        EXPECT_TRUE(b._setstring(a.getString())); // without share: a copy
        EXPECT_NE(b.getString(), a.getString());
        EXPECT_STREQ(b.getString(), "body");
        EXPECT_EQ(a.getStringShares(), 1);
        EXPECT_EQ(liveBlocks(), before + 2);
    }
    EXPECT_EQ(liveBlocks(), before);
}

TEST(XVar, NumbersAndTypes)
{
    xvar v;
    EXPECT_EQ(v.getType(), xvar::T_EMPTY);
    v.setInt(-5);
    EXPECT_TRUE(v.isInt());
    // An int converts to either number type, but a double read as an integer is not converted: 2.5
    // gives 0x4004000000000000, not 2.
    EXPECT_EQ(v.getInt64(), -5);
    EXPECT_EQ(v.getDouble(), -5.0);
    v.setDouble(2.5);
    EXPECT_TRUE(v.isDouble());
    EXPECT_EQ(v.getDouble(), 2.5);
    double d = 2.5;
    int64_t bytes;
    std::memcpy(&bytes, &d, sizeof bytes);
    EXPECT_EQ(v.getInt64(), bytes); // the raw value bytes
    xvar w;
    w = v;
    EXPECT_TRUE(w.isDouble());
    EXPECT_EQ(w.getDouble(), 2.5);
    // Unlike toString, getString gives null when the value is not a text.
    EXPECT_EQ(w.getString(), nullptr);
}

TEST(XVar, ObjectsAreReferencedOnceAndReleasedOnFree)
{
    bool destroyed = false;
    Tracked* object = new Tracked(&destroyed);
    {
        xvar a(static_cast<ixobject*>(object));
        EXPECT_EQ(object->getref(), 1);
        // Setting the same object again must not add a reference, or the count would never return
        // to zero and the object would leak.
        a.setObject(object); // already held
        EXPECT_EQ(object->getref(), 1);
        xvar b;
        b = a;
        EXPECT_EQ(object->getref(), 2);
        EXPECT_EQ(b.getObject(), object);
        EXPECT_STREQ(b.toString(), "");
        a._free();
        EXPECT_EQ(object->getref(), 1);
    }
    EXPECT_TRUE(destroyed);
}

TEST(XVar, AnOwnedObjectIsDeletedOnceWithItsOwner)
{
    bool destroyed = false;
    {
        xvar owner;
        owner.setOwnedObject(new Tracked(&destroyed));
        EXPECT_TRUE(owner.isObject());
        xvar copy(owner); // a second owner would delete it twice
        EXPECT_TRUE(copy.isEmpty());
        xvar assigned(7);
        // The target loses its old 7 and ends up empty, while the owner keeps the object.
        assigned = owner;
        EXPECT_TRUE(assigned.isEmpty());
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(XVar, CountsLikeAnyObject)
{
    xvar* v = new xvar("held");
    EXPECT_EQ(v->getref(), 0);
    xref<xvar> ref(v);
    EXPECT_EQ(v->getref(), 1);
    // The count belongs to the variant, not to its value: the copy starts at 0 although the source
    // is at 1.
    xvar copy(*v);
    EXPECT_EQ(copy.getref(), 0);
}
} // namespace
