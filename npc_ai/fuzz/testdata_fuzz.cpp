// The AI test harness's "loaddb" on arbitrary bytes as the test file: a
// load either appends sections or leaves the tree exactly as it was, and
// whatever it keeps must answer the harness's selections.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qfxdiskname.h"
#include "test/testdata.h"

namespace
{
// One section the tree holds before every load.
TestData BaseTree()
{
    TestData entry;
    entry.name = "s";
    entry.attributes = {{"id", "1"}, {"tm", "500"}, {"steplen", "1"}};
    TestData section;
    section.name = "statedef";
    section.children.push_back(entry);
    TestData root;
    root.children.push_back(section);
    return root;
}

bool SameTree(const TestData& a, const TestData& b)
{
    if (a.name != b.name || a.attributes != b.attributes || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!SameTree(a.children[i], b.children[i]))
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static const std::string path = "/tmp/npcmind_testdata_fuzz_" + std::to_string(getpid()) + ".xml";
    FILE* f = qfx::disk::FOpen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    const TestData base = BaseTree();
    TestData& root = TestData::Root();
    root = base;
    const bool loaded = root.Load(path.c_str());
    qfx::disk::Remove(path.c_str());
    if (!loaded && !SameTree(root, base))
        std::abort();
    if (loaded && (root.children.size() < 2 || !SameTree(root.children[0], base.children[0])))
        std::abort();

    // What the harness and the test bodies select.
    const TestData config = root.Select("config");
    (void)config.Select("seq");
    (void)LoadTestRoute(root);
    if (root.Select("statedef", "id", "1").children.empty())
        std::abort();
    for (const TestData& entry : root.Select("statedef").children)
        (void)std::atoi(entry.Attr("id").c_str());
    root = TestData();
    return 0;
}
