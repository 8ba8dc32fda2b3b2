// Breaking a part off, instance by instance: the break queued and told to
// the group, the thinking client's answer with the piece's pose, the answer
// matched against the oldest break only, the piece spawned through the map
// script as an object or an NPC, and every instance hiding the part, its
// collision volumes and its hit boxes.
#include <gtest/gtest.h>

#include <cmath>

#include "iomsg.h"
#include "partsfixture.h"

using namespace partsfixture;

namespace
{
// The connection the character's server calls go to: it keeps the raw
// call messages.
class RecordingIo : public Item
{
    LUMO_SCRIPT_CLASS(RecordingIo, "PartsRecordingIo", Item, Item)

public:
    // Reports a live link from the start, so the tests need no socket and no handshake.
    bool isConnected() override { return true; }
    void send(const void* data, int length, IPADDRESS*) override
    {
        // Copies by length, because the buffer belongs to the caller and a payload such as i32(1)
        // contains zero bytes that would end a C string early.
        sent.emplace_back(static_cast<const char*>(data), size_t(length));
    }
    std::vector<std::string> sent;
};

// Walks the sixteen floats from _11 in memory order, row by row, and gives 64 bytes. The
// translation sits in elements 12 to 14, which are bytes 48 to 59.
std::string matrixBytes(const D3DXMATRIX& m)
{
    std::string s;
    for (const float* e = &m._11; e != &m._11 + 16; ++e)
        s += f32(*e);
    return s;
}

D3DXMATRIX translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Puts a character with its parts manager and neighbours in the room and gives it a recording
// connection. Group calls end up in character->sent, server calls in io->sent, and spawns in the
// map script's variables.
class PartsBreakTest : public PartsTree
{
protected:
    void SetUp() override
    {
        // The base builds the room first; makeCharacter parents to it, and makeNeighbours parents
        // to the character, so this order has to stay.
        PartsTree::SetUp();
        makeCharacter();
        makeNeighbours();
        io = new RecordingIo();
        io->setParent(windowA.get(), nullptr);
        character->setIo(io.get());
        // A scene offset other than zero shows up in the spawn position: an answer at x = 5 has to
        // spawn at x = 4.
        room->offset = D3DXVECTOR3(1, 0, 2);
    }
    void TearDown() override
    {
        // Lets go of the connection before the base class takes down the tree it hangs in.
        io = nullptr;
        PartsTree::TearDown();
    }
    // Delivers a call as if it had come from the network, with the same payload as the data
    // argument and inside the message. The message only points into data, so it must not outlive
    // this call.
    long receive(const char* function, const std::string& data)
    {
        IOMSG msg;
        msg.name = function;
        msg.data = data.data();
        msg.length = int32_t(data.size());
        return parts->netFun(script::idOf(function), data.data(), &msg);
    }
    // Returns copies in sending order, so a result stays valid while the character sends more.
    std::vector<Sent> sentOf(const std::string& function) const
    {
        std::vector<Sent> out;
        for (const Sent& s : character->sent)
            if (s.function == function)
                out.push_back(s);
        return out;
    }
    // The matrix of the last answer sent to the server; false when none.
    bool lastAnswer(int32_t& part, D3DXMATRIX& m) const
    {
        // An answer is 68 bytes: 4 for the part number and 16 floats of 4 bytes each.
        if (io->sent.empty() || io->sent.back().size() < 68)
            return false;
        // Reads from the end of the message, so whatever stands before the payload does not matter
        // here.
        const std::string payload = io->sent.back().substr(io->sent.back().size() - 68);
        part = readI32(payload, 0);
        float* e = &m._11;
        for (int i = 0; i < 16; ++i)
            e[i] = readF32(payload, 4 + 4 * size_t(i));
        return true;
    }
    // Checks only that the call gives no error. A part without a row passes too, so tests look at
    // the queue to see whether a break was taken.
    void breakInfo(int32_t part) { EXPECT_FALSE(call("BreakInfo", script::ARGS(long(part))).isError()); }
    // The manager returns 1 for a dropped answer as well, so acceptance has to be read from the
    // queue and from "_stocPartsDel".
    void answer(int32_t part, const D3DXMATRIX& m)
    {
        EXPECT_EQ(receive("_ctosPartsBreakenRep", i32(part) + matrixBytes(m)), 1);
    }

    script::VREFT<RecordingIo> io;
};

TEST_F(PartsBreakTest, BreakInfoQueuesTheRowAndTellsTheGroup)
{
    EXPECT_TRUE(call("BreakInfo").isError());
    // A part without a PartsBreak row sends and queues nothing.
    breakInfo(5);
    EXPECT_TRUE(character->sent.empty());
    EXPECT_EQ(parts->QueuedBreaks(), 0u);

    breakInfo(1);
    const std::vector<Sent> sent = sentOf("_stocPartsBreaken");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, i32(1));
    // The call went out without excluding the character, so the instance that queued the break is
    // addressed too.
    EXPECT_FALSE(sent[0].exceptSelf);
    EXPECT_EQ(parts->QueuedBreaks(), 1u);
    EXPECT_EQ(parts->OldestBreak(), 1);
}

TEST_F(PartsBreakTest, OnlyTheThinkingClientAnswers)
{
    // Changes the variable that the child's GetSelfThink returns, which turns this client into one
    // that does not think.
    character->find("npccharacter", 0)->lml("think = 0;");
    EXPECT_EQ(receive("_stocPartsBreaken", i32(1)), 1);
    EXPECT_TRUE(io->sent.empty());

    // A character with no "npccharacter" child at all stays silent just like one that does not
    // think.
    character->find("npccharacter", 0)->del();
    EXPECT_EQ(receive("_stocPartsBreaken", i32(1)), 1);
    EXPECT_TRUE(io->sent.empty());
}

TEST_F(PartsBreakTest, WithoutAPhysicsManagerTheAnswerCarriesTheBodysMatrix)
{
    // This place matches neither of the pose's bones, so the comparison below shows that the
    // matrix came from the body.
    body->world = translation(7, 0, 9);
    // No logic map holds the character: the line counts as blocked.
    EXPECT_EQ(receive("_stocPartsBreaken", i32(1)), 1);
    int32_t part = 0;
    D3DXMATRIX m;
    ASSERT_TRUE(lastAnswer(part, m));
    EXPECT_EQ(part, 1);
    EXPECT_EQ(m, body->world);
    EXPECT_EQ(tracesWith("ShowId=1, 场景=Out").size(), 1u);

    // The message and its bytes reached the connection.
    EXPECT_NE(io->sent.back().find("monster"), std::string::npos);
}

TEST_F(PartsBreakTest, MissingNeighboursStillGiveAnAnswer)
{
    // No bone named: the body's matrix.
    EXPECT_EQ(receive("_stocPartsBreaken", i32(3)), 1);
    int32_t part = 0;
    D3DXMATRIX m;
    ASSERT_TRUE(lastAnswer(part, m));
    EXPECT_EQ(part, 3);
    EXPECT_EQ(m, body->world);
    // No PartsBreak row, no body: the identity.
    body->del();
    EXPECT_EQ(receive("_stocPartsBreaken", i32(5)), 1);
    ASSERT_TRUE(lastAnswer(part, m));
    EXPECT_EQ(part, 5);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(m, identity);
    // One answer for part 3 and one for part 5: a missing row does not keep the thinking client
    // from answering.
    EXPECT_EQ(io->sent.size(), 2u);
}

TEST_F(PartsBreakTest, AnswersAreMatchedAgainstTheOldestBreakOnly)
{
    breakInfo(1);
    breakInfo(2);
    ASSERT_EQ(parts->QueuedBreaks(), 2u);
    // B's answer before A's: dropped.
    answer(2, translation(5, 1, 5));
    EXPECT_EQ(parts->QueuedBreaks(), 2u);
    EXPECT_TRUE(sentOf("_stocPartsDel").empty());
    // Part 1 is at the head of the queue [1, 2], so this answer is taken and leaves [2].
    answer(1, translation(10, 0, 20));
    EXPECT_EQ(parts->QueuedBreaks(), 1u);
    EXPECT_EQ(parts->OldestBreak(), 2);
    ASSERT_EQ(sentOf("_stocPartsDel").size(), 1u);
    EXPECT_EQ(sentOf("_stocPartsDel")[0].data, i32(1));
    // A later answer for another part is not taken either.
    answer(1, translation(10, 0, 20));
    EXPECT_EQ(parts->QueuedBreaks(), 1u);
    // Still 1: the repeated answer for part 1 spawned no second piece.
    EXPECT_EQ(scriptNumber("breaks"), 1);
    answer(2, translation(5, 1, 5));
    EXPECT_EQ(parts->QueuedBreaks(), 0u);
    EXPECT_EQ(scriptNumber("npcs"), 1);
}

TEST_F(PartsBreakTest, AnAnswerWhosePoseIsNotANumberIsDropped)
{
    breakInfo(1);
    D3DXMATRIX bad = translation(10, 0, 20);
    // One bad value goes into the translation and, below, one into the scaling part, so a check of
    // the position alone would not pass this test.
    bad._42 = std::nanf("");
    answer(1, bad);
    bad = translation(10, 0, 20);
    bad._11 = INFINITY;
    answer(1, bad);
    // A dropped answer leaves its break at the head of the queue, ready for a later one.
    EXPECT_EQ(parts->QueuedBreaks(), 1u);
    EXPECT_TRUE(sentOf("_stocPartsDel").empty());
    EXPECT_EQ(tracesWith("pose not finite").size(), 2u);
    // The break still takes a good answer.
    answer(1, translation(10, 0, 20));
    EXPECT_EQ(parts->QueuedBreaks(), 0u);
    EXPECT_EQ(scriptNumber("breaks"), 1);
}

TEST_F(PartsBreakTest, Column5Below10000SpawnsAnObjectWithThePartsArguments)
{
    breakInfo(1);
    // The offset scales by 2 and moves by (1, 0, 0); the answer stands at
    // (10, 0, 20); the scene offset (1, 0, 2) is taken off.
    answer(1, translation(10, 0, 20));
    EXPECT_EQ(scriptNumber("breaks"), 1);
    EXPECT_EQ(scriptNumber("npcs"), 0);
    ASSERT_EQ(room->asked.size(), 1u);
    // 4 is the character's GetAreaIdLocal; asking with GetAreaID would give 3.
    EXPECT_EQ(room->asked[0], 4);
    // x is 10 + 1 - 1 = 10 and z is 20 - 2 = 18. Then come the rotation (0, 0, 0, 1), area 4,
    // scale 2 from the offset, and object id 55.
    const double expected[] = {9999, 10, 0, 18, 0, 0, 0, 1, 4, 2, 55};
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(scriptNumber(("a" + std::to_string(i)).c_str()), expected[i], 1e-5) << "argument " << i;
    EXPECT_EQ(scriptText("a11"), "");
}

TEST_F(PartsBreakTest, Column5Of10000SpawnsAnNpc)
{
    breakInfo(2);
    answer(2, translation(5, 1, 5));
    EXPECT_EQ(scriptNumber("npcs"), 1);
    EXPECT_EQ(scriptNumber("breaks"), 0);
    // The position is (5, 1, 5) less (1, 0, 2), which gives (4, 1, 3). GetDir answers pi/2 in
    // radians, and the spawn call receives 90 degrees.
    const double expected[] = {10000, 4, 1, 3, 90};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(scriptNumber(("a" + std::to_string(i)).c_str()), expected[i], 1e-4) << "argument " << i;
    EXPECT_EQ(scriptText("a5"), "__BreakPart");
    EXPECT_EQ(scriptNumber("a6"), 4);
    EXPECT_EQ(scriptNumber("a7"), 1);
    EXPECT_NEAR(scriptNumber("a8"), 1, 1e-6);
    EXPECT_EQ(tracesWith("【Break】GenNpc").size(), 1u);
}

TEST_F(PartsBreakTest, ABreakWithoutMapScriptOrSceneOffsetIsConsumedQuietly)
{
    // Makes the room answer "GetSceneOffset" with an error.
    room->answerOffset = false;
    breakInfo(1);
    answer(1, translation(10, 0, 20));
    EXPECT_EQ(parts->QueuedBreaks(), 0u);
    EXPECT_TRUE(sentOf("_stocPartsDel").empty());
    EXPECT_EQ(scriptNumber("breaks"), 0);

    // The offset works again, so the second half fails for the missing map script alone.
    room->answerOffset = true;
    // Clears the room's variables, "__MapScript" among them.
    room->_tidyVar();
    breakInfo(1);
    answer(1, translation(10, 0, 20));
    EXPECT_EQ(parts->QueuedBreaks(), 0u);
    EXPECT_TRUE(sentOf("_stocPartsDel").empty());
}

TEST_F(PartsBreakTest, PartsDelHidesThePartItsVolumesAndItsHitBoxes)
{
    EXPECT_EQ(receive("_stocPartsDel", i32(1)), 1);
    EXPECT_EQ(childText("Action", "shown"), "301");
    EXPECT_EQ(childText("BodyCbv", "removed"), "horn_a,horn_b,");
    // The second id is larger than an int32_t can hold and arrives as 4000000000 - 4294967296 =
    // -294967296, so the expected value needs the same cast.
    EXPECT_EQ(body->removedBoxes(), (std::vector<int32_t>{11, int32_t(4000000000u)}));

    // Part 3: one volume, no hit boxes.
    EXPECT_EQ(receive("_stocPartsDel", i32(3)), 1);
    EXPECT_EQ(childText("Action", "shown"), "303");
    EXPECT_EQ(childText("BodyCbv", "removed"), "horn_a,horn_b,tail,");
    EXPECT_EQ(body->removedBoxes().size(), 2u);

    // Without a row nothing happens; a broken part may be removed again.
    EXPECT_EQ(receive("_stocPartsDel", i32(5)), 1);
    EXPECT_EQ(childText("Action", "shown"), "303");
    EXPECT_EQ(receive("_stocPartsDel", i32(1)), 1);
    // Two ids from the first removal and the same two again: the manager passes them on without
    // remembering what is already gone.
    EXPECT_EQ(body->removedBoxes().size(), 4u);
}

TEST(PartsMatrixText, ParseFloatsReadsNumbersWithOneSeparatorEach)
{
    struct Row
    {
        const char* text;
        bool complete;
        int read;
    };
    // One character of any kind may separate two numbers, so "3x4" reads as 3 and 4, while the
    // second ";" in "1;;2" ends the reading after one number.
    for (const Row& r : {Row{"1;2;3", false, 3}, Row{"1,2 3x4", false, 4}, Row{"abc", false, 0},
                         Row{"", false, 0}, Row{"1;;2", false, 1},
                         Row{"1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16", true, 16},
                         Row{"1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17", true, 16}})
    {
        // One element more than is asked for, and all preset to -7, so a write past the sixteenth
        // or past the last number read would show.
        float out[17];
        for (float& f : out)
            f = -7;
        EXPECT_EQ(KsPartsMgr::ParseFloats(r.text, out, 16), r.complete) << r.text;
        for (int i = 0; i < 17; ++i)
            EXPECT_EQ(out[i], i < r.read ? float(i + 1) : -7.0f) << r.text << " element " << i;
    }
}

TEST(PartsMatrixText, ShortTextsLeaveTheIdentitysElements)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(KsPartsMgr::ReadOffsetText(""), identity);
    EXPECT_EQ(KsPartsMgr::ReadMatrixText(nullptr), identity);
    // Two numbers replace _11 and _12; the elements after them keep the identity's values.
    const D3DXMATRIX a = KsPartsMgr::ReadOffsetText("3;4");
    EXPECT_EQ(a._11, 3);
    EXPECT_EQ(a._12, 4);
    EXPECT_EQ(a._13, 0);
    EXPECT_EQ(a._22, 1);
    EXPECT_EQ(a._44, 1);
    // The thirteenth number, 7, lands in _41, where the translation row starts; the seventeenth,
    // 55, is ignored.
    const D3DXMATRIX b = KsPartsMgr::ReadMatrixText("2;0;0;0;0;2;0;0;0;0;2;0;7;8;9;1;55");
    EXPECT_EQ(b._11, 2);
    EXPECT_EQ(b._41, 7);
    EXPECT_EQ(b._43, 9);
    EXPECT_EQ(b._44, 1);
}
} // namespace
