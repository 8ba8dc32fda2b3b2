// The history chart in a window's tree: bars on the bottom edge coloured by
// the ramp, the self-adjusting scale with its floor, bars beyond the
// samples left as built, capacity changes, saving through the file opener,
// and the members' answers to missing or bad arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gameevents.h"
#include "histchart.h"
#include "shellopen.h"

namespace
{
namespace fs = std::filesystem;

// Swaps the outer bytes, because HlsToRgb puts red in the low byte while an Item's background
// colour has it in bits 16 to 23: 0x0000FF, red from the ramp, becomes 0xFF0000. Green stays where
// it is.
int ItemColour(int word)
{
    return ((word & 0xFF) << 16) | (word & 0xFF00) | ((word >> 16) & 0xFF);
}

// A chart with no caption item and a caption with no text both read as "", so a test can't tell
// the two apart here.
std::string Caption(UIHistChart* c)
{
    const char* s = c->get_Caption() ? c->get_Caption()->getSrc() : nullptr;
    return s ? s : "";
}

std::string Format(const char* fmt, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

// Binary mode keeps line ends as they were written. A file that can't be opened also reads as "",
// so a test for emptiness has to check separately that the file exists.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Chart : public gameevents::Tree
{
protected:
    void SetUp() override
    {
        Tree::SetUp();
        // Stands in for the real opener: the path is only recorded, and true reports success. The
        // lambda holds this fixture's pointer, so TearDown has to clear the hook before the
        // fixture goes away.
        lumo2::SetShellOpenHook(
            [this](const std::string& path)
            {
                opened.push_back(path);
                return true;
            });
        // The process id keeps test processes running side by side out of each other's folder.
        dir = fs::path(testing::TempDir()) / ("histchart_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        lumo2::SetShellOpenHook({});
        fs::remove_all(dir);
        Tree::TearDown();
    }
    // A created chart, width x height.
    UIHistChart* NewChart(int width = 100, int height = 50)
    {
        auto* c = Add(new UIHistChart());
        Frame();
        c->lml(("size(" + std::to_string(width) + "," + std::to_string(height) + ");").c_str());
        return c;
    }
    // The bar's place, size and colour against a value drawn at a scale.
    static void ExpectBar(UIHistChart* c, int k, float v, float scale)
    {
        SCOPED_TRACE(testing::Message() << "bar " << k << ", value " << v << ", scale " << scale);
        Item* bar = c->get_Bars()[k].get();
        // A failed ASSERT leaves only this helper; the calling test goes on with its next bar.
        ASSERT_NE(bar, nullptr);
        // The fraction is cut off, not rounded. In a chart 20 high, 4 at scale 10 gives a bar 8
        // high, whose top is at y = 12.
        const int h = static_cast<int>(c->getHeight() * v / scale);
        EXPECT_EQ(bar->getHeight(), h);
        EXPECT_EQ(bar->getWidth(), c->get_BarWidth());
        // One pixel separates neighbours: bars 3 wide start at 0, 4, 8 and so on.
        EXPECT_EQ(bar->getX(), k * (c->get_BarWidth() + 1));
        EXPECT_EQ(bar->getY(), c->getHeight() - h);
        // The hue runs from 100 for a value of 0 down to 0, which is red, for a value equal to the
        // scale.
        EXPECT_EQ(bar->getBgColor(), ItemColour(UIHistChart::HlsToRgb(100 - 100 * v / scale, 240, 120)));
    }
    // A bar as "itemnum" built it.
    static void ExpectBuilt(UIHistChart* c, int k)
    {
        SCOPED_TRACE(testing::Message() << "bar " << k);
        Item* bar = c->get_Bars()[k].get();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->getX(), k * (c->get_BarWidth() + 1));
        EXPECT_EQ(bar->getY(), 0);
        EXPECT_EQ(bar->getWidth(), c->get_BarWidth());
        EXPECT_EQ(bar->getHeight(), c->get_BarHeight());
        // Already in the Item's byte order, so it is compared without ItemColour.
        EXPECT_EQ(bar->getBgColor(), 0x000064);
    }

    std::vector<std::string> opened;
    fs::path dir;
};
} // namespace

TEST(HlsToRgb, TheRampsColoursHaveRedInTheLowByte)
{
    EXPECT_EQ(UIHistChart::HlsToRgb(0, 240, 120), 0x0000FF);
    const int c = UIHistChart::HlsToRgb(100, 240, 120);
    EXPECT_EQ(c & 0xFF, 0);
    EXPECT_EQ((c >> 8) & 0xFF, 255);
    EXPECT_EQ((c >> 16) & 0xFF, 130);
    // No lightness: black; hues past the top come round as red.
    EXPECT_EQ(UIHistChart::HlsToRgb(50, 240, 0), 0);
    EXPECT_EQ(UIHistChart::HlsToRgb(239, 240, 120), 0x0000FF);
}

TEST_F(Chart, OnePushAddsSixSamplesAndTheLastFiveStandOnTheBottomEdge)
{
    UIHistChart* c = NewChart(100, 50);
    c->lml("datanum(8); itemnum(5);");
    ASSERT_EQ(c->get_Bars().size(), 5u);
    // push() takes its samples from rand(). Seeding again with the same number lets the loop below
    // draw the same six values.
    std::srand(20261220);
    c->lml("push();");
    std::srand(20261220);
    std::vector<float> expected;
    float scale = 10.0f;
    for (int i = 0; i < 6; ++i)
    {
        expected.push_back(static_cast<float>(std::rand() % 100));
        // The scale starts at 10 and a larger sample raises it before the bars are drawn, so every
        // bar is checked against the final scale.
        scale = std::max(scale, expected.back());
    }
    ASSERT_EQ(c->get_Samples().Count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c->get_Samples().At(i), expected[i]);
    EXPECT_EQ(c->get_Scale(), scale);
    // Six samples on five bars: bar k shows sample k + 1, and the oldest has no bar.
    for (int k = 0; k < 5; ++k)
        ExpectBar(c, k, expected[k + 1], scale);
    EXPECT_EQ(Caption(c), Format("%.1f", scale));
    EXPECT_GE(std::stod(Caption(c)), 10.0);
    EXPECT_EQ(c->get_Caption()->getColor(), 0xFFFFFF);
}

TEST_F(Chart, TheTwentyFirstAdditionFallsToTheLargestVisibleSampleAndNeverBelowOne)
{
    UIHistChart* c = NewChart(30, 100);
    c->lml("datanum(100); itemnum(3);");
    c->AddSample(50);
    EXPECT_EQ(c->get_Scale(), 50);
    for (int i = 0; i < 19; ++i)
        c->AddSample(1);
    // Twenty additions: the 50 has scrolled out, the scale stays.
    EXPECT_EQ(c->get_Scale(), 50);
    // The twenty-first addition. The three visible samples are now 1, 1 and 2, so the scale drops
    // from 50 to 2.
    c->AddSample(2);
    EXPECT_EQ(c->get_Scale(), 2);
    EXPECT_EQ(Caption(c), "2.0");
    // Drawn before the rescale, at the old scale; the next at the new one.
    ExpectBar(c, 2, 2, 50);
    c->AddSample(1);
    // The 2 has moved one bar to the left and is redrawn at full height, 100; the new 1 stands 50
    // high.
    ExpectBar(c, 1, 2, 2);
    ExpectBar(c, 2, 1, 2);

    // Twenty-one zeros: nothing visible but 0, the scale stops at 1 and the
    // bars stay 0 high.
    for (int i = 0; i < 21; ++i)
        c->AddSample(0);
    EXPECT_EQ(c->get_Scale(), UIHistChart::kMinScale);
    for (int i = 0; i < 21; ++i)
        c->AddSample(0);
    // The second run starts with the scale already at its floor. Stopping at 1 also keeps the
    // division by the scale defined when all visible samples are 0.
    EXPECT_EQ(c->get_Scale(), UIHistChart::kMinScale);
    for (int k = 0; k < 3; ++k)
        ExpectBar(c, k, 0, 1);
    EXPECT_EQ(Caption(c), "1.0");
}

TEST_F(Chart, MoreBarsThanSamplesChangeOnlyTheRightmost)
{
    UIHistChart* c = NewChart(40, 20);
    c->lml("dx(3); datanum(10); itemnum(5);");
    c->AddSample(4);
    c->AddSample(8);
    for (int k = 0; k < 3; ++k)
        ExpectBuilt(c, k);
    // Samples are aligned to the right, so two of them fill bars 3 and 4. Neither exceeds 10, so
    // the scale stays there and the heights are 8 and 16.
    ExpectBar(c, 3, 4, 10);
    ExpectBar(c, 4, 8, 10);
}

TEST_F(Chart, AFewerCapacityKeepsTheNewestAndSaveWritesThemOldestFirst)
{
    UIHistChart* c = NewChart();
    c->lml("datanum(8); itemnum(2);");
    for (int v = 1; v <= 6; ++v)
        c->AddSample(static_cast<float>(v));
    c->lml("datanum(3);");
    ASSERT_EQ(c->get_Samples().Count(), 3);
    const fs::path file = dir / "values.txt";
    c->lml(("save('" + file.string() + "');").c_str());
    // One sample to a line with six decimals; 1, 2 and 3 were dropped when the capacity shrank.
    EXPECT_EQ(ReadFile(file), "4.000000\n5.000000\n6.000000\n");
    ASSERT_EQ(opened.size(), 1u);
    // The opener gets the resolved path, which can differ from the one passed to save if the
    // temporary folder is reached through a link.
    EXPECT_EQ(opened[0], fs::canonical(file).string());
}

TEST_F(Chart, SavingAnEmptySeriesEmptiesTheFileAndOpensItOnce)
{
    UIHistChart* c = NewChart();
    const fs::path file = dir / "empty.txt";
    // The unnamed stream closes at the end of the statement, so the old text is on disk before
    // save has to replace it.
    std::ofstream(file) << "old contents\n";
    c->lml(("save('" + file.string() + "');").c_str());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(ReadFile(file), "");
    EXPECT_EQ(opened, std::vector<std::string>{fs::canonical(file).string()});

    // A file that cannot be written: nothing opened.
    opened.clear();
    // The parent folders don't exist, and save is expected not to create them.
    c->lml(("save('" + (dir / "no" / "such" / "x.txt").string() + "');").c_str());
    EXPECT_TRUE(opened.empty());
}

TEST_F(Chart, PushWithoutCapacityAndBadArgumentsChangeNothing)
{
    UIHistChart* c = NewChart(100, 50);
    c->lml("itemnum(4);");
    const std::string caption = Caption(c);
    // datanum was never called, so there is no room for a sample, and the scale, caption and bars
    // must stay as they were.
    c->lml("push();");
    EXPECT_EQ(c->get_Samples().Count(), 0);
    EXPECT_EQ(c->get_Scale(), 10.0f);
    EXPECT_EQ(Caption(c), caption);
    for (int k = 0; k < 4; ++k)
        ExpectBuilt(c, k);

    // Negative counts are none; missing arguments do nothing; all answer OK.
    c->lml("datanum(-3); itemnum(-1);");
    EXPECT_EQ(c->get_Samples().Capacity(), 0);
    EXPECT_TRUE(c->get_Bars().empty());
    for (const char* member : {"datanum", "itemnum", "save", "dx", "size", "mincolor", "maxcolor", "push"})
    {
        SCOPED_TRACE(member);
        EXPECT_EQ(c->script_callfunc(script::ScrivoObject::hascord(member, -1), script::Argument(), nullptr)
                      .state(),
                  script::CFUNRESULT::OK);
    }
    // The calls without arguments must leave the width set by NewChart and the default bar width
    // of 2.
    EXPECT_EQ(c->getWidth(), 100);
    EXPECT_EQ(c->get_BarWidth(), 2);
    EXPECT_TRUE(opened.empty());
}

TEST_F(Chart, DeletingTheChartDeletesItsBars)
{
    UIHistChart* c = NewChart();
    c->lml("itemnum(3);");
    // A copy of the references, so the bars can still be asked for their state after the chart is
    // deleted.
    std::vector<script::VREFT<Item>> bars = c->get_Bars();
    c->del();
    for (const script::VREFT<Item>& bar : bars)
        EXPECT_TRUE(bar->isDestroyed());
}
