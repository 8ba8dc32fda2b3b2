// The icon element: one picture child, its path, and sizes that follow the
// picture only when asked.
#include <gtest/gtest.h>

#include <string>

#include "icon/iconelement.h"
#include "images.h"
#include "item/padtest.h"

namespace
{
using itemtest::PadTest;

// Elements are made inside the window that PadTest supplies. Tests that need a picture child call
// element(), and those about its absence call element(false).
class IconElementTest : public PadTest
{
protected:
    void SetUp() override
    {
        InitAllClass(nullptr);
        PadTest::SetUp();
    }
    // An element made by class name in window A, as an icon makes it.
    CIconElement* element(bool init = true)
    {
        // The cast gives null when no object comes back or it is of another class. That is
        // reported here and null is returned, so each test asserts the pointer before using it.
        auto* e = dynamic_cast<CIconElement*>(windowA->__NEW(__FILE__, __LINE__, "IconElement", windowA.get(), true));
        EXPECT_NE(e, nullptr);
        // The picture child comes from _Init. With init false the element stays without one, which
        // is the state the test of the missing child needs.
        if (e && init)
            e->_Init();
        return e;
    }
    // Tails are passed with a leading slash, so "/a.tga" matches the whole file name and a path
    // ending in "ba.tga" would fail.
    static bool endsWith(const std::string& s, const char* tail) { return s.ends_with(tail); }
    // Pictures resolve their path to a full one.
    static std::string src(Item* item) { return item && item->getSrc() ? item->getSrc() : ""; }
    // GetSize fills two unsigned values by reference. As a pair they are compared in one check,
    // and the expected numbers must be unsigned too, hence 20u and the casts of the picture's
    // size.
    static std::pair<unsigned, unsigned> size(CIconElement* e)
    {
        unsigned w = 0, h = 0;
        e->GetSize(w, h);
        return {w, h};
    }
};

TEST_F(IconElementTest, AnswersAsCIconElementAndMakesOnePictureChild)
{
    CIconElement* e = element();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->getClassName(), "CIconElement");
    EXPECT_STREQ(static_cast<const char*>(e->type_name()), "CIconElement");
    EXPECT_EQ(e->ISTHISCLASS(script::ScrivoObject::hascord("CIconElement", -1)), 1);
    EXPECT_TRUE(e->QueryInterface("CIconElement"));
    Item* picture = e->GetPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getParent(), e);
    EXPECT_NE(dynamic_cast<Images*>(picture), nullptr);
    // A second set-up keeps the child there is.
    e->_Init();
    EXPECT_EQ(e->GetPicture(), picture);
    // Counting the children catches a second picture that GetPicture alone would not reveal.
    EXPECT_EQ(e->getChild()->size(), 1);
}

TEST_F(IconElementTest, APathAloneTakesThePictureSizeAndAPathWithSizeSizesBoth)
{
    CIconElement* e = element();
    ASSERT_NE(e, nullptr);
    Item* picture = e->GetPicture();
    // The element starts at 1 by 1 and the picture at 33 by 44, so equal sizes after SetImage
    // can't be left over from before.
    e->setSize(1, 1);
    picture->setSize(33, 44);
    EXPECT_EQ(e->SetImage("a.tga"), 1);
    EXPECT_TRUE(endsWith(src(picture), "/a.tga")) << src(picture);
    // The element reports the path as it was given, while the picture holds the resolved one.
    EXPECT_EQ(e->GetImageSrc(), "a.tga");
    // The expected size is read from the picture after the call instead of being written as 33 by
    // 44, so the check holds even if loading changes the picture's size.
    EXPECT_EQ(size(e), std::make_pair(unsigned(picture->getWidth()), unsigned(picture->getHeight())));

    EXPECT_EQ(e->SetImage("b.tga", 20, 30), 1);
    EXPECT_TRUE(endsWith(src(picture), "/b.tga")) << src(picture);
    EXPECT_EQ(picture->getWidth(), 20);
    EXPECT_EQ(picture->getHeight(), 30);
    EXPECT_EQ(size(e), std::make_pair(20u, 30u));
}

TEST_F(IconElementTest, CopyImageAndSetSrcChangeThePictureButNotTheSize)
{
    CIconElement* a = element();
    CIconElement* b = element();
    ASSERT_TRUE(a && b);
    // The two elements get different sizes, 20 by 20 and 40 by 10, so a copy that took the size
    // along would show in a.
    a->SetImage("a.tga", 20, 20);
    b->SetImage("b.tga", 40, 10);
    a->CopyImage(b);
    EXPECT_EQ(a->GetImageSrc(), "b.tga");
    EXPECT_TRUE(endsWith(src(a->GetPicture()), "/b.tga")) << src(a->GetPicture());
    EXPECT_EQ(size(a), std::make_pair(20u, 20u));
    EXPECT_EQ(a->GetPicture()->getWidth(), 20);

    b->SetSrc("c.tga");
    EXPECT_TRUE(endsWith(src(b->GetPicture()), "/c.tga")) << src(b->GetPicture());
    EXPECT_EQ(b->GetImageSrc(), "c.tga");
    EXPECT_EQ(size(b), std::make_pair(40u, 10u));

    // A null source is accepted and leaves the path of the last copy in place.
    a->CopyImage(nullptr);
    EXPECT_EQ(a->GetImageSrc(), "b.tga");
}

TEST_F(IconElementTest, WithoutAPictureChildNothingChanges)
{
    CIconElement* bare = element(false);
    CIconElement* full = element();
    ASSERT_TRUE(bare && full);
    // setSize and SetSize are different methods. The first gives the bare element its 7 by 8; the
    // second does nothing without a picture child, so 50 by 60 is not taken.
    bare->setSize(7, 8);
    bare->SetSize(50, 60);
    EXPECT_EQ(size(bare), std::make_pair(7u, 8u));
    // Both forms of SetImage answer 0 when there is no picture and 1 when the image was set.
    EXPECT_EQ(bare->SetImage("x.tga"), 0);
    EXPECT_EQ(bare->SetImage("x.tga", 1, 2), 0);
    bare->SetSrc("y.tga");
    EXPECT_EQ(bare->GetImageSrc(), "");
    EXPECT_EQ(size(bare), std::make_pair(7u, 8u));

    // Copying from or to an element without picture does nothing either.
    full->SetImage("f.tga", 10, 10);
    full->CopyImage(bare);
    EXPECT_EQ(full->GetImageSrc(), "f.tga");
    bare->CopyImage(full);
    EXPECT_EQ(bare->GetImageSrc(), "");

    // A picture child deleted by a script counts as missing.
    ASSERT_TRUE(full->GetPicture()->del());
    EXPECT_EQ(full->GetPicture(), nullptr);
    EXPECT_EQ(full->SetImage("g.tga"), 0);
    // The element keeps its own copy of the last path, so "f.tga" outlives the deleted picture and
    // the refused "g.tga" does not replace it.
    EXPECT_EQ(full->GetImageSrc(), "f.tga");
}

TEST_F(IconElementTest, TheSectorAngleLimitsThePictureAndKeepsSizeAndSource)
{
    CIconElement* e = element();
    ASSERT_NE(e, nullptr);
    e->SetImage("a.tga", 30, 30);
    const bool visible = e->GetPicture()->isVisible();
    auto* picture = dynamic_cast<Images*>(e->GetPicture());
    ASSERT_NE(picture, nullptr);
    // The sweep is the end minus the start, 45 in each round, even for 359 to 404, which passes
    // the full turn. The start must be brought into the range from 0 up to but not including 360,
    // also from -720.
    for (float angles : {0.0f, 90.0f, 359.0f, -720.0f})
    {
        e->SetSectorAngle(angles, angles + 45.0f);
        EXPECT_EQ(picture->getSectorSweep(), 45.0f);
        EXPECT_GE(picture->getSectorStart(), 0.0f);
        EXPECT_LT(picture->getSectorStart(), 360.0f);
    }
    EXPECT_EQ(size(e), std::make_pair(30u, 30u));
    EXPECT_EQ(e->GetPicture()->getWidth(), 30);
    EXPECT_EQ(e->GetPicture()->isVisible(), visible);
    EXPECT_TRUE(endsWith(src(e->GetPicture()), "/a.tga")) << src(e->GetPicture());
    // A full turn must stay 360 and not be folded to 0, although both angles point the same way.
    e->SetSectorAngle(0.0f, 360.0f);
    EXPECT_EQ(picture->getSectorSweep(), 360.0f);
}
} // namespace
