/*
 * Turns an XML file into a tree of plain nodes and answers questions about it. Load converts the
 * parsed nodes recursively and appends them to the children; Select and Attr then read the tree.
 * Select returns deep copies, Root the one shared tree that callers fill and read.
 */
#include "test/testdata.h"

#include <cstdio>

#include "qfxxmlfile.h"

namespace
{
TestData FromXml(const qfx_singlebyte::XmlNode& node)
{
    TestData out;
    out.name = static_cast<const char*>(node.m_name);
    for (const auto& attr : node.m_attribs)
        out.attributes[static_cast<const char*>(attr.m_name)] = static_cast<const char*>(attr.m_value);
    for (const qfx_singlebyte::XmlNode* child : node.m_nodes)
        if (child)
            out.children.push_back(FromXml(*child));
    return out;
}
} // namespace

bool TestData::Load(const char* path)
{
    if (!path)
        return false;
    qfx_singlebyte::XmlParse xml;
    if (!xml.ParseFromFile(path) || xml.m_nodes.empty())
        return false;
    for (const qfx_singlebyte::XmlNode* child : xml.m_nodes)
        if (child)
            children.push_back(FromXml(*child));
    return true;
}

TestData TestData::Select(const std::string& sectionName, const char* attrName,
                          const std::string& attrValue) const
{
    TestData out;
    for (const TestData& section : children)
    {
        if (section.name != sectionName)
            continue;
        for (const TestData& entry : section.children)
        {
            if (attrName)
            {
                auto it = entry.attributes.find(attrName);
                if (it == entry.attributes.end() || it->second != attrValue)
                    continue;
            }
            out.children.push_back(entry);
        }
    }
    return out;
}

const std::string& TestData::Attr(const std::string& key) const
{
    // Static because Attr returns a reference, which must stay valid after the call.
    static const std::string empty;
    auto it = attributes.find(key);
    return it == attributes.end() ? empty : it->second;
}

TestData& TestData::Root()
{
    static TestData root;
    return root;
}

std::vector<D3DXVECTOR3> LoadTestRoute(const TestData& root)
{
    std::vector<D3DXVECTOR3> route;
    // The first Select yields the entries inside "config"; the second treats those named "route"
    // as sections and yields their children, which carry "v".
    TestData config = root.Select("config");
    TestData entries = config.Select("route");
    for (const TestData& entry : entries.children)
    {
        float x = 0, y = 0, z = 0;
        // "1,2" converts two values and is skipped; "1,2,3,4" converts three and is taken, the
        // rest ignored.
        if (std::sscanf(entry.Attr("v").c_str(), "%f,%f,%f", &x, &y, &z) == 3)
            route.emplace_back(x, y, z);
    }
    return route;
}
