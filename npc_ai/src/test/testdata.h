#pragma once
// The AI test data: an XML file of sections ("config" with its "seq" and
// "route" entries, "statedef" with one entry per state) read into a tree
// of plain nodes. One process-wide root lives as long as the plug-in; the
// test harness loads files into it and the test bodies of the character
// interfaces read their state timings and routes from it. Main thread only.
#include <map>
#include <string>
#include <vector>

#include "d3dx9math.h"

class TestData
{
public:
    std::string name;
    // A repeated attribute keeps its last value.
    std::map<std::string, std::string> attributes;
    std::vector<TestData> children;

    // Appends the file's top-level sections (with their subtrees) to the
    // children; a second load adds its sections after the first's. False
    // when the file does not parse or its root has no children; the tree
    // is then unchanged.
    bool Load(const char* path);

    // A new node holding copies of the entries of every child named
    // sectionName, in order; with attrName, only entries whose attribute
    // attrName is exactly attrValue.
    TestData Select(const std::string& sectionName, const char* attrName = nullptr,
                    const std::string& attrValue = std::string()) const;

    // The attribute's text, empty when absent.
    const std::string& Attr(const std::string& key) const;

    // The process-wide tree.
    static TestData& Root();
};

// The route of the "route" entries of the "config" sections, in file
// order; an entry whose "v" is not three comma-separated numbers is
// skipped.
std::vector<D3DXVECTOR3> LoadTestRoute(const TestData& root);
