// The track camera: camera animation files (what loads, what is refused,
// how a time is sampled), the rules read from a camera table column by
// column, and the item on a scene playing the selected rule's animation by
// its clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Camera/supercamera.h"
#include "camanim.h"
#include "inspecttest.h"
#include "lm3dcamera.h"
#include "lumofile.h"
#include "start.h"

namespace
{
namespace fs = std::filesystem;

struct AnimKey
{
    uint32_t time;
    D3DXVECTOR3 eye, lookAt, up;
    float fov;
};

void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xff);
}
void PutF(std::string& out, float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    Put32(out, w);
}
void PutV(std::string& out, const D3DXVECTOR3& v)
{
    PutF(out, v.x);
    PutF(out, v.y);
    PutF(out, v.z);
}

// The bytes of a camera animation file; count overrides the key count
// written (a count that does not fit the records).
std::string AnimBytes(uint64_t length, const std::vector<AnimKey>& keys, int64_t count = -1)
{
    std::string b;
    Put32(b, uint32_t(length));
    Put32(b, uint32_t(length >> 32));
    Put32(b, count < 0 ? uint32_t(keys.size()) : uint32_t(count));
    for (const AnimKey& k : keys)
    {
        Put32(b, k.time);
        Put32(b, 0xdeadbeef);
        PutV(b, k.eye);
        PutV(b, k.lookAt);
        PutV(b, k.up);
    }
    for (const AnimKey& k : keys)
    {
        Put32(b, 1);
        Put32(b, 2);
        PutF(b, k.fov);
        for (int i = 0; i < 7; ++i)
            Put32(b, 0xffffffff);
    }
    return b;
}

// Two keys 100 apart: the eye moves from the origin to (10, 0, 0), the
// look-at point turns from +z to +x, the field of view goes from 0.5 to 1.5.
const std::vector<AnimKey> kTwoKeys = {
    {0, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0.5f},
    {100, {10, 0, 0}, {11, 0, 0}, {0, 1, 0}, 1.5f},
};

class Folder
{
public:
    Folder()
    {
        static int serial = 0;
        m_path = (fs::temp_directory_path() /
                  ("scamera_" + std::to_string(getpid()) + "_" + std::to_string(++serial)))
                     .string() +
                 "/";
        fs::create_directories(m_path);
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = m_path + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
        File::removeFromeMem(path.c_str());
        return path;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

void ExpectNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float eps = 1e-4f)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

TEST(CameraAnimFile, KeysLoadWithTheirIndexDirectionAndFieldOfView)
{
    Folder dir;
    CameraAnim a;
    EXPECT_TRUE(a.LoadCameraAnim(dir.Write("two.cam", AnimBytes(200, kTwoKeys)).c_str()));
    ASSERT_EQ(a.Keys().size(), 2u);
    EXPECT_EQ(a.Length(), 200u);
    EXPECT_EQ(a.Keys()[1].index, 1);
    EXPECT_EQ(a.Keys()[1].time, 100u);
    ExpectNear(a.Keys()[1].eye, {10, 0, 0});
    ExpectNear(a.Keys()[0].dir, {0, 0, 1});
    ExpectNear(a.Keys()[1].dir, {1, 0, 0});
    EXPECT_FLOAT_EQ(a.Keys()[1].fov, 1.5f);
    // A length above 32 bits keeps its high word.
    CameraAnim big;
    ASSERT_TRUE(big.LoadFromBytes(AnimBytes(0x100000005ull, kTwoKeys).data(), AnimBytes(0, kTwoKeys).size()));
    EXPECT_EQ(big.Length(), 0x100000005ull);
}

TEST(CameraAnimFile, ACountTheBytesDoNotHoldIsRefusedAndTheOldKeysStay)
{
    Folder dir;
    CameraAnim a;
    a.LoadCameraAnim(dir.Write("good.cam", AnimBytes(200, kTwoKeys)).c_str());
    ASSERT_EQ(a.Keys().size(), 2u);
    const std::string whole = AnimBytes(300, {kTwoKeys[0], kTwoKeys[1], kTwoKeys[1]});
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"count above the records", AnimBytes(300, kTwoKeys, 3)},
        {"count near 2^32", AnimBytes(300, kTwoKeys, 0xffffffff)},
        {"last record cut short", whole.substr(0, whole.size() - 1)},
        {"header only in part", whole.substr(0, 11)},
        {"empty file", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(a.LoadCameraAnim(dir.Write(std::string("bad") + ".cam", c.bytes).c_str())) << c.what;
        EXPECT_EQ(a.Keys().size(), 2u) << c.what;
        EXPECT_EQ(a.Length(), 200u) << c.what;
    }
    EXPECT_TRUE(a.LoadCameraAnim((dir.path() + "missing.cam").c_str()));
    EXPECT_EQ(a.Keys().size(), 2u);
    // More bytes than the records need are no fault.
    EXPECT_TRUE(a.LoadFromBytes((whole + "tail").data(), whole.size() + 4));
    EXPECT_EQ(a.Keys().size(), 3u);
}

TEST(CameraAnimFile, SamplingIsLinearBetweenTheKeysAroundTimeOverFive)
{
    CameraAnim a;
    const std::string bytes = AnimBytes(200, kTwoKeys);
    ASSERT_TRUE(a.LoadFromBytes(bytes.data(), bytes.size()));
    CameraAnim::Key k;
    ASSERT_TRUE(a.Sample(250, k)); // t = 50
    EXPECT_EQ(k.index, 0);
    ExpectNear(k.eye, {5, 0, 0});
    EXPECT_FLOAT_EQ(k.fov, 1.0f);
    ExpectNear(k.dir, {float(M_SQRT1_2), 0, float(M_SQRT1_2)});
    ExpectNear(k.up, {0, 1, 0});
    ASSERT_TRUE(a.Sample(1000 + 254, k)); // t = 250 % 200 = 50 (254 / 5 = 50)
    ExpectNear(k.eye, {5, 0, 0});
    ASSERT_TRUE(a.Sample(0, k));
    ExpectNear(k.eye, {0, 0, 0});
    ASSERT_TRUE(a.Sample(0xffffffffu, k)); // 858993459 % 200 = 59
    ExpectNear(k.eye, {5.9f, 0, 0});

    // Outside the keys: no pose, and what was passed in is left alone.
    struct Case
    {
        const char* what;
        uint64_t length;
        std::vector<AnimKey> keys;
        uint32_t time;
    } outside[] = {
        {"at the last key", 200, kTwoKeys, 500},
        {"after the last key", 200, kTwoKeys, 750},
        {"before the first key", 200, {{50, {}, {0, 0, 1}, {0, 1, 0}, 1}, {100, {}, {0, 0, 1}, {0, 1, 0}, 1}}, 100},
        {"a single key", 200, {kTwoKeys[0]}, 0},
        {"length 0", 0, kTwoKeys, 250},
        {"no keys", 200, {}, 250},
    };
    for (const Case& c : outside)
    {
        CameraAnim o;
        const std::string b = AnimBytes(c.length, c.keys);
        ASSERT_TRUE(o.LoadFromBytes(b.data(), b.size())) << c.what;
        CameraAnim::Key untouched;
        untouched.fov = 77;
        EXPECT_FALSE(o.Sample(c.time, untouched)) << c.what;
        EXPECT_EQ(untouched.fov, 77) << c.what;
    }
}

TEST(CameraRuleDefaults, ARuleNobodyFilledAndItsCopy)
{
    CameraRule r;
    EXPECT_EQ(r.m_nKind, 1);
    EXPECT_FLOAT_EQ(r.m_fDistance, 2.5f);
    EXPECT_FLOAT_EQ(r.m_fFov, 40);
    EXPECT_FLOAT_EQ(r.m_fFixedFactor, 0.5f);
    EXPECT_FLOAT_EQ(r.m_fNearest, 5);
    EXPECT_FLOAT_EQ(r.m_fFarthest, 10);
    EXPECT_FLOAT_EQ(r.m_vBoxMin.x, -10000);
    EXPECT_FLOAT_EQ(r.m_vBoxMax.z, 10000);
    EXPECT_TRUE(r.m_bFlag);
    const std::string bytes = AnimBytes(200, kTwoKeys);
    ASSERT_TRUE(r.m_anim.LoadFromBytes(bytes.data(), bytes.size()));
    CameraRule copy;
    copy = r;
    r.m_anim.Clear();
    EXPECT_EQ(copy.m_anim.Keys().size(), 2u) << "the copy has its own keys";
}

// A table file: a header, data row 0 (no rule) and the rows given, cells
// by ',' and values by ';', rows ended by CR LF.
std::string Table(const std::vector<std::string>& rows)
{
    std::string t = "id,name,dist,pyr,fov,c5,c6,c7,anim,c9,c10,c11,c12,c13,c14,c15,c16\r\n";
    t += "skipped,row,1;1;1\r\n";
    for (const std::string& r : rows)
        t += r + "\r\n";
    return t;
}

// Columns 0 to 16 of a row, empty where not given.
std::string Row(std::initializer_list<std::pair<int, const char*>> cells)
{
    std::vector<std::string> c(17);
    for (auto [x, v] : cells)
        c[x] = v;
    std::string r;
    for (size_t i = 0; i < c.size(); ++i)
        r += (i ? "," : "") + c[i];
    return r;
}

TEST(CameraTable, EachColumnFillsItsFieldsOfTheRule)
{
    Folder dir;
    const std::string table = dir.Write(
        "cams.csv",
        Table({
            Row({{0, "1"}}),
            Row({{0, "2"}, {1, "near"}, {2, "5;0;0"}, {3, "0;90;0"}, {4, "55"}, {5, "1"}, {6, "0.7"}, {7, "3"}}),
            Row({{0, "3"}, {2, "4;2;0.005"}, {3, "0;0;0"}, {5, "0"}}),
            Row({{0, "4"}, {9, "1;2;3;4;5;6"}, {13, "3;0;4"}}),
            Row({{0, "5"}, {9, "1;0;0"}, {13, "1;0;5;9"}, {14, "-1;-2;-3"}, {16, "7;8"}}),
            Row({{0, "6"}, {15, "1;2;3"}, {13, "0;0"}}),
        }));
    SuperCamera cam;
    EXPECT_TRUE(cam.LoadAllCamera(table.c_str()));
    const auto& rules = cam.Rules();
    ASSERT_EQ(rules.size(), 6u);

    // Only the id: the defaults, but kind 2, factor 0.9 and a zero vector.
    const CameraRule& only = rules.at(1);
    EXPECT_EQ(only.m_nKind, 2);
    EXPECT_FLOAT_EQ(only.m_fFixedFactor, 0.9f);
    ExpectNear(only.m_vColumn16, {0, 0, 0});
    EXPECT_FLOAT_EQ(only.m_fDistance, 2.5f);
    EXPECT_FLOAT_EQ(only.m_fNearest, 5);
    EXPECT_FLOAT_EQ(only.m_fFarthest, 10);
    EXPECT_FLOAT_EQ(only.m_fFov, 40);
    ExpectNear(only.m_vViewDir, {0, 0, 0});
    EXPECT_FALSE(only.m_bHasLine);
    EXPECT_FALSE(only.m_bHasBox);
    EXPECT_FALSE(only.m_anim.HasKeys());

    const CameraRule& full = rules.at(2);
    EXPECT_EQ(full.m_strName, "near");
    EXPECT_FLOAT_EQ(full.m_fDistance, 5);
    EXPECT_FLOAT_EQ(full.m_fNearest, 5);
    EXPECT_FLOAT_EQ(full.m_fFarthest, 5);
    ExpectNear(full.m_vViewDir, {1, 0, 0});
    EXPECT_FLOAT_EQ(full.m_fFov, 55);
    EXPECT_TRUE(full.m_bSwitch);
    EXPECT_FLOAT_EQ(full.m_fValue6, 0.7f);
    EXPECT_FLOAT_EQ(full.m_fValue7, 3);

    const CameraRule& three = rules.at(3);
    EXPECT_FLOAT_EQ(three.m_fNearest, 2);
    EXPECT_FLOAT_EQ(three.m_fFarthest, 4) << "0.01 or less takes the distance";
    ExpectNear(three.m_vViewDir, {0, 0, 1});
    EXPECT_FALSE(three.m_bSwitch);

    // Six values in column 9 are no start: the line runs from the origin.
    const CameraRule& six = rules.at(4);
    EXPECT_TRUE(six.m_bHasLine);
    EXPECT_EQ(six.m_nKind, 1);
    ExpectNear(six.m_vLineStart, {0, 0, 0});
    EXPECT_FLOAT_EQ(six.m_fDistance, 5);
    ExpectNear(six.m_vViewDir, {0.6f, 0, 0.8f});

    const CameraRule& line = rules.at(5);
    ExpectNear(line.m_vLineStart, {1, 0, 0});
    ExpectNear(line.m_vLineEnd, {1, 0, 5});
    EXPECT_FLOAT_EQ(line.m_fDistance, 5);
    ExpectNear(line.m_vViewDir, {0, 0, 1});
    EXPECT_TRUE(line.m_bHasBox);
    ExpectNear(line.m_vBoxMin, {-1, -2, -3});
    ExpectNear(line.m_vBoxMax, {10000, 10000, 10000});
    ExpectNear(line.m_vColumn16, {7, 8, 0});

    // Two values in column 13 are no line; a box maximum alone is a box.
    const CameraRule& box = rules.at(6);
    EXPECT_FALSE(box.m_bHasLine);
    EXPECT_EQ(box.m_nKind, 2);
    EXPECT_TRUE(box.m_bHasBox);
    ExpectNear(box.m_vBoxMax, {1, 2, 3});

    // A table that cannot be read leaves no rules.
    EXPECT_TRUE(cam.LoadAllCamera((dir.path() + "none.csv").c_str()));
    EXPECT_TRUE(cam.Rules().empty());
}

TEST(CameraTable, AnimationsLoadFromTheTablesFolderOnly)
{
    Folder dir;
    const std::string anim = AnimBytes(200, kTwoKeys);
    // A name longer than any fixed buffer a path was once built in.
    const std::string longName = std::string(600, 'a') + ".cam";
    dir.Write("sub/" + longName.substr(0, 200), anim);
    dir.Write("sub/walk.cam", anim);
    const std::string table = dir.Write(
        "sub/cams.csv", Table({Row({{0, "0"}, {8, "walk.cam"}}), Row({{0, "1"}, {8, longName.substr(0, 200).c_str()}}),
                               Row({{0, "2"}, {8, "none.cam"}})}));
    SuperCamera cam;
    cam.LoadAllCamera(table.c_str());
    ASSERT_EQ(cam.Rules().size(), 3u);
    EXPECT_EQ(cam.Rules().at(0).m_anim.Keys().size(), 2u);
    EXPECT_EQ(cam.Rules().at(1).m_anim.Keys().size(), 2u);
    EXPECT_FALSE(cam.Rules().at(2).m_anim.HasKeys());

    // The same table under a name without a folder: found through the
    // current path, but no animation is looked for.
    const std::string oldPath = File::getCurPath() ? File::getCurPath() : "";
    File::setCurPath((dir.path() + "sub/").c_str());
    SuperCamera bare;
    bare.LoadAllCamera("cams.csv");
    File::setCurPath(oldPath.c_str());
    ASSERT_EQ(bare.Rules().size(), 3u);
    for (const auto& [id, rule] : bare.Rules())
        EXPECT_FALSE(rule.m_anim.HasKeys()) << id;

    // A backslash counts as a folder's end as well.
    SuperCamera back;
    back.LoadAllCamera((dir.path() + "sub\\cams.csv").c_str());
    ASSERT_EQ(back.Rules().size(), 3u);
    EXPECT_EQ(back.Rules().at(0).m_anim.Keys().size(), 2u);
}

// The item clock, set by the test.
class ClockedCamera : public SuperCamera
{
public:
    int64_t currentTimeMillis() override { return now; }
    int64_t now = 0;
};

class TrackCamera : public inspecttest::SceneWindow
{
protected:
    void SetUp() override
    {
        SceneWindow::SetUp();
        camera = scene->get_Camera();
        ASSERT_NE(camera, nullptr);
        eye = GetEyeProjFromItem(scene.get());
        ASSERT_NE(eye, nullptr);
        anim = dir.Write("two.cam", AnimBytes(200, kTwoKeys));
        other = dir.Write("other.cam", AnimBytes(200, {{0, {0, 9, 0}, {0, 9, 1}, {0, 1, 0}, 2}, kTwoKeys[1]}));
    }
    ClockedCamera* Make()
    {
        auto* c = new ClockedCamera();
        c->setParent(scene.get(), nullptr);
        made.push_back(c);
        return c;
    }

    Folder dir;
    std::string anim, other;
    LM3D_Camera* camera = nullptr;
    LM3D_EyeProj* eye = nullptr;
};

TEST_F(TrackCamera, TheSelectedRulesAnimationDrivesTheCameraEachFrame)
{
    // Two rules with id 0: the second one is played.
    const std::string table =
        dir.Write("cams.csv", Table({Row({{0, "0"}, {8, "other.cam"}}), Row({{0, "0"}, {8, "two.cam"}})}));
    ClockedCamera* c = Make();
    c->setSrc(table.c_str());
    c->update(); // the first update creates it
    ASSERT_EQ(c->CurrentRule().m_anim.Keys().size(), 2u);
    c->now = 250; // t = 50
    c->update();
    ExpectNear(camera->get_Pos(), {5, 0, 0});
    ExpectNear(camera->get_Dir(), {float(M_SQRT1_2), 0, float(M_SQRT1_2)});
    ExpectNear(camera->get_Up(), {0, 1, 0});
    EXPECT_NEAR(eye->get_Fov(), 1.0f, 1e-5f);
    c->now = 1000 + 100; // 220 % 200 = 20
    c->update();
    ExpectNear(camera->get_Pos(), {2, 0, 0});
    EXPECT_NEAR(eye->get_Fov(), 0.7f, 1e-5f);

    // At the last key's time nothing moves.
    camera->set_Pos(D3DXVECTOR3(-1, -1, -1));
    c->now = 500;
    c->update();
    ExpectNear(camera->get_Pos(), {-1, -1, -1});
    EXPECT_NEAR(eye->get_Fov(), 0.7f, 1e-5f);

    // Switched off, nothing is played.
    c->Enable(false);
    c->now = 250;
    c->update();
    ExpectNear(camera->get_Pos(), {-1, -1, -1});
}

TEST_F(TrackCamera, ATableLoadedAfterCreationKeepsTheRuleSelected)
{
    ClockedCamera* c = Make();
    c->update(); // created with no table yet: the default rule, nothing played
    camera->set_Pos(D3DXVECTOR3(3, 3, 3));
    c->setSrc(dir.Write("cams.csv", Table({Row({{0, "0"}, {8, "two.cam"}})})).c_str());
    EXPECT_EQ(c->Rules().size(), 1u);
    c->now = 250;
    c->update();
    ExpectNear(camera->get_Pos(), {3, 3, 3});
    // Selected by hand, it plays.
    c->SelectRule(0, true);
    c->update();
    ExpectNear(camera->get_Pos(), {5, 0, 0});
    // A missing id changes nothing.
    c->SelectRule(9, false);
    EXPECT_TRUE(c->CurrentRule().m_anim.HasKeys());
}

TEST_F(TrackCamera, ThePluginMakesItUnderItsNameAndAPageDrivesIt)
{
    InspectKitStart(&script::ScrivoObject::addClass);
    script::VREFT<script::ScrivoObject> made(
        script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "SCamera", nullptr));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->getClassName(), "SuperCamera");
    EXPECT_TRUE(made->QueryInterface("SuperCamera"));
    EXPECT_TRUE(made->ISTHISCLASS(script::ScrivoObject::hascord("SuperCamera", -1)));
}
} // namespace

// The end time and the timed value run on the item clock; a value set again
// unchanged keeps the time its change took effect.
TEST(TrackCameraTimes, EndTimeAndTimedValueFollowTheItemClock)
{
    script::VREFT<ClockedCamera> c(new ClockedCamera());
    c->now = 1000;
    c->SetEndTime(250);
    EXPECT_EQ(c->EndTime(), 1250);
    c->SetTimedValue(2.5f, 0.5f, 100);
    EXPECT_FLOAT_EQ(c->TimedValue(), 2.5f);
    EXPECT_FLOAT_EQ(c->TimedStep(), 0.5f);
    EXPECT_EQ(c->TimedValueAt(), 1100);
    c->now = 2000;
    c->SetTimedValue(2.5f, 1.0f, 100);
    EXPECT_EQ(c->TimedValueAt(), 1100) << "the same value: no new time";
    EXPECT_FLOAT_EQ(c->TimedStep(), 1.0f);
    c->SetTimedValue(3.0f, 1.0f, 40);
    EXPECT_EQ(c->TimedValueAt(), 2040);
    c->OnHook(1, 2);
    EXPECT_EQ(c->EndTime(), 1250) << "the hook changes nothing";
}
