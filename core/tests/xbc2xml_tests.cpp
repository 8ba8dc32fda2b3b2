// XBC trees as XML: element names, hexadecimal data, value attributes in
// name order, the "XbcFile" root with Version="1", and the written text.
#include <gtest/gtest.h>

#include <string>

#include "qfxxmlfile.h"
#include "vres2memory.h"
#include "xbc2xml.h"
#include "xml_test_util.h"

using texttest::MemStream;
using texttest::S;

namespace
{
// Builds one tree of named values, raw data and nested nodes, converts it with XbcToXml and
// compares the text with a single expected string. The tree is converted directly in one test and
// after a save and reload in another, so both routes must give identical XML. A change to the tree
// therefore needs the same change in kExpected. The trees made here are reference counted, and the
// test that receives one has to release it.
XbcFileWrite* Tree()
{
    auto* w = new XbcFileWrite();
    // Set before "a", as "name" is before "key" below, so the expected text shows name order and
    // not insertion order.
    w->SetValueI("b", 7);
    w->SetValueF("a", 0.5f);
    XbcNodeWriter* mesh = w->AddNode("mesh");
    // The zero byte must not end the data, and each byte takes two upper-case digits: 00, 7F, FF
    // give 007FFF.
    const uint8_t bytes[] = {0x00, 0x7F, 0xFF};
    mesh->m_data.Write(bytes, 3);
    mesh->SetValueS("name", "石墙");
    mesh->SetValueI64("key", -5);
    mesh->SetValueW("label", u"标签");
    XbcNodeWriter* part = mesh->AddNode("part");
    const uint8_t record[] = {0xAB, 0x01};
    part->SetValueData("rec", record);
    // A second "part" with no values, data or children is still written, as a self-closed element.
    mesh->AddNode("part");
    return w;
}

// What Tree() converts to, written with the XML writer.
const char kExpected[] = "<XbcFile a=\"0.500000f\" b=\"7\" Version=\"1\">\r\n"
                         "\t<mesh key=\"-5L\" label=\"标签\" name=\"石墙\">\r\n"
                         "007FFF\r\n"
                         "\t\t<part rec=\"AB01\" />\r\n"
                         "\t\t<part />\r\n"
                         "\t</mesh>\r\n"
                         "</XbcFile>\r\n";

std::string Written(const qfx_singlebyte::XmlParse& xml)
{
    MemStream out;
    EXPECT_EQ(xml.Write(out, 0), 1);
    return out.bytes;
}

// Saves w and loads it as a read tree; the caller releases it.
XbcFile* Reload(const XbcFileWrite& w)
{
    MemStream out;
    EXPECT_EQ(w.Save(out), 1);
    auto* res = new VMemoryResPtr();
    res->Create("tree.xbc", out.bytes.data(), uint32_t(out.bytes.size()));
    auto* doc = new XbcFile();
    EXPECT_EQ(doc->Load(res), 1);
    res->Release();
    return doc;
}
} // namespace

TEST(XbcToXml, WriteTreeExportsToTheExpectedText)
{
    XbcFileWrite* w = Tree();
    qfx_singlebyte::XmlParse xml;
    XbcToXml(*w, xml);
    EXPECT_EQ(Written(xml), kExpected);
    w->Release();
}

TEST(XbcToXml, ReadTreeExportsTheSameAsItsWriteTree)
{
    XbcFileWrite* w = Tree();
    XbcFile* doc = Reload(*w);
    // Released before the conversion, so the reloaded tree has to stand on its own.
    w->Release();
    qfx_singlebyte::XmlParse xml;
    XbcToXml(*doc, xml);
    EXPECT_EQ(Written(xml), kExpected);
    doc->Release();
}

TEST(XbcToXml, EmptyDocumentGivesTheBareRoot)
{
    XbcFileWrite w;
    qfx_singlebyte::XmlParse xml;
    XbcToXml(w, xml);
    EXPECT_EQ(S(xml.m_name), "XbcFile");
    EXPECT_TRUE(xml.m_value.IsEmpty());
    EXPECT_EQ(xml.GetNodeCount(), 0);
    ASSERT_EQ(xml.GetAttribCount(), 1);
    EXPECT_EQ(S(xml.m_attribs[0].m_name), "Version");
    EXPECT_EQ(S(xml.m_attribs[0].m_value), "1");
}

TEST(XbcToXml, ConversionReplacesTheTargetButKeepsTheDeclaration)
{
    qfx_singlebyte::XmlParse xml;
    xml.header.m_name = "xml";
    xml.header.AddAttrib("version")->m_value = "1.0";
    // Old content is planted as text, attribute and nested child, and all of it must go.
    xml.m_value = "old";
    xml.AddAttrib("old");
    xml.AddNode("old")->AddNode("older");

    XbcFileWrite* w = Tree();
    XbcToXml(*w, xml);
    EXPECT_EQ(S(xml.header.FindAttribValue("version")), "1.0");
    EXPECT_TRUE(xml.m_value.IsEmpty());
    EXPECT_EQ(xml.FindAttrib("old"), nullptr);
    EXPECT_EQ(xml.FindFirstNode("old"), nullptr);
    EXPECT_EQ(xml.GetNodeCount(), 1);

    // The node form converts one subtree and names it as the node.
    qfx_singlebyte::XmlNode element;
    // "stale" must vanish, and "Version" must not appear, since that attribute belongs to the root
    // of a whole document.
    element.AddAttrib("stale");
    XbcToXml(*w->m_children[0], element);
    EXPECT_EQ(S(element.m_name), "mesh");
    EXPECT_EQ(S(element.m_value), "007FFF");
    EXPECT_EQ(element.FindAttrib("stale"), nullptr);
    EXPECT_EQ(element.FindAttrib("Version"), nullptr);
    EXPECT_EQ(element.GetNodeCount(), 2);
    w->Release();
}
