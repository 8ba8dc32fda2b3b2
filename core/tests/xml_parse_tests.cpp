// XML dialect: reading. Entities, attributes, comment elements,
// declarations and document-type lines, text runs, failures, lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qfxxmlfile.h"
#include "xml_test_util.h"

using qfx_singlebyte::XmlNode;
using qfx_singlebyte::XmlParse;
using texttest::S;

namespace
{
bool Parses(XmlParse& doc, const std::string& text)
{
    return doc.Parse(text.data(), unsigned(text.size())) != nullptr;
}

std::vector<std::string> ChildNames(const XmlNode& node)
{
    std::vector<std::string> names;
    for (const XmlNode* c : node.m_nodes)
        names.push_back(S(c->m_name));
    return names;
}
} // namespace

TEST(XmlParse, EveryEntityDecodesInTextAndAttributes)
{
    struct Case
    {
        const char* raw;
        const char* decoded;
    };
    const Case cases[] = {
        {"&apos;", "'"},
        {"&quot;", "\""},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&amp;", "&"},
        {"&eq;", "="},
        {"a&sp;b", "a b"},
        {"a&tab;b", "a\tb"},
        {"a&cr;b", "a\rb"},
        {"a&lf;b", "a\nb"},
        // One pass, left to right: a decoded '&' does not start another.
        {"&amp;lt;", "&lt;"},
        // No numeric references, unknown names and cut names stay literal.
        {"&#65;", "&#65;"},
        {"&#x41;", "&#x41;"},
        {"&nbsp;", "&nbsp;"},
        {"&lt", "&lt"},
        {"a&", "a&"},
    };
    for (const Case& c : cases)
    {
        XmlParse doc;
        ASSERT_TRUE(Parses(doc, std::string("<e a=\"") + c.raw + "\">" + c.raw + "</e>")) << c.raw;
        EXPECT_EQ(S(doc.m_value), c.decoded) << c.raw;
        EXPECT_EQ(S(doc.FindAttribValue("a")), c.decoded) << c.raw;
    }
}

TEST(XmlParse, BareQuotedAndCommaSeparatedAttributesKeepTheirOrder)
{
    XmlParse doc;
    ASSERT_TRUE(Parses(doc, "<e x=1 y='two \"<>\" words', z = \"3\r\n'4'\" w=5/>"));
    ASSERT_EQ(doc.GetAttribCount(), 4);
    const char* names[] = {"x", "y", "z", "w"};
    const char* values[] = {"1", "two \"<>\" words", "3\r\n'4'", "5"};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(S(doc.m_attribs[size_t(i)].m_name), names[i]);
        EXPECT_EQ(S(doc.m_attribs[size_t(i)].m_value), values[i]);
    }
    // A bare value stops at the first character that is not a name
    // character, which '/' is not.
    EXPECT_EQ(doc.GetNodeCount(), 0);
}

TEST(XmlParse, DuplicateAttributesAreKeptAndLookupsFindTheFirst)
{
    XmlParse doc;
    ASSERT_TRUE(Parses(doc, "<e k=\"1\" K=\"2\" k=\"3\"/>"));
    EXPECT_EQ(doc.GetAttribCount(), 3);
    EXPECT_EQ(S(doc.FindAttribValue("k")), "1");
    EXPECT_EQ(S(doc.FindAttribValue("K")), "2"); // names are case-sensitive
    EXPECT_EQ(doc.FindAttrib("missing"), nullptr);
    EXPECT_EQ(S(doc.FindAttribValue("missing")), "");
}

TEST(XmlParse, TextRunsAreTrimmedAndTheLastOneWins)
{
    struct Case
    {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"<e>  inner  spaces kept \r\n\t</e>", "inner  spaces kept"},
        {"<e>first<c/>second</e>", "second"},
        {"<e>first<c/></e>", "first"},
        {"<e>&sp;padded&sp;</e>", " padded "},
        {"<e>  </e>", ""},
    };
    for (const Case& c : cases)
    {
        XmlParse doc;
        ASSERT_TRUE(Parses(doc, c.text)) << c.text;
        EXPECT_EQ(S(doc.m_value), c.value) << c.text;
    }
}

TEST(XmlParse, MalformedDocumentsFail)
{
    const char* cases[] = {
        "",
        " \r\n\t ",
        "<?xml version=\"1.0\"?>",                  // only declarations
        "<?xml version=\"1.0\"?>  <?b c=\"d\"?>  ", // only declarations
        "text",                                     // no '<' where the element begins
        "<a>",                                      // ends inside the element
        "<a",                                       //
        "<a x=\"1></a>",                            // unclosed quote
        "<a></b>",                                  // closing name differs
        "<a></A>",                                  // ... in letter case only
        "<a></ a>",                                 // white space after "</"
        "<a>x>y</a>",                               // '>' in text
        "<a>x</a",                                  // closing tag cut
        "<a/",                                      // '/' as the last character
        "<a>",                                      //
        "<!-- an ordinary comment --><a/>",         // free text in a comment
        "<!--a /-->",                               // nothing after "/-->"
        "<!--a x=1>",                               // comment without "/-->"
        "<?xml v=1?><a/>",                          // the bare value takes the '?'
        "<?xml?><a/>",                              // '?' joins the declaration's name
        "<?xml v=\"1\"?><?b x=1?><a/>",             // a malformed second declaration
        "<?xml v=\"1\"?><!--c /--><a/>",            // read as a document-type line
        "<?xml v=\"1\"?><!DOCTYPE a b>",            // document-type line without its value
        "<?xml v=\"1\"?><!DOCTYPE a b \"c\">",      // nothing after its '>'
        "<a x=1,,y=2/>",                            // two commas
        "<a =1/>",                                  // attribute without a name
    };
    for (const char* text : cases)
    {
        XmlParse doc;
        EXPECT_FALSE(Parses(doc, text)) << '"' << text << '"';
    }
    XmlParse doc;
    const std::string withNul("<a>x\0y</a>", 10);
    EXPECT_FALSE(Parses(doc, withNul));
}

TEST(XmlParse, AcceptedFormsAtTheEdges)
{
    struct Case
    {
        const char* text;
        const char* rootName;
    };
    const Case cases[] = {
        {"< a></a>", "a"},                            // white space before the opening name
        {"<a ></a >", "a"},                           //
        {"<a x=1/>", "a"},                            // bare value before "/>"
        {"<?xml v=\"1\"?><a/>", "a"},                 // quoted value before "?>"
        {"<?xml ?><a/>", "a"},                        // declaration without attributes
        {"<?xml ?><!--c /--> <a/>", "!--c"},          // then no document-type line is looked for
        {"<!--c x=1, y=2 /--> <a/>", "!--c"},         // a comment element as the root
        {"<?xml v=\"1\"?><!DOCTYPE a b \"c\"> ", ""}, // an empty root after a document-type line
        {"\r\n<?xml v=\"1\"?>\r\n<?b c=\"d\"?>\r\n<root/>\r\n", "root"},
    };
    for (const Case& c : cases)
    {
        XmlParse doc;
        EXPECT_TRUE(Parses(doc, c.text)) << c.text;
        EXPECT_EQ(S(doc.m_name), c.rootName) << c.text;
    }
}

TEST(XmlParse, ParseReturnsThePositionAfterTheRootAndIgnoresTheRest)
{
    XmlParse doc;
    const char text[] = "  <a>x</a>  <b>not read</b> >>> garbage";
    const char* end = doc.Parse(text, unsigned(sizeof text - 1));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end, text + 10);
    // A count of all bits reads up to the first zero.
    EXPECT_EQ(doc.Parse(text, 0xFFFFFFFFu), text + 10);
    // The count bounds the text: the closing tag lies past it.
    EXPECT_EQ(doc.Parse(text, 8), nullptr);
}

TEST(XmlParse, OnlyTheFirstDeclarationIsKept)
{
    XmlParse doc;
    ASSERT_TRUE(Parses(doc, "<?xml version=\"1.0\" encoding='GBK'?><?style href=\"s.css\"?><r/>"));
    EXPECT_EQ(S(doc.header.m_name), "xml");
    ASSERT_EQ(doc.header.GetAttribCount(), 2);
    EXPECT_EQ(S(doc.header.FindAttribValue("version")), "1.0");
    EXPECT_EQ(S(doc.header.FindAttribValue("encoding")), "GBK");
    EXPECT_EQ(doc.header.FindAttrib("href"), nullptr);
}

TEST(XmlParse, DocumentTypeLineWords)
{
    XmlParse doc;
    ASSERT_TRUE(Parses(doc, "<?xml v=\"1\"?>\r\n<!DOCTYPE html PUBLIC \"-//W3C&amp;x\">\r\n<html/>"));
    EXPECT_EQ(S(doc.dtd[0]), "DOCTYPE");
    EXPECT_EQ(S(doc.dtd[1]), "html");
    EXPECT_EQ(S(doc.dtd[2]), "PUBLIC");
    EXPECT_EQ(S(doc.dtd[3]), "-//W3C&x");
    EXPECT_EQ(S(doc.m_name), "html");

    // One character goes off each end also of a bare value.
    ASSERT_TRUE(Parses(doc, "<?xml v=\"1\"?><!D a b cde><r/>"));
    EXPECT_EQ(S(doc.dtd[3]), "d");

    // The words stay through a parse of a document without that line.
    ASSERT_TRUE(Parses(doc, "<r/>"));
    EXPECT_EQ(S(doc.dtd[0]), "D");
}

TEST(XmlParse, CommentElementsAreChildrenUnderTheirOwnName)
{
    XmlParse doc;
    ASSERT_TRUE(Parses(doc, "<a><!--b x=\"1\" /--><b/><!--c/--></a>"));
    EXPECT_EQ(ChildNames(doc), (std::vector<std::string>{"!--b", "b", "!--c"}));
    EXPECT_EQ(doc.FindFirstNode("b"), doc.m_nodes[1]);
    EXPECT_EQ(S(doc.m_nodes[0]->FindAttribValue("x")), "1");
    EXPECT_EQ(doc.FindFirstNode("c"), nullptr);
}

TEST(XmlParse, FindNextNodeWalksOneNameAndReportsTheEnd)
{
    XmlParse doc;
    ASSERT_TRUE(Parses(doc, "<r><x i=\"0\"/><y/><x i=\"2\"/></r>"));
    int index = 0;
    XmlNode* n = doc.FindNextNode(index, "x");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(S(n->FindAttribValue("i")), "0");
    EXPECT_EQ(index, 1);
    n = doc.FindNextNode(index, "x");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(S(n->FindAttribValue("i")), "2");
    EXPECT_EQ(index, 3);
    EXPECT_EQ(doc.FindNextNode(index, "x"), nullptr);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(doc.FindNextNode(index, "x"), nullptr);
    EXPECT_EQ(index, 5);

    index = 1;
    EXPECT_EQ(doc.FindNextNode(index, "z"), nullptr);
    EXPECT_EQ(index, 4); // no match: the child count + 1
}

TEST(XmlParse, FindFirstNodeExMatchesSegmentsAsPrefixes)
{
    XmlParse doc;
    ASSERT_TRUE(Parses(doc, "<r><Items n=\"1\"><a k=\"v\"/></Items><Item n=\"2\"><b/></Item><c/></r>"));
    struct Case
    {
        const char* path;
        const char* name; // null: not found
    };
    const Case cases[] = {
        {"Item", "Items"},    // the first child that begins with the segment
        {"Item/a", "a"},      //
        {"Items/a", "a"},     //
        {"Item/b", nullptr},  // Items has no b
        {"c", "c"},           //
        {"", "Items"},        // an empty segment takes the first child
        {"/a", "a"},          //
        {"Items//", nullptr}, // a has no child
        {"Items/", "a"},      //
        {"nothing", nullptr}, {"Items/a/x", nullptr},
    };
    for (const Case& c : cases)
    {
        const XmlNode* n = doc.FindFirstNodeEx(c.path);
        if (!c.name)
        {
            EXPECT_EQ(n, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(n, nullptr) << c.path;
        EXPECT_EQ(S(n->m_name), c.name) << c.path;
    }
    EXPECT_EQ(S(doc.FindAttribValueEx("Items/a", "k")), "v");
    // Two different shared empty strings tell a missing node from a
    // missing attribute.
    const auto& noNode = doc.FindAttribValueEx("none", "k");
    const auto& noAttrib = doc.FindAttribValueEx("Items/a", "none");
    EXPECT_TRUE(noNode.IsEmpty());
    EXPECT_TRUE(noAttrib.IsEmpty());
    EXPECT_NE(&noNode, &noAttrib);
}

TEST(XmlParse, GbkTextPassesThroughAndATrailSlashDoesNotSplitAPath)
{
    XmlParse doc;
    ASSERT_TRUE(Parses(doc, "<配置 名称=\"角色\" 值=表格>中文 文本<子项/></配置>"));
    EXPECT_EQ(S(doc.m_name), "配置");
    EXPECT_EQ(S(doc.FindAttribValue("名称")), "角色");
    EXPECT_EQ(S(doc.FindAttribValue("值")), "表格");
    EXPECT_EQ(S(doc.m_value), "中文 文本");
    EXPECT_NE(doc.FindFirstNodeEx("子项"), nullptr);

    // 0x81 0x2F is one double-byte character under the fixed lead-byte
    // rule: its '/' trail byte is not a separator.
    XmlNode root;
    XmlNode* inner = root.AddNode("\x81/x");
    inner->AddNode("y");
    root.AddNode("\x81");
    EXPECT_EQ(root.FindFirstNodeEx("\x81/x"), inner);
    EXPECT_EQ(S(root.FindFirstNodeEx("\x81/x/y")->m_name), "y");
}

TEST(XmlParse, NestingDeeperThanTheLimitFails)
{
    auto nested = [](int depth)
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<n>";
        for (int i = 0; i < depth; ++i)
            text += "</n>";
        return text;
    };
    XmlParse doc;
    EXPECT_TRUE(Parses(doc, nested(XML_MAX_DEPTH)));
    EXPECT_FALSE(Parses(doc, nested(XML_MAX_DEPTH + 1)));
    // Far past the limit the parser still stops instead of exhausting the
    // stack.
    EXPECT_FALSE(Parses(doc, nested(200000)));
}

TEST(XmlParse, EachParseStartsFromAnEmptyDocument)
{
    XmlParse doc;
    ASSERT_TRUE(Parses(doc, "<?xml v=\"1\"?><a x=\"1\"><b/></a>"));
    ASSERT_TRUE(Parses(doc, "<c/>"));
    EXPECT_EQ(S(doc.m_name), "c");
    EXPECT_EQ(doc.GetAttribCount(), 0);
    EXPECT_EQ(doc.GetNodeCount(), 0);
    EXPECT_EQ(doc.header.GetAttribCount(), 0);
    EXPECT_TRUE(doc.header.m_name.IsEmpty());
}

TEST(XmlNode, CopiesAreDeepAndAssignmentFromADescendantIsSafe)
{
    XmlParse doc;
    ASSERT_TRUE(Parses(doc, "<a x=\"1\">t<b y=\"2\"><c/></b><d/></a>"));
    XmlNode copy(doc);
    doc.m_nodes[0]->m_name = "changed";
    EXPECT_EQ(S(copy.m_nodes[0]->m_name), "b");
    EXPECT_EQ(S(copy.m_value), "t");
    EXPECT_EQ(ChildNames(*copy.m_nodes[0]), (std::vector<std::string>{"c"}));

    // The source lives inside the target's subtree, which the assignment
    // clears.
    copy = *copy.m_nodes[0];
    EXPECT_EQ(S(copy.m_name), "b");
    EXPECT_EQ(S(copy.FindAttribValue("y")), "2");
    EXPECT_EQ(ChildNames(copy), (std::vector<std::string>{"c"}));
    copy = copy;
    EXPECT_EQ(S(copy.m_name), "b");
}

TEST(XmlNode, ExplicitAddsAppendInOrder)
{
    XmlNode n;
    n.AddAttrib("a")->m_value = "1";
    n.AddAttrib()->m_value = "2";
    XmlNode* first = n.AddNode("x");
    n.AddNode("y");
    EXPECT_EQ(n.GetAttribCount(), 2);
    EXPECT_EQ(S(n.m_attribs[1].m_name), "");
    EXPECT_EQ(n.FindFirstNode("x"), first);
    EXPECT_EQ(ChildNames(n), (std::vector<std::string>{"x", "y"}));
    n.Clear();
    EXPECT_EQ(n.GetNodeCount(), 0);
    EXPECT_EQ(n.GetAttribCount(), 0);
}
