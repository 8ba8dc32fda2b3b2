/*
 * Checks the reference count of xobject and how xref changes it on copy, assignment, move and
 * destruction. Objects start at count 0, belong to the first xref that takes them, and are deleted
 * when the last one lets go. One helper class reports its deletion through a flag; the other
 * survives its releases and records the source position passed to each. The over-release test
 * replaces the message box and process exit, so its error path can run to the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "xobject.h"
#include "xtest_hooks.h"

namespace xreftest
{
// Tells when it is destroyed.
class Tracked : public xobject
{
public:
    explicit Tracked(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Tracked() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

    // Lets one object be the sole owner of another. The reference is dropped when the parent is
    // destroyed, which the rebinding test depends on.
    xref<Tracked> child;

private:
    bool* m_destroyed;
};

// Records the source position of every release, never deletes itself.
class Probe : public ixobject
{
public:
    void setReleaseFlag() override {}
    int getReleaseFlag() override { return 0; }
    int AddRef() override { return ++count; }
    int getref() override { return count; }
    int release(const char* file, int line, const char* func) override
    {
        lastFile = file;
        lastLine = line;
        lastFunc = func;
        return --count;
    }

    int count = 0;
    std::string lastFile;
    int lastLine = 0;
    std::string lastFunc;
};
} // namespace xreftest

namespace
{
using xreftest::Probe;
using xreftest::Tracked;

TEST(XObject, StartsAtZeroAndTheLastReferenceFreesIt)
{
    bool destroyed = false;
    Tracked* object = new Tracked(&destroyed);
    EXPECT_EQ(object->getref(), 0);
    EXPECT_EQ(object->getReleaseFlag(), 0);
    {
        xref<Tracked> first(object);
        EXPECT_EQ(object->getref(), 1);
        {
            // A copy takes its own reference, so the inner block raises the count to 2 and its end
            // brings it back to 1 without deleting anything.
            xref<Tracked> second = first;
            EXPECT_EQ(object->getref(), 2);
        }
        EXPECT_EQ(object->getref(), 1);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(XObject, ReleaseFlagIsSetOnceAndStays)
{
    // May live on the stack because no reference is ever taken, so no release can try to delete
    // it.
    Tracked object;
    object.setReleaseFlag();
    object.setReleaseFlag();
    EXPECT_EQ(object.getReleaseFlag(), 1);
}

TEST(XObject, CopyStartsWithItsOwnCount)
{
    Tracked a;
    a.AddRef();
    a.setReleaseFlag();
    // Count and flag describe one particular object and its holders. Taking over a's count of 1
    // would give b a reference that nobody holds or drops.
    Tracked b(a);
    EXPECT_EQ(b.getref(), 0);
    EXPECT_EQ(b.getReleaseFlag(), 0);
    b.AddRef();
    b = a;
    EXPECT_EQ(b.getref(), 1);
}

// An over-release shows the box and leaves the object alive with count 0,
// whatever the answer; Retry also ends the process with a non-zero status.
TEST(XObject, OverReleaseShowsTheBoxAndLeavesTheObject)
{
    struct Case
    {
        int answer;
        bool ends;
    };
    const Case cases[] = {{IDABORT, false}, {IDIGNORE, false}, {IDRETRY, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        // Must exist before the release below: it answers the box with the case's choice and
        // records an exit instead of letting the process end.
        BoxAndExitCapture capture(c.answer);
        bool destroyed = false;
        Tracked* object = new Tracked(&destroyed);
        // With no reference held, this release is one too many. It returns 0 and leaves the count
        // at 0 instead of -1, and the position given here is what the box text must show.
        EXPECT_EQ(object->release("some/file.cpp", 77, "Owner::drop"), 0);
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(object->getref(), 0);

        ASSERT_EQ(capture.boxes.size(), 1u);
        EXPECT_EQ(capture.boxes[0].caption, "错误报告");
        EXPECT_EQ(
            capture.boxes[0].text,
            "严重错误:\r\n  对象Release超界！\r\n  文件：some/file.cpp\r\n  函数：Owner::drop\r\n  行号：77");
        // Buttons and icon are separate bit groups within one type value, so each is masked out
        // before comparing and other flags do not matter.
        EXPECT_EQ(capture.boxes[0].type & MB_TYPEMASK, MB_ABORTRETRYIGNORE);
        EXPECT_EQ(capture.boxes[0].type & MB_ICONMASK, MB_ICONERROR);
        if (c.ends)
        {
            ASSERT_EQ(capture.exits.size(), 1u);
            EXPECT_NE(capture.exits[0], 0u);
        }
        else
        {
            EXPECT_TRUE(capture.exits.empty());
        }

        // The count is sound again: one reference, then its drop frees it.
        {
            xref<Tracked> ref(object);
            EXPECT_EQ(object->getref(), 1);
        }
        EXPECT_TRUE(destroyed);
    }
}

TEST(XRef, SelfAssignmentChangesNoCount)
{
    Tracked* object = new Tracked;
    xref<Tracked> ref(object);
    xref<Tracked>& alias = ref;
    // Dropping the old reference before taking the new one would bring the count from 1 to 0 and
    // delete the object in between.
    ref = alias;
    EXPECT_EQ(object->getref(), 1);
    ref = object;
    EXPECT_EQ(object->getref(), 1);
    xref<Tracked> other(object);
    // Both sides hold the same object, so the count of 2 must come out unchanged.
    ref = other; // already held through another reference
    EXPECT_EQ(object->getref(), 2);
}

// Rebinding to an object that only the old one keeps alive must not free it
// on the way.
TEST(XRef, RebindingReferencesTheNewObjectBeforeReleasingTheOld)
{
    bool parentGone = false, childGone = false;
    Tracked* parent = new Tracked(&parentGone);
    Tracked* child = new Tracked(&childGone);
    parent->child = child;
    xref<Tracked> ref(parent);
    // The child's count goes from 1 to 2 when ref takes it. Releasing the parent then destroys it
    // along with its child reference, which leaves 1. In the opposite order the child would be
    // gone before ref could take it.
    ref = child;
    EXPECT_TRUE(parentGone);
    EXPECT_FALSE(childGone);
    EXPECT_EQ(child->getref(), 1);
    EXPECT_EQ(ref.get(), child);
}

TEST(XRef, ReleasesNameTheReferenceAndItsOperation)
{
    // Declared outside the block so that the records of the last releases can be read once both
    // references have ended.
    Probe a, b;
    {
        xref<Probe> ref(&a);
        EXPECT_EQ(a.count, 1);
        ref = &b;
        // The expected lines are positions inside xobject.h: 41 for assigning a pointer, 51 for
        // assigning another reference and 34 for the destructor. An edit that shifts them must
        // update these numbers as well.
        EXPECT_EQ(a.lastLine, 41);
        EXPECT_EQ(a.lastFunc, "xref<class xreftest::Probe>::operator =");
        EXPECT_NE(a.lastFile.find("xobject.h"), std::string::npos);

        xref<Probe> other(&a);
        // Releases b and takes a second reference to a, so the end of the block has to drop two.
        ref = other;
        EXPECT_EQ(b.lastLine, 51);
        EXPECT_EQ(b.lastFunc, "xref<class xreftest::Probe>::operator =");
    }
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.lastLine, 34);
    EXPECT_EQ(a.lastFunc, "xref<class xreftest::Probe>::~xref");
    EXPECT_EQ(b.count, 0);
}

TEST(XRef, NullAndMoves)
{
    xref<Tracked> empty;
    EXPECT_FALSE(empty);
    empty = nullptr; // nothing to release
    Tracked* object = new Tracked;
    xref<Tracked> a(object);
    // A move hands the reference over and empties its source, so the count stays 1 and the source
    // has nothing left to release.
    xref<Tracked> b(std::move(a));
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(object->getref(), 1);
    xref<Tracked> c;
    c = std::move(b);
    EXPECT_EQ(object->getref(), 1);
    EXPECT_TRUE(c);
}
} // namespace
