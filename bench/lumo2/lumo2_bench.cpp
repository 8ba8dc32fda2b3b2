// The per-frame walk of the item tree at scale:
//   BM_ItemTreeFrame   one frame of the frame harness (no painting, no timer
//                      pump) over 10,000 items: 1 window, 100 panels, 9,899
//                      leaves, all in update mode 2 and visible, no script
//                      procedures, 5 % with a z other than 0, 5 % sized
//                      in percent of their panel (their layout record is
//                      applied in every frame)
//   BM_PlainTreeFrame  a plain C++ tree of the same shape, one virtual
//                      update per node
// BM_ItemTreeVsPlain runs both in each iteration and reports the frame time
// (frame_us), the time per item (item_ns) and item_over_plain as counters.
// The target: a frame of the item tree within 1 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "frame_harness.h"
#include "item.h"
#include "screen.h"
#include "xkeel.h"

// The harness pumps the timers and callbacks through the base services.
XKEEL_DEFINE_GETTERS()

namespace
{
constexpr int kPanels = 100;
constexpr int kItems = 10000;
constexpr int kLeaves = kItems - 1 - kPanels;

class Leaf : public Item
{
    LUMO_SCRIPT_CLASS(Leaf, "Leaf", Item, Item)
};

// The item tree, built once for the process: the screen as the window.
struct ItemTree
{
    ItemTree()
    {
        root = new Screen();
        Screen::screen = root.get();
        std::vector<Item*> panels;
        for (int p = 0; p < kPanels; ++p)
        {
            Item* panel = new Leaf();
            panel->setParent(root.get(), nullptr);
            panel->setSize(128, 100);
            panels.push_back(panel);
        }
        for (int i = 0; i < kLeaves; ++i)
        {
            Item* leaf = new Leaf();
            leaf->setParent(panels[static_cast<size_t>(i % kPanels)], nullptr);
            // 5 % of all items have a z of their own.
            if (i % 20 == 0)
                leaf->setZindex("3");
            // Another 5 % follow their panel's size.
            if (i % 20 == 10)
                leaf->setSize("50%", "10");
        }
        harness = std::make_unique<frameharness::FrameHarness>(root.get());
        // The creation frame runs once, outside the measurement.
        harness->frame(false);
    }
    void frame() { harness->frame(false); }

    script::VREFT<Screen> root;
    std::unique_ptr<frameharness::FrameHarness> harness;
};

ItemTree& itemTree()
{
    static ItemTree tree;
    return tree;
}

// The peer: a plain tree, one virtual update per node, which counts and
// walks its children.
struct Node
{
    virtual ~Node() = default;
    virtual void update()
    {
        ++count;
        for (const std::unique_ptr<Node>& child : children)
            child->update();
    }
    std::vector<std::unique_ptr<Node>> children;
    unsigned count = 0;
};

struct PlainTree
{
    PlainTree()
    {
        for (int p = 0; p < kPanels; ++p)
            root.children.push_back(std::make_unique<Node>());
        for (int i = 0; i < kLeaves; ++i)
            root.children[static_cast<size_t>(i % kPanels)]->children.push_back(std::make_unique<Node>());
    }
    Node root;
};

PlainTree& plainTree()
{
    static PlainTree tree;
    return tree;
}

void BM_ItemTreeFrame(benchmark::State& state)
{
    ItemTree& tree = itemTree();
    for (auto _ : state)
        tree.frame();
    benchmark::DoNotOptimize(ItemSystem::ACTIVEOBJECTCOUNT);
    state.counters["items"] = ItemSystem::ACTIVEOBJECTCOUNT;
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemTreeFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainTreeFrame(benchmark::State& state)
{
    PlainTree& tree = plainTree();
    for (auto _ : state)
    {
        tree.root.update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlainTreeFrame)->Unit(benchmark::kMicrosecond);

void BM_ItemTreeVsPlain(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    ItemTree& items = itemTree();
    PlainTree& plain = plainTree();
    double itemNs = 0, plainNs = 0;
    for (auto _ : state)
    {
        Clock::time_point a = Clock::now();
        items.frame();
        Clock::time_point b = Clock::now();
        plain.root.update();
        benchmark::ClobberMemory();
        Clock::time_point c = Clock::now();
        itemNs += std::chrono::duration<double, std::nano>(b - a).count();
        plainNs += std::chrono::duration<double, std::nano>(c - b).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_us"] = itemNs / n / 1000.0;
    state.counters["plain_us"] = plainNs / n / 1000.0;
    state.counters["item_ns"] = itemNs / n / kItems;
    state.counters["item_over_plain"] = plainNs > 0 ? itemNs / plainNs : 0;
    state.counters["updated"] = ItemSystem::ACTIVEOBJECTCOUNT;
}
BENCHMARK(BM_ItemTreeVsPlain)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
