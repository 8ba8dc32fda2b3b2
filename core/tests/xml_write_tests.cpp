// XML dialect: writing, round trips, the wide form, files and resources.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "file_2_memory.h"
#include "qfxxmlfile.h"
#include "vres2memory.h"
#include "xml_test_util.h"

using texttest::MemStream;
using texttest::S;
using texttest::TempDir;
using texttest::Utf16Bytes;

namespace
{
// The check is EXPECT_EQ because gtest's ASSERT macros return without a value and so do not
// compile in a function that returns a string. After a failed write the caller still gets the
// bytes that did go out.
template <class Doc> std::string Written(const Doc& doc)
{
    MemStream out;
    EXPECT_EQ(doc.Write(out, 0), 1);
    return out.bytes;
}

// The order of the nodes matters: the short-write test takes m_nodes[1] and needs it to be
// "group", which has both a value and a child. Any change here must also go into the expected text
// of the layout test.
qfx_singlebyte::XmlParse Sample()
{
    qfx_singlebyte::XmlParse doc;
    doc.header.m_name = "xml";
    doc.header.AddAttrib("version")->m_value = "1.0";
    doc.m_name = "root";
    doc.AddAttrib("a")->m_value = "x y";
    qfx_singlebyte::XmlNode* item = doc.AddNode("item");
    item->m_value = "<1 & 2>";
    qfx_singlebyte::XmlNode* group = doc.AddNode("group");
    group->m_value = "t";
    // Each character of this value except the letters and "=" is one the writer must escape,
    // including the space and the line-break characters.
    group->AddNode("leaf")->AddAttrib("q")->m_value = "it's \"=\"\t\r\n";
    return doc;
}
} // namespace

TEST(XmlWrite, LayoutEscapesTabsAndCrLf)
{
    // Three element shapes are covered: "item" has only a value and stays on one line, "group" has
    // a value and a child, so its value gets an untabbed line of its own, and "leaf" has neither
    // and closes in place.
    const std::string expected = "<?xml version=\"1.0\"?>\r\n"
                                 "<root a=\"x&sp;y\">\r\n"
                                 "\t<item>&lt;1&sp;&amp;&sp;2&gt;</item>\r\n"
                                 "\t<group>\r\n"
                                 "t\r\n"
                                 "\t\t<leaf q=\"it&apos;s&sp;&quot;=&quot;&tab;&cr;&lf;\" />\r\n"
                                 "\t</group>\r\n"
                                 "</root>\r\n";
    EXPECT_EQ(Written(Sample()), expected);
}

TEST(XmlWrite, DeclarationAndDocumentTypeLineOnlyWithDeclarationAttributes)
{
    qfx_singlebyte::XmlParse doc = Sample();
    doc.dtd[0] = "DOCTYPE";
    doc.dtd[1] = "root";
    doc.dtd[2] = "SYSTEM";
    doc.dtd[3] = "a b.dtd";
    MemStream out;
    // The second argument is the starting depth: 1 puts one tab before the declaration, the
    // document type and the root, where 0 puts none.
    ASSERT_EQ(doc.Write(out, 1), 1);
    EXPECT_TRUE(out.bytes.starts_with("\t<?xml version=\"1.0\"?>\r\n"
                                      "\t<!DOCTYPE root SYSTEM \"a&sp;b.dtd\">\r\n"
                                      "\t<root a="))
        << out.bytes;

    qfx_singlebyte::XmlParse back;
    // The text begins with the tab written for depth 1, so the parser has to accept white space
    // before the declaration.
    ASSERT_TRUE(back.Parse(out.bytes.data(), unsigned(out.bytes.size())));
    EXPECT_EQ(S(back.dtd[3]), "a b.dtd");
    EXPECT_EQ(S(back.m_name), "root");

    // Clearing drops the attributes, and the name is then put back, so the missing attributes
    // alone must suppress the declaration. The dtd parts are still set, yet their line must vanish
    // too.
    doc.header.Clear();
    doc.header.m_name = "xml";
    const std::string bare = Written(doc);
    EXPECT_EQ(bare.substr(0, 6), "<root ");
}

TEST(XmlWrite, WriteThenReadKeepsValuesAndSpaces)
{
    qfx_singlebyte::XmlParse doc;
    doc.m_name = "r";
    doc.m_value = "  leading and trailing  ";
    doc.AddAttrib("v")->m_value = " \t padded \r\n ";
    doc.AddAttrib("e")->m_value = "";
    doc.AddNode("c")->m_value = "中文 & <标签>";

    const std::string text = Written(doc);
    qfx_singlebyte::XmlParse back;
    ASSERT_TRUE(back.Parse(text.data(), unsigned(text.size())));
    EXPECT_EQ(S(back.m_value), "  leading and trailing  ");
    EXPECT_EQ(S(back.FindAttribValue("v")), " \t padded \r\n ");
    // An empty value alone would not prove that the attribute was read back, so its presence is
    // checked by pointer.
    ASSERT_NE(back.FindAttrib("e"), nullptr);
    EXPECT_EQ(S(back.FindFirstNode("c")->m_value), "中文 & <标签>");
    // Writing the copy read back gives the same text.
    EXPECT_EQ(Written(back), text);
}

TEST(XmlWrite, CommentElementsReadBack)
{
    qfx_singlebyte::XmlParse doc;
    const std::string text = "<a><!--b x=\"1\" /--><c/></a>";
    ASSERT_TRUE(doc.Parse(text.data(), unsigned(text.size())));
    const std::string written = Written(doc);
    EXPECT_NE(written.find("<!--b x=\"1\" /-->\r\n"), std::string::npos);
    qfx_singlebyte::XmlParse back;
    ASSERT_TRUE(back.Parse(written.data(), unsigned(written.size())));
    // The comment element counts as a node beside "c", and its name keeps the leading "!--".
    ASSERT_EQ(back.GetNodeCount(), 2);
    EXPECT_EQ(S(back.m_nodes[0]->m_name), "!--b");
    EXPECT_EQ(S(back.m_nodes[0]->FindAttribValue("x")), "1");
}

TEST(XmlWrite, AShortOrFailedWriteIsReported)
{
    const qfx_singlebyte::XmlParse doc = Sample();
    MemStream whole, node, head;
    // These unlimited writes measure the exact size of each output, from which the limits below
    // are derived.
    ASSERT_EQ(doc.Write(whole, 0), 1);
    ASSERT_EQ(doc.m_nodes[1]->Write(node, 0), 1);
    ASSERT_EQ(doc.header.WriteHeader(head, 0), 1);
    struct Case
    {
        const char* what;
        size_t size;
        std::function<int(VFile_Base&)> write;
    };
    const Case cases[] = {
        {"document", whole.bytes.size(), [&](VFile_Base& f) { return doc.Write(f, 0); }},
        {"node", node.bytes.size(), [&](VFile_Base& f) { return doc.m_nodes[1]->Write(f, 0); }},
        {"header", head.bytes.size(), [&](VFile_Base& f) { return doc.header.WriteHeader(f, 0); }},
    };
    for (const Case& c : cases)
    {
        // The limits fail at the first byte, just after it, midway and on the last byte. The last
        // one catches a writer that ignores the result of its final write.
        for (size_t limit : {size_t(0), size_t(1), c.size / 2, c.size - 1})
        {
            MemStream out{uint32_t(limit)};
            EXPECT_EQ(c.write(out), 0) << c.what << " " << limit;
        }
        // A stream with exactly enough room must succeed, which shows that the failures above come
        // from the missing bytes and not from having a limit.
        MemStream exact{uint32_t(c.size)};
        EXPECT_EQ(c.write(exact), 1) << c.what;
    }
}

TEST(XmlWrite, LargeDocumentsGoOutInFewWrites)
{
    qfx_singlebyte::XmlParse doc;
    doc.m_name = "r";
    for (int i = 0; i < 20000; ++i)
        doc.AddNode("n")->AddAttrib("i")->m_value = "value";
    MemStream out;
    ASSERT_EQ(doc.Write(out, 0), 1);
    // Each node takes 18 bytes, a tab, 15 characters and CR LF, so about 360,000 bytes go out.
    // Fewer than 20 writes is only possible if the writer gathers many nodes into one write.
    EXPECT_LT(out.writes, 20);
    qfx_singlebyte::XmlParse back;
    ASSERT_TRUE(back.Parse(out.bytes.data(), unsigned(out.bytes.size())));
    EXPECT_EQ(back.GetNodeCount(), 20000);
}

TEST(XmlWide, TheMarkIsOptionalAndAByteSwappedMarkFails)
{
    const std::u16string body = u"<配置 名=\"值\">文本&sp;<子/></配置>";
    for (const std::u16string& text : {body, u"\xFEFF" + body})
    {
        qfx_unicode::XmlParse doc;
        // The length passed to Parse counts UTF-16 units, not bytes, and includes the mark when
        // there is one.
        ASSERT_TRUE(doc.Parse(text.data(), unsigned(text.size())));
        EXPECT_EQ(S(doc.m_name), u"配置");
        EXPECT_EQ(S(doc.FindAttribValue(u"名")), u"值");
        EXPECT_EQ(S(doc.m_value), u"文本 ");
        EXPECT_NE(doc.FindFirstNodeEx(u"子"), nullptr);
    }
    qfx_unicode::XmlParse doc;
    // 0xFFFE is what the mark 0xFEFF looks like when its two bytes are read in the wrong order.
    const std::u16string swapped = u"\xFFFE" + body;
    EXPECT_EQ(doc.Parse(swapped.data(), unsigned(swapped.size())), nullptr);
}

TEST(XmlWide, WriteStartsWithTheMarkAndReadsBack)
{
    qfx_unicode::XmlParse doc;
    doc.header.m_name = u"xml";
    doc.header.AddAttrib(u"version")->m_value = u"1.0";
    doc.m_name = u"根";
    doc.AddAttrib(u"a")->m_value = u" 值\u4E2D ";
    doc.AddNode(u"子")->m_value = u"x<y";

    MemStream out;
    ASSERT_EQ(doc.Write(out, 0), 1);
    // This must stop the test on short output, because substr(2) below throws when the string has
    // fewer than two bytes.
    ASSERT_GE(out.bytes.size(), 2u);
    EXPECT_EQ(out.bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(out.bytes.substr(2), Utf16Bytes(u"<?xml version=\"1.0\"?>\r\n<根 a=\"&sp;值中&sp;\">\r\n"
                                              u"\t<子>x&lt;y</子>\r\n</根>\r\n"));

    // Through a resource: its length counts bytes.
    auto* res = new VMemoryResPtr();
    ASSERT_EQ(res->Create("wide.xml", out.bytes.data(), uint32_t(out.bytes.size())), 1);
    qfx_unicode::XmlParse back;
    EXPECT_EQ(back.ParseFromFile(res), 1);
    // The values are checked after this release, so the document must not depend on the resource's
    // memory.
    res->Release();
    EXPECT_EQ(S(back.FindAttribValue(u"a")), u" 值中 ");
    EXPECT_EQ(S(back.FindFirstNode(u"子")->m_value), u"x<y");
}

TEST(XmlFile, ParseFromFileByEitherNameAndItsFailures)
{
    TempDir dir;
    const std::string path = dir.Put("doc.xml", "<?xml version=\"1.0\"?>\r\n<a k=\"v\"/>\r\n");
    dir.Put("empty.xml", "");
    dir.Put("bad.xml", "<a>");

    qfx_singlebyte::XmlParse doc;
    EXPECT_EQ(doc.ParseFromFile(path.c_str()), 1);
    EXPECT_EQ(S(doc.FindAttribValue("k")), "v");
    // Widening byte by byte gives a correct UTF-16 path only because the scratch path is plain
    // ASCII.
    const std::u16string widePath(path.begin(), path.end());
    qfx_singlebyte::XmlParse byWide;
    EXPECT_EQ(byWide.ParseFromFile(widePath.c_str()), 1);
    EXPECT_EQ(S(byWide.m_name), "a");

    EXPECT_EQ(doc.ParseFromFile((dir.path + "/empty.xml").c_str()), 0);
    EXPECT_EQ(doc.ParseFromFile((dir.path + "/bad.xml").c_str()), 0);
    EXPECT_EQ(doc.ParseFromFile((dir.path + "/missing.xml").c_str()), 0);
    // The cast selects the resource overload; a bare nullptr would fit the path overloads as well.
    EXPECT_EQ(doc.ParseFromFile(static_cast<VRes2Memory*>(nullptr)), 0);

    // A wide file: its size in bytes halves into the character count.
    const std::string wide = "\xFF\xFE" + Utf16Bytes(u"<w v=\"1\"/>");
    // The file has 22 bytes, 2 for the mark and 20 for the ten characters, which makes 11 units.
    const std::string widePathFile = dir.Put("wide.xml", wide);
    qfx_unicode::XmlParse wdoc;
    EXPECT_EQ(wdoc.ParseFromFile(widePathFile.c_str()), 1);
    EXPECT_EQ(S(wdoc.FindAttribValue(u"v")), u"1");
}

TEST(XmlFile, ResourceMappingIsReleasedAndOddOffsetsRead)
{
    TempDir dir;
    const std::string wide = "x" + Utf16Bytes(u"<w v=\"2\"/>");
    const std::string path = dir.Put("odd.bin", wide);
    auto* file = new VFile2Memory();
    ASSERT_EQ(file->Create(path.c_str(), 0), 1);
    // A window starting at an odd byte holds misaligned UTF-16 units.
    auto* window = new VSubRes2Memory();
    // The file is the byte "x" and 20 bytes of text, so the window covers bytes 1 to 20.
    ASSERT_EQ(window->Attach(file, 1, uint32_t(wide.size() - 1)), 1);
    qfx_unicode::XmlParse doc;
    EXPECT_EQ(doc.ParseFromFile(window), 1);
    EXPECT_EQ(S(doc.FindAttribValue(u"v")), u"2");
    // These checks come before the releases because they need a live file object, and they show
    // that the parser itself gave back the mapping it took through the window.
    EXPECT_EQ(file->UseCount(), 0u);
    EXPECT_FALSE(file->IsMapped());
    window->Release();
    file->Release();
}
