// Item painting over a 10,000-item tree: a window holding 100 groups of 99
// boxes. Every box has a background; every tenth group has a font of its
// own, and every seventh box a border, so font selects, fills, lines, clips
// and origin moves all take part.
//
// BM_PaintTree/counting paints one frame into an engine that counts its
// calls (engine_calls_per_item); BM_PaintTree/null paints into the
// do-nothing engine. BM_PaintTreeCountingVsNull runs both in each iteration
// and reports counting_over_null, the cost of the calls themselves.
#include <benchmark/benchmark.h>

#include <chrono>

#include "child.h"
#include "graphics.h"
#include "item.h"
#include "ixgraphicsnull.h"
#include "window.h"

namespace
{
constexpr int kGroups = 100;
constexpr int kBoxesPerGroup = 99;
// Each group counts as an item beside its 99 boxes, so 100 * (99 + 1) = 10,000; the window itself
// is left out.
constexpr int kItems = kGroups * (kBoxesPerGroup + 1);

// Counts the calls painting makes.
class CountingGraphics : public ixgraphicsnull
{
public:
    // Only the methods overridden below add to this sum. It is never reset, so it grows over all
    // frames painted into one engine and has to be divided by the iteration count.
    long calls = 0;
    // The comma operator bumps the counter first, then returns the base engine's result, so
    // painting gets the same answers as with the null engine.
    int moveOrigin(int dx, int dy) override { return ++calls, ixgraphicsnull::moveOrigin(dx, dy); }
    RECT* intersectClip(RECT* out, int l, int t, int r, int b) override
    {
        ++calls;
        return ixgraphicsnull::intersectClip(out, l, t, r, b);
    }
    int setClip(int l, int t, int r, int b) override { return ++calls, ixgraphicsnull::setClip(l, t, r, b); }
    void scaleAlpha(float f) override { ++calls, ixgraphicsnull::scaleAlpha(f); }
    float setAlpha(float a) override { return ++calls, ixgraphicsnull::setAlpha(a); }
    float getAlpha() override { return ++calls, ixgraphicsnull::getAlpha(); }
    void setFont(const char* face, int w, int h, int weight, unsigned char italic, unsigned char underline,
                 uint32_t border, int anti) override
    {
        ++calls;
        ixgraphicsnull::setFont(face, w, h, weight, italic, underline, border, anti);
    }
    void setGrayFont(int a, int b, int c, int d, int e, int f, int g) override
    {
        ++calls;
        ixgraphicsnull::setGrayFont(a, b, c, d, e, f, g);
    }
    void drawLine(int x1, int y1, int x2, int y2, uint32_t c) override
    {
        ++calls;
        ixgraphicsnull::drawLine(x1, y1, x2, y2, c);
    }
    void fillRect(int x, int y, int w, int h, uint32_t c) override
    {
        ++calls;
        ixgraphicsnull::fillRect(x, y, w, h, c);
    }
};

struct Tree
{
    script::VREFT<Window> root;
    Tree()
    {
        root = new Window();
        root->setSize(1024, 768);
        for (int gi = 0; gi < kGroups; ++gi)
        {
            Item* group = new Item();
            group->setParent(root.get(), nullptr);
            // Ten groups to a row: group 37 sits at (7 * 100, 3 * 75) = (700, 225).
            group->setPos((gi % 10) * 100, (gi / 10) * 75);
            group->setSize(100, 75);
            // True for groups 0, 10, up to 90, the leftmost in each row, so ten groups get their
            // own font.
            if (gi % 10 == 0)
                group->createFont()->setFont("Face", 6, 12);
            for (int bi = 0; bi < kBoxesPerGroup; ++bi)
            {
                Item* box = new Item();
                box->setParent(group, nullptr);
                // Eleven columns by nine rows hold exactly 99 boxes. The last, 98, sits at (90,
                // 64) and ends at (98, 71), inside the 100 x 75 group.
                box->setPos((bi % 11) * 9, (bi / 11) * 8);
                box->setSize(8, 7);
                // The index reaches 98 at most, so only the lowest byte changes (0x30 to 0x92) and
                // neighbouring boxes differ in colour.
                box->setBgcolor(0x102030 + bi);
                box->setAlpha(bi % 3 == 0 ? 50 : 0);
                if (bi % 7 == 0)
                    box->setBorder(0x808080);
            }
        }
    }
    ~Tree()
    {
        // Runs while the root member still holds its reference, which is released only after this
        // body ends.
        root->del();
        root->__tidy();
    }
};

Tree& tree()
{
    // Built on the first call and shared by every benchmark here, so all of them paint the same
    // items.
    static Tree t;
    return t;
}

void paintFrame(ixgraphics* eng)
{
    // A fresh Graphics for each frame, while the engine belongs to the caller and lives on across
    // frames.
    Graphics g;
    g.setFlatrender(eng);
    tree().root->paintChild(&g);
}

void BM_PaintTree_counting(benchmark::State& state)
{
    CountingGraphics eng;
    for (auto _ : state)
        paintFrame(&eng);
    // Total calls over frames, then over items: 2,000,000 calls in 50 iterations would give 4 per
    // item.
    state.counters["engine_calls_per_item"] =
        static_cast<double>(eng.calls) / static_cast<double>(state.iterations()) / kItems;
    state.counters["items"] = kItems;
}
BENCHMARK(BM_PaintTree_counting)->Name("BM_PaintTree/counting")->Unit(benchmark::kMillisecond);

void BM_PaintTree_null(benchmark::State& state)
{
    ixgraphicsnull eng;
    for (auto _ : state)
        paintFrame(&eng);
    state.counters["items"] = kItems;
}
BENCHMARK(BM_PaintTree_null)->Name("BM_PaintTree/null")->Unit(benchmark::kMillisecond);

void BM_PaintTreeCountingVsNull(benchmark::State& state)
{
    CountingGraphics counting;
    ixgraphicsnull null;
    double countingSeconds = 0, nullSeconds = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        // Both paints share the tree and the iteration, so slow drift in machine speed touches
        // both sums alike.
        paintFrame(&counting);
        auto t1 = std::chrono::steady_clock::now();
        paintFrame(&null);
        auto t2 = std::chrono::steady_clock::now();
        countingSeconds += std::chrono::duration<double>(t1 - t0).count();
        nullSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // A ratio of summed times, so the iteration count cancels out: 0.66 s over 0.60 s gives 1.1.
    // Without any measured null time it reports 0 instead of dividing by zero.
    state.counters["counting_over_null"] = nullSeconds > 0 ? countingSeconds / nullSeconds : 0;
}
BENCHMARK(BM_PaintTreeCountingVsNull)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
