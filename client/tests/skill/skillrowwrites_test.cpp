// The skill manager answers from a copy of the role's skill binary: every
// write of the row, from the manager or from outside it (the server's row
// message, another module's handle on the same row), is seen by the next
// question; a manager bound elsewhere or gone leaves nothing on the row.
#include <functional>

#include "skillfixture.h"

namespace
{
using skillfixture::binaryOf;
using skillfixture::le16;
using skillfixture::le32;
using skillfixture::record;

long code(long cls, long index, long level)
{
    return cls * 100000 + index * 100 + level;
}

// The server's row message for column 39 of a rolesvp row: the table by
// its names, the key (column 0, 4 bytes), one entry with its long length
// code.
std::string rowMessage(int32_t role, const std::string& binary)
{
    std::string buf = std::string(skilltables::kServerDb) + '\0' + "rolesvp" + '\0';
    buf += le32(0) + le32(4) + le32(uint32_t(role));
    buf += le16(1);
    buf += char(CSkillBuffMgr::kBinaryColumn);
    buf += char(0xFF) + le16(uint16_t(binary.size()));
    return buf + binary;
}

void serverWrites(int32_t role, const std::string& binary)
{
    const std::string buf = rowMessage(role, binary);
    TBDATA::GetDBSetInterface()->SetRowByDataBuf(buf.data(), int32_t(buf.size()), nullptr, 0);
}

void otherHandleWrites(int32_t role, const std::string& binary)
{
    TBDATA::CDBRow row(skilltables::kServerDb, "rolesvp", 0, &role, 0);
    ASSERT_TRUE(row.IsValid());
    ASSERT_TRUE(row.SetBinary(CSkillBuffMgr::kBinaryColumn, binary.data(), int32_t(binary.size())));
}

class SkillRowWrites : public skillfixture::SkillTree
{
protected:
    // A manager of the hero that is not its child, and says when it goes.
    class Counted : public skillfixture::RecordingSkills
    {
    public:
        Counted(Item* owner, int* gone) : m_owner(owner), m_gone(gone) {}
        ~Counted() override { ++*m_gone; }
        Item* getOwner() override { return m_owner; }

    private:
        Item* m_owner;
        int* m_gone;
    };
};
} // namespace

TEST_F(SkillRowWrites, WritesFromOutsideTheManagerAreSeenByTheNextQuestion)
{
    struct Writer
    {
        const char* name;
        std::function<void(int32_t, const std::string&)> write;
    } writers[] = {
        {"the server's row message", serverWrites},
        {"another handle on the row", otherHandleWrites},
    };
    for (const Writer& w : writers)
    {
        SCOPED_TRACE(w.name);
        bind(binaryOf(20, {record(7, 1, 6, 0, {3})}));
        ASSERT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 3);
        ASSERT_EQ(callInt("GetSpecializeNum", script::ARGS()), 1);

        // Same length, other levels: written in place in the row.
        const std::string same = binaryOf(20, {record(7, 1, 6, 0, {8, 2})});
        w.write(kRole, same);
        EXPECT_EQ(stored(), same);
        EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 8);
        EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 2, 0))), 2);

        // Longer: the row's bytes move.
        const std::string longer = binaryOf(30, {record(7, 1, 6, 0, {4}), record(9, 2, 5, 0, {0, 6})});
        w.write(kRole, longer);
        EXPECT_EQ(skills->Binary(), longer);
        EXPECT_EQ(callInt("GetSpecializeNum", script::ARGS()), 2);
        EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(9, 2, 0))), 6);
        EXPECT_EQ(callInt("GetRemainSp", script::ARGS(9L)), 5);

        // Shorter again, then the manager's own write on top of it.
        const std::string header = binaryOf(30, {});
        w.write(kRole, header);
        EXPECT_EQ(callInt("GetSpecializeNum", script::ARGS()), 0);
        EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 0);
        EXPECT_EQ(deliver("AddSBSucceed", le16(4) + std::string{char(7), char(1)}), 1);
        EXPECT_EQ(callInt("GetSpecializeNum", script::ARGS()), 1);
        EXPECT_EQ(callInt("GetRemainSp", script::ARGS(7L)), 4);
    }
}

TEST_F(SkillRowWrites, TheManagersOwnWritesAreSeenAtOnce)
{
    bind(binaryOf(20, {record(7, 1, 6, 0, {3})}));
    ASSERT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 3);
    // The server's whole binary, then one record replaced, then a level learned.
    const std::string whole = binaryOf(20, {record(7, 1, 6, 0, {5}), record(9, 2, 1, 0, {1})});
    EXPECT_EQ(deliver("SendSkill", whole), 1);
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 5);
    EXPECT_EQ(callInt("GetSpecializeNum", script::ARGS()), 2);
    EXPECT_EQ(deliver("SendSingleSP", le32(1) + record(9, 2, 1, 0, {7}).Bytes()), 1);
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(9, 1, 0))), 7);
    EXPECT_EQ(deliver("LevelUpSucceed", le32(uint32_t(code(7, 1, 1)))), 1);
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 6);
    EXPECT_EQ(skills->Binary(), stored());
}

TEST_F(SkillRowWrites, RebindingFollowsTheNewRowAndLeavesTheOldOne)
{
    bind(binaryOf(20, {record(7, 1, 6, 0, {3})}));
    ASSERT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 3);

    constexpr int32_t kOther = 32;
    ShareDt other;
    other.rolesvp.Open(skilltables::kServerDb, "rolesvp", 0, &kOther, 1);
    other.rolescp.Open(skilltables::kServerDb, "rolescp", 0, &kOther, 1);
    ASSERT_TRUE(other.rolesvp.IsValid());
    other.rolesvp.SetInt(2, 1);
    other.rolescp.SetInt(5, 7);
    const std::string theirs = binaryOf(20, {record(7, 1, 6, 0, {9})});
    ASSERT_TRUE(other.rolesvp.SetBinary(CSkillBuffMgr::kBinaryColumn, theirs.data(), int32_t(theirs.size())));
    script::CLALLFUNEXDATA extra;
    extra.data = &other;
    call("SETBODYID", script::ARGS(long(kOther)), &extra);
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 9);

    // The first role's row changes: nothing to this manager.
    serverWrites(kRole, binaryOf(20, {record(7, 1, 6, 0, {1})}));
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 9);
    // Its own row does.
    serverWrites(kOther, binaryOf(20, {record(7, 1, 6, 0, {4})}));
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 4);

    // Bound back without rows: unbound, and the rows' writes reach nobody.
    call("SETBODYID", script::ARGS(long(kOther)));
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 0);
    serverWrites(kOther, binaryOf(20, {record(7, 1, 6, 0, {2})}));
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 0);
}

TEST_F(SkillRowWrites, AManagerThatIsGoneLeavesNothingOnTheRow)
{
    bind(binaryOf(20, {record(7, 1, 6, 0, {3})}));
    int gone = 0;
    {
        script::VREFT<Counted> second = new Counted(hero.get(), &gone);
        second->SetBodyId(kRole, &rows);
        ASSERT_TRUE(second->IsBound());
        ASSERT_EQ(second->GetTotalLev(int32_t(code(7, 1, 0))), 3);
    }
    script::ScrivoObject::collectGarbage();
    ASSERT_EQ(gone, 1);
    // The row's listeners run on this write: the one of the manager that
    // is gone must not be among them (the sanitizer sees a dangling one).
    const std::string now = binaryOf(20, {record(7, 1, 6, 0, {6, 1})});
    serverWrites(kRole, now);
    otherHandleWrites(kRole, binaryOf(20, {record(7, 1, 6, 0, {7, 1})}));
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 7);
}

TEST_F(SkillRowWrites, ARowThatIsNotThereAtBindingIsReadWhenItComes)
{
    // The body's rows exist before the role's rolesvp row is loaded.
    constexpr int32_t kLate = 33;
    ShareDt late;
    late.rolescp.Open(skilltables::kServerDb, "rolescp", 0, &kLate, 1);
    late.rolescp.SetInt(5, 7);
    script::CLALLFUNEXDATA extra;
    extra.data = &late;
    call("SETBODYID", script::ARGS(long(kLate)), &extra);
    EXPECT_TRUE(skills->IsBound());
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 0);

    late.rolesvp.Open(skilltables::kServerDb, "rolesvp", 0, &kLate, 1);
    ASSERT_TRUE(late.rolesvp.IsValid());
    otherHandleWrites(kLate, binaryOf(20, {record(7, 1, 6, 0, {5})}));
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 5);
    otherHandleWrites(kLate, binaryOf(20, {record(7, 1, 6, 0, {2})}));
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 2);
}
