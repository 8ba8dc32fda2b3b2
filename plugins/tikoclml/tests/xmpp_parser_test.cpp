// The stanza parser: where whole elements end, the tree of a block, the
// refusals of malformed blocks and the accessors the readers use.
#include <gtest/gtest.h>

#include <string>

#include "xmpp/xmppnode.h"

namespace
{
// Hands over pointer and size, so the search is held to the string's bytes.
uint32_t frameEnd(const std::string& s)
{
    return FindXmppFrameEnd(s.data(), static_cast<int32_t>(s.size()));
}

// A size of zero asks the parser to read up to the NUL, so an empty string works here only because
// std::string keeps one behind its data.
int32_t parse(CXmppNode& root, const std::string& s)
{
    return ParseXmppBlock(root, s.data(), static_cast<uint32_t>(s.size()));
}
} // namespace

TEST(XmppFrameEnd, FindsTheEndOfTheLastWholeTopLevelElement)
{
    struct Case
    {
        std::string block;
        // Byte offset just past the last whole top-level element, 0 if there is none. In
        // "<a/><b>t</b>\n" the elements take 4 and 8 bytes, giving 12, and the line feed stays
        // outside. A nonzero end does not prove a block well formed: "</a><b>" yields 7 here, yet
        // the parser refuses it.
        uint32_t end;
    } cases[] = {
        {"<a/>", 4},
        {"<a/><b>", 4},
        {"<a/><b>t</b>\n", 12},
        {"<a x='1'>t</a>", 14},
        {"<a>it's</a>", 0},          // an unclosed quote in a text
        {"<a/><b>it's</b>", 4},      // ... stops at the last whole element before it
        {"</a>", 0},
        {"</a><b>", 7},
        {"<a x='1>", 0},
        {"<a><b/>", 0},
        {"plain text", 0},
        {"", 0},
        {"<a>\xc4\xe3</a>", 9},
        {"<a/>\x81", 4},             // a lead byte as the very last byte
        {"<a x='\xc4'/>'", 0},       // the quote after a lead byte is its follower
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameEnd(c.block), c.end) << c.block;
}

TEST(XmppFrameEnd, QuoteSearchSkipsTheFollowerOfADoubleByteCharacter)
{
    // Five bytes: the quote at index 2 follows the lead byte 0x81 and belongs to that character,
    // so the first real quote is at index 4.
    const std::string s = "a\x81'b'";
    EXPECT_EQ(FindCharDbcs(s.data(), '\'', static_cast<uint32_t>(s.size())), s.data() + 4);
    EXPECT_EQ(FindCharDbcs(s.data(), 'z', static_cast<uint32_t>(s.size())), nullptr);
    // The count bounds the search even where the bytes go on.
    EXPECT_EQ(FindCharDbcs(s.data(), 'b', 3), nullptr);
}

TEST(XmppParse, BuildsElementsAttributesAndTexts)
{
    CXmppNode root;
    const std::string s = "<a x='1' y=\"2\">t</a>\n<b/>";
    // Success returns the bytes consumed. The check must be an ASSERT, since front() on an empty
    // child list is undefined.
    ASSERT_EQ(parse(root, s), static_cast<int32_t>(s.size()));
    EXPECT_EQ(root.name, "top");
    // The line feed between the two elements counts as a child of its own, hence three.
    ASSERT_EQ(root.children.size(), 3u);
    CXmppNode& a = root.children.front();
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.type, CXmppNode::kElement);
    EXPECT_STREQ(a.GetAttr("x"), "1");
    EXPECT_STREQ(a.GetAttr("y"), "2");
    EXPECT_EQ(a.GetText(), "t");
    auto it = root.children.begin();
    ++it;
    // A text run keeps its characters in name, so type must be checked before name is taken for a
    // tag.
    EXPECT_EQ(it->type, CXmppNode::kText);
    EXPECT_EQ(it->name, "\n");
    ++it;
    EXPECT_EQ(it->name, "b");
    EXPECT_TRUE(it->children.empty());
}

TEST(XmppParse, ForgivingFormsAndTheirOutcome)
{
    {
        CXmppNode root;
        // Spaces around the equals sign lose the attribute without failing the parse.
        ASSERT_GT(parse(root, "<a x = '1'/>"), 0);
        EXPECT_TRUE(root.children.front().attrs.empty());
    }
    {
        CXmppNode root;
        ASSERT_GT(parse(root, "<a>x</b><c/>"), 0); // names of closing tags are not compared
        ASSERT_EQ(root.children.size(), 2u);
        EXPECT_EQ(root.children.back().name, "c");
    }
    {
        CXmppNode root;
        // With a repeated attribute the later value wins.
        ASSERT_GT(parse(root, "<a k='1' k='2'/>"), 0);
        EXPECT_STREQ(root.children.front().GetAttr("k"), "2");
    }
    {
        CXmppNode root;
        // Double-byte characters come through attributes and texts byte for byte, without
        // conversion.
        const std::string s = "<a n='\xc4\xe3'>\xba\xc3</a>";
        ASSERT_GT(parse(root, s), 0);
        EXPECT_STREQ(root.children.front().GetAttr("n"), "\xc4\xe3");
        EXPECT_EQ(root.children.front().GetText(), "\xba\xc3");
    }
}

TEST(XmppParse, RefusesMalformedBlocks)
{
    struct Case
    {
        std::string block;
        // Either the bytes consumed or a refusal code; 0 means that no whole element was found.
        int32_t result;
    } cases[] = {
        {"", 0},
        {"</a>", 0},
        {"<a x='1>", 0},
        {"</a><b>", kXmppCloseNoElement},
        {"<a x=><b/></a>", kXmppOpenQuoteOrName},
        {"<a/>/><b/>", 4}, // the parse stops at the frame end
    };
    for (const Case& c : cases)
    {
        CXmppNode root;
        EXPECT_EQ(parse(root, c.block), c.result) << c.block;
    }
}

TEST(XmppParse, RefusesNestingDeeperThanAnyStanza)
{
    // Every element is closed again, so depth alone can cause the refusal.
    std::string deep;
    for (int i = 0; i < kXmppMaxDepth + 1; ++i)
        deep += "<a>";
    for (int i = 0; i < kXmppMaxDepth + 1; ++i)
        deep += "</a>";
    CXmppNode root;
    EXPECT_EQ(parse(root, deep), kXmppTooDeep);

    // Exactly kXmppMaxDepth nested elements still pass, with the root not counted, which pins the
    // limit from both sides.
    std::string fits;
    for (int i = 0; i < kXmppMaxDepth; ++i)
        fits += "<a>";
    for (int i = 0; i < kXmppMaxDepth; ++i)
        fits += "</a>";
    // A fresh root keeps anything the refused parse left behind out of this result.
    CXmppNode root2;
    EXPECT_EQ(parse(root2, fits), static_cast<int32_t>(fits.size()));
}

TEST(XmppParse, ALengthOfZeroTakesTheTextUpToItsNul)
{
    CXmppNode root;
    EXPECT_EQ(ParseXmppBlock(root, "<a/><b/>", 0), 8);
    EXPECT_EQ(root.children.size(), 2u);
    CXmppNode empty;
    EXPECT_EQ(ParseXmppBlock(empty, "", 0), 0);
}

TEST(XmppNode, AccessorsFindChildrenPathsAndTexts)
{
    CXmppNode root;
    ASSERT_GT(parse(root, "<m>lead<p>1</p>mid<q><r>deep</r></q><p>2</p><p/></m>"), 0);
    CXmppNode& m = root.children.front();
    // Only the first text run is returned; "mid" is not appended.
    EXPECT_EQ(m.GetText(), "lead");
    ASSERT_NE(m.FindChild("p"), nullptr);
    // Of several children with the same name, the first in document order is found.
    EXPECT_EQ(m.FindChild("p")->GetText(), "1");
    EXPECT_EQ(m.FindChild("lead"), nullptr); // text runs are not elements
    EXPECT_EQ(m.FindChild(nullptr), nullptr);
    ASSERT_NE(m.FindPath("q.r"), nullptr);
    EXPECT_EQ(m.FindPath("q.r")->GetText(), "deep");
    // One trailing dot is ignored, while an empty step inside a path or an empty path finds
    // nothing.
    EXPECT_EQ(m.FindPath("q.r."), m.FindPath("q.r"));
    EXPECT_EQ(m.FindPath("q..r"), nullptr);
    EXPECT_EQ(m.FindPath(""), nullptr);
    EXPECT_EQ(m.FindPath("q.x"), nullptr);
    // The pointers refer to nodes inside the tree, so they must not outlive root.
    std::vector<CXmppNode*> ps;
    m.FindChildren("p", ps);
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_EQ(ps[1]->GetText(), "2");
    EXPECT_EQ(ps[2]->GetText(), "");
    EXPECT_STREQ(m.GetAttr("none", "dflt"), "dflt");
    // A null name is answered with the default, like an absent attribute.
    EXPECT_STREQ(m.GetAttr(nullptr, "dflt"), "dflt");
}
