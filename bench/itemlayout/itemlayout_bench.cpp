// One frame's 2D step over an item tree: every item's _update2D, reached by
// walking the child lists depth first, as the per-frame update does.
//   BM_Walk/0   no item has a layout record
//   BM_Walk/5   5 % of the items are sized "50%" by "25%" and centred, so
//               their record is applied in every frame
// BM_LayoutVsPlain runs both walks over the same tree shape in each
// iteration and reports frame_ms of each and the ratio layout_over_plain.
//
// The tree: 100 boxes under a root, 10 rows in each box, 10 items in each
// row: 11,101 items, a page of ordinary size.
#include <benchmark/benchmark.h>

#include <chrono>

#include "child.h"
#include "item.h"

namespace
{
constexpr int kBoxes = 100;
constexpr int kRows = 10;
constexpr int kCells = 10;

class Tree
{
public:
    // percent: share of the items (in percent) laid out by a record.
    explicit Tree(int percent)
    {
        m_root = new Item();
        m_root->setSize(1280, 1024);
        int n = 0;
        auto laidOut = [&]() { return percent > 0 && (n++ % (100 / percent)) == 0; };
        for (int b = 0; b < kBoxes; ++b)
        {
            Item* box = add(m_root.get(), (b % 10) * 128, (b / 10) * 100, 128, 100, laidOut());
            for (int r = 0; r < kRows; ++r)
            {
                Item* row = add(box, 0, r * 10, 128, 10, laidOut());
                for (int c = 0; c < kCells; ++c)
                    add(row, c * 12, 0, 12, 10, laidOut());
            }
        }
    }
    ~Tree()
    {
        m_root->del();
        m_root->__tidy();
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    void frame() { walk(m_root.get()); }

private:
    static Item* add(Item* parent, int x, int y, int w, int h, bool percent)
    {
        Item* item = new Item();
        item->setParent(parent, nullptr);
        item->setPos(x, y);
        item->setSize(w, h);
        if (percent)
        {
            item->setSize("50%", "25%");
            item->setHalign(50, 0);
        }
        return item;
    }
    static void walk(Item* item)
    {
        item->_update2D();
        Child* list = item->getChild();
        if (!list)
            return;
        for (int i = 0; i < list->size(); ++i)
            if (Item* child = list->elementAt(i))
                walk(child);
    }

    script::VREFT<Item> m_root;
};

void BM_Walk(benchmark::State& state)
{
    Tree tree(static_cast<int>(state.range(0)));
    for (auto _ : state)
        tree.frame();
    state.counters["items"] = kBoxes * (1 + kRows * (1 + kCells)) + 1;
}
BENCHMARK(BM_Walk)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

void BM_LayoutVsPlain(benchmark::State& state)
{
    Tree plain(0);
    Tree layout(5);
    double plainSeconds = 0, layoutSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        plain.frame();
        auto t1 = Clock::now();
        layout.frame();
        auto t2 = Clock::now();
        plainSeconds += std::chrono::duration<double>(t1 - t0).count();
        layoutSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_frame_ms"] = plainSeconds * 1000 / n;
    state.counters["layout_frame_ms"] = layoutSeconds * 1000 / n;
    state.counters["layout_over_plain"] = plainSeconds > 0 ? layoutSeconds / plainSeconds : 0;
}
BENCHMARK(BM_LayoutVsPlain)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
