// The buff container: binding a row, adding and removing records with their
// events, the script methods and properties, and lists whose length is not
// a whole number of records.
#include <cstring>
#include <string>
#include <vector>

#include "bufffixture.h"

namespace
{
// A container of 8-byte records that notes every event with the number of
// records listed at that moment.
class EightByteBuffs : public BuffMgr
{
public:
    // One event as it arrived: kind is 1 for an added record and 2 for a removed one, and listed
    // is the length of the list during the call, which shows whether the event came before or
    // after the change.
    struct Seen
    {
        int kind;
        uint32_t id;
        int listed;
    };
    // The base class answers 5 and raises a message box, so a container with another record size
    // has to override this.
    int getBuffSz() override { return 8; }
    void SetEvent(const uint8_t* record, int kind) override
    {
        uint16_t count = 0;
        GetBuffList(count);
        seen.push_back({kind, RecordId(record), count});
    }
    std::vector<Seen> seen;
};

// Builds a record with the id in its first 4 bytes and the type in byte 4. The mark in byte 7 lets
// a comparison notice when the end of a record was lost or shifted.
std::string record8(uint32_t id, uint8_t type = 0)
{
    std::string r(8, '\0');
    std::memcpy(r.data(), &id, 4);
    r[4] = char(type);
    r[7] = char(0x5A);
    return r;
}

std::vector<uint32_t> ids(BuffMgr& m)
{
    std::vector<uint32_t> out;
    uint16_t count = 0;
    // The list may be null when it is empty; count is 0 then and the loop never touches the
    // pointer.
    const uint8_t* list = m.GetBuffList(count);
    for (int i = 0; i < count; ++i)
        out.push_back(BuffMgr::RecordId(list + size_t(i) * size_t(m.RecordSize())));
    return out;
}

class BuffContainer : public itemtest::TreeTest
{
protected:
    void SetUp() override
    {
        bufffixture::registerClasses();
        TreeTest::SetUp();
        buffs = new EightByteBuffs();
        buffs->setParent(windowA.get(), nullptr);
    }
    void TearDown() override
    {
        // The fixture's own reference goes first, so that it does not keep the container alive
        // while the tree is taken down.
        buffs = nullptr;
        // The scripts' references to the tree go before the tree is checked.
        windowA = nullptr;
        windowB = nullptr;
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // Calls a script method by its id and hands back the raw result, so that a test can ask for
    // isError.
    script::CFUNRESULT call(const char* name, const script::ARGS& args)
    {
        return buffs->script_callfunc(script::ScrivoObject::hascord(name, -1), args, nullptr);
    }
    // Names the list column first and then picks the row by key column 0. An ASSERT that fails in
    // here leaves only this helper, not the test that called it.
    void bind(int32_t role)
    {
        script::ARGS where("k_g_server.mdb");
        where.add("rolesvp");
        where.add("GBuff");
        ASSERT_FALSE(call("setusedb", where).isError());
        call("setUserId", script::ARGS(0L, long(role)));
    }
    // An empty string still passes a non-null pointer, which is why it meets a different refusal
    // than nullptr does.
    int add(const std::string& r) { return buffs->add(reinterpret_cast<const uint8_t*>(r.data())); }

    script::VREFT<EightByteBuffs> buffs;
};
} // namespace

TEST_F(BuffContainer, BindingARowEmptiesItsList)
{
    {
        // The row is held across the bind because rolesvp rows go with their last holder. Without
        // that, the two old records would be gone before the bind could empty them.
        const int32_t role = 11;
        TBDATA::CDBRow row("k_g_server.mdb", "rolesvp", 0, &role, 1);
        const std::string old = record8(1) + record8(2);
        ASSERT_TRUE(row.SetBinary(2, old.data(), int(old.size())));
        bind(11);
    }
    EXPECT_EQ(buffs->Column(), 2);
    EXPECT_EQ(buffs->RecordSize(), 8);
    EXPECT_TRUE(ids(*buffs).empty());
    ASSERT_EQ(add(record8(5)), 0);
    // Binding again, to the same key, empties it again (a script's call
    // without a procedure of the name).
    bufffixture::clearTraces();
    buffs->lml("setUserId(0, 11);");
    EXPECT_TRUE(ids(*buffs).empty());
    EXPECT_TRUE(bufffixture::tracesWith("rror").empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(BuffContainer, ScriptMethodsAndPropertiesCheckTheirArguments)
{
    bufffixture::clearTraces();
    EXPECT_TRUE(call("setusedb", script::ARGS("k_g_server.mdb")).isError());
    script::ARGS unknown("k_g_server.mdb");
    unknown.add("rolesvp");
    unknown.add("NoSuchField");
    EXPECT_TRUE(call("setusedb", unknown).isError());
    EXPECT_EQ(bufffixture::tracesWith("BuffMgr DB define err!!").size(), 2u);
    // A refused setusedb leaves nothing half bound: neither the column nor the database name is
    // taken over.
    EXPECT_EQ(buffs->Column(), 0);
    EXPECT_TRUE(buffs->Database().empty());
    EXPECT_TRUE(call("setUserId", script::ARGS(0L)).isError());
    // Nothing bound: the container refuses to add.
    EXPECT_EQ(add(record8(1)), -2);
    EXPECT_EQ(add(std::string()), -2);
    // The null check comes before the check for a bound row, so this gives -1 although nothing is
    // bound yet.
    EXPECT_EQ(buffs->add(nullptr), -1);
    EXPECT_TRUE(buffs->seen.empty());

    // The properties take the arguments as one text.
    buffs->lml("setusedb = \"k_g_server.mdb,rolesvp,GBuff\";\nsetUserId = \"0,12\";\n");
    EXPECT_EQ(buffs->Table(), "rolesvp");
    EXPECT_EQ(buffs->Column(), 2);
    ASSERT_NE(buffs->Row(), nullptr);
    EXPECT_EQ(buffs->Row()->GetInt(0), 12);
    EXPECT_EQ(add(record8(3)), 0);
    EXPECT_EQ(ids(*buffs), std::vector<uint32_t>{3});

    // A script's call binds as well, and the item's own procedure of the
    // name answers it.
    buffs->lml("var asked = 0;\nvoid setUserId(c, k) { asked = k; return 5; }\n");
    // Both happen on one call: the container binds key 16, and the script procedure gets the same
    // arguments and supplies the answer 5.
    VREF answer = buffs->lml("setUserId(0, 16);");
    EXPECT_EQ(buffs->Row()->GetInt(0), 16);
    EXPECT_EQ(buffs->lml("asked;")->to_long(), 16);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->to_long(), 5);
    EXPECT_TRUE(ids(*buffs).empty());
}

TEST_F(BuffContainer, AddAndRemoveFireTheirEventsWhileTheRecordIsListed)
{
    bind(13);
    ASSERT_EQ(add(record8(1)), 0);
    ASSERT_EQ(add(record8(2)), 0);
    // An id that is already listed is appended again, not replaced. Type 9 in byte 4 tells this
    // record from the first one.
    ASSERT_EQ(add(record8(1, 9)), 0);
    ASSERT_EQ(buffs->seen.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(buffs->seen[size_t(i)].kind, 1);
        EXPECT_EQ(buffs->seen[size_t(i)].listed, i + 1) << "the event sees the record already listed";
    }
    EXPECT_EQ(buffs->FindRecord(1)[4], 0) << "lookups take the first record of an id";

    buffs->seen.clear();
    EXPECT_EQ(buffs->del(7), -1);
    EXPECT_TRUE(buffs->seen.empty());
    EXPECT_EQ(buffs->del(1), 0);
    ASSERT_EQ(buffs->seen.size(), 1u);
    EXPECT_EQ(buffs->seen[0].kind, 2);
    EXPECT_EQ(buffs->seen[0].id, 1u);
    // Still 3, because the removal event fires before the record is taken out.
    EXPECT_EQ(buffs->seen[0].listed, 3);
    EXPECT_EQ(ids(*buffs), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(buffs->FindRecord(1)[4], 9) << "the second record of the id remains";

    EXPECT_EQ(buffs->del_noevent(1), 1);
    EXPECT_EQ(buffs->seen.size(), 1u);
    EXPECT_EQ(ids(*buffs), std::vector<uint32_t>{2});
    // The bytes behind a removed record moved forward unchanged.
    uint16_t length = 0;
    const uint8_t* list = buffs->GetBuffBuf(length);
    ASSERT_EQ(length, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list), 8), record8(2));
}

TEST_F(BuffContainer, TrailingBytesAreNoRecord)
{
    bind(14);
    // 8 + 8 + 3 = 19 bytes, which hold two whole records and a remainder of 3.
    const std::string odd = record8(1) + record8(2) + "xyz";
    ASSERT_TRUE(buffs->SetBuffBuf(odd.data(), int(odd.size())));
    uint16_t count = 0;
    ASSERT_NE(buffs->GetBuffList(count), nullptr);
    EXPECT_EQ(count, 2);
    // This is the id the bytes x, y, z and a zero would give in little-endian order, so it could
    // only be found if the remainder were read as a record.
    EXPECT_EQ(buffs->FindRecord(0x7a7978), nullptr);
    // A new record goes on the record boundary: the stray bytes are dropped.
    ASSERT_EQ(add(record8(3)), 0);
    EXPECT_EQ(ids(*buffs), (std::vector<uint32_t>{1, 2, 3}));
    uint16_t length = 0;
    buffs->GetBuffBuf(length);
    // Three records of 8 bytes; with the stray bytes kept it would be 27.
    EXPECT_EQ(length, 24);
    std::string text = "buffs:";
    bufffixture::clearTraces();
    EXPECT_EQ(buffs->DebugInfo_ShowAllBuff(text), 3);
    EXPECT_EQ(text, "buffs:[1][2][3]");
    EXPECT_EQ(bufffixture::tracesWith("BuffMgr::DebugInfo_ShowAllBuff buffs:[1][2][3]").size(), 1u);

    // Fewer bytes than one record: an empty list.
    ASSERT_TRUE(buffs->SetBuffBuf("abc", 3));
    EXPECT_EQ(buffs->GetBuffList(count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(BuffContainer, AListTooLongForTheColumnIsRefusedWhole)
{
    bind(15);
    std::string full;
    // 0xFFFF / 8 = 8191 records fill 65528 bytes. One more would need 65536, which is over the
    // column's 65535 and would wrap a 16-bit length to 0.
    for (uint32_t i = 0; i < 0xFFFF / 8; ++i)
        full += record8(i + 1);
    ASSERT_TRUE(buffs->SetBuffBuf(full.data(), int(full.size())));
    buffs->seen.clear();
    // The refusal comes before the event and before any write, so the old list stays complete.
    EXPECT_EQ(add(record8(99999)), -3);
    EXPECT_TRUE(buffs->seen.empty());
    uint16_t length = 0;
    buffs->GetBuffBuf(length);
    EXPECT_EQ(length, full.size());
}

TEST_F(BuffContainer, RetiredAndServerOnlyCallsTellSo)
{
    EXPECT_EQ(buffs->notOnClient(1, 2), 0);
    EXPECT_FALSE(call("CanUpdate", script::ARGS(1L)).isError());
    BuffMgr plain;
    EXPECT_EQ(plain.getBuffSz(), 5);
    // Returns -1 without a message box: the three boxes counted below belong to the three calls
    // before it.
    EXPECT_EQ(plain.getFixedCode(1, 2, 3, 4), -1);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[0].text.find("客户端不提供!"), std::string::npos);
    EXPECT_NE(boxes[1].text.find("CanUpdate 作废!"), std::string::npos);
    EXPECT_NE(boxes[2].text.find("getBuffSz 需要重载!"), std::string::npos);
}
