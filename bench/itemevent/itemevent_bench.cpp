// Delivering one pointer move over the item tree:
//   BM_MoveRecord     one MouseEvent MOVE through Window::outEvent (false,
//                     false), as the window delivers it once per frame, over
//                     10,000 items: 1 window of 1024 x 768, 100 panels of the
//                     window's size, 9,899 leaves of 16 x 16 on a grid, no
//                     item capturing, so every panel and every leaf is asked
//   BM_PlainMove      a plain C++ tree of the same shape: a virtual box test
//                     per node and the children of a hit, last first
// BM_MoveVsPlain runs both in each iteration and reports move_us, plain_us
// and move_over_plain as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "item.h"
#include "window.h"
#include "xevent.h"

namespace
{
constexpr int kPanels = 100;
constexpr int kItems = 10000;
constexpr int kLeaves = kItems - 1 - kPanels;
constexpr int kWidth = 1024, kHeight = 768, kCell = 16;

class Leaf : public Item
{
    LUMO_SCRIPT_CLASS(Leaf, "Leaf", Item, Item)
};

// The leaf's place on the grid: 64 columns of 16 pixels.
void cell(int i, int& x, int& y)
{
    x = (i % (kWidth / kCell)) * kCell;
    y = ((i / (kWidth / kCell)) % (kHeight / kCell)) * kCell;
}

struct ItemTree
{
    ItemTree()
    {
        window = new Window();
        window->setSize(kWidth, kHeight);
        std::vector<Item*> panels;
        for (int p = 0; p < kPanels; ++p)
        {
            Item* panel = new Leaf();
            panel->setParent(window.get(), nullptr);
            panel->setSize(kWidth, kHeight);
            panels.push_back(panel);
        }
        for (int i = 0; i < kLeaves; ++i)
        {
            Item* leaf = new Leaf();
            leaf->setParent(panels[static_cast<size_t>(i % kPanels)], nullptr);
            int x = 0, y = 0;
            cell(i, x, y);
            leaf->setPos(x, y);
            leaf->setSize(kCell, kCell);
        }
    }
    // One move to (x, y).
    bool move(int x, int y)
    {
        MouseEvent e(MouseEvent::MOVE, x, y);
        e.source = window.get();
        window->__setMousePos(x, y);
        return window->outEvent(&e, false, false);
    }
    script::VREFT<Window> window;
};

ItemTree& itemTree()
{
    static ItemTree tree;
    return tree;
}

struct Node
{
    virtual ~Node() = default;
    virtual bool hit(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    // What the item tree does per item: the box test, the children (last
    // first) with the point in their coordinates, then the item itself.
    bool move(int px, int py)
    {
        if (!hit(px, py))
            return false;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if ((*it)->move(px - x, py - y))
                return true;
        ++over;
        return false;
    }
    std::vector<std::unique_ptr<Node>> children;
    int x = 0, y = 0, w = 0, h = 0;
    unsigned over = 0;
};

struct PlainTree
{
    PlainTree()
    {
        root.w = kWidth;
        root.h = kHeight;
        for (int p = 0; p < kPanels; ++p)
        {
            auto panel = std::make_unique<Node>();
            panel->w = kWidth;
            panel->h = kHeight;
            root.children.push_back(std::move(panel));
        }
        for (int i = 0; i < kLeaves; ++i)
        {
            auto leaf = std::make_unique<Node>();
            cell(i, leaf->x, leaf->y);
            leaf->w = leaf->h = kCell;
            root.children[static_cast<size_t>(i % kPanels)]->children.push_back(std::move(leaf));
        }
    }
    Node root;
};

PlainTree& plainTree()
{
    static PlainTree tree;
    return tree;
}

// The pointer walks a small circle so successive moves differ.
int g_step = 0;
void nextPoint(int& x, int& y)
{
    ++g_step;
    x = 500 + (g_step % 7);
    y = 300 + (g_step % 5);
}

void BM_MoveRecord(benchmark::State& state)
{
    ItemTree& tree = itemTree();
    for (auto _ : state)
    {
        int x = 0, y = 0;
        nextPoint(x, y);
        benchmark::DoNotOptimize(tree.move(x, y));
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_MoveRecord)->Unit(benchmark::kMicrosecond);

void BM_PlainMove(benchmark::State& state)
{
    PlainTree& tree = plainTree();
    for (auto _ : state)
    {
        int x = 0, y = 0;
        nextPoint(x, y);
        benchmark::DoNotOptimize(tree.root.move(x, y));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlainMove)->Unit(benchmark::kMicrosecond);

void BM_MoveVsPlain(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    ItemTree& items = itemTree();
    PlainTree& plain = plainTree();
    double itemNs = 0, plainNs = 0;
    for (auto _ : state)
    {
        int x = 0, y = 0;
        nextPoint(x, y);
        Clock::time_point a = Clock::now();
        benchmark::DoNotOptimize(items.move(x, y));
        Clock::time_point b = Clock::now();
        benchmark::DoNotOptimize(plain.root.move(x, y));
        benchmark::ClobberMemory();
        Clock::time_point c = Clock::now();
        itemNs += std::chrono::duration<double, std::nano>(b - a).count();
        plainNs += std::chrono::duration<double, std::nano>(c - b).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["move_us"] = itemNs / n / 1000.0;
    state.counters["plain_us"] = plainNs / n / 1000.0;
    state.counters["move_over_plain"] = plainNs > 0 ? itemNs / plainNs : 0;
}
BENCHMARK(BM_MoveVsPlain)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
