// Row buffers: length codes, the name dictionary, the writer's bytes, the
// three readers of the database set with their damaged inputs, the
// statistics binding and the write-back of a row into its Access file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db_driver_fixture.h"
#include "db_test_hooks.h"
#include "dbnamedic.h"
#include "dbrow.h"
#include "dbrowbuf.h"
#include "dbset.h"
#include "dbset_fakes.h"
#include "filedatainterface.h"
#include "imeterhub.h"
#include "ixcallback.h"
#include "tablecache_main.h"
#include "windebug.h"
#include "xmem.h"
#include "xsharedatamap.h"
#include "xvar.h"

using namespace dbtest;

namespace
{
// A database file name no other test uses.
std::string uniqueMdb(const char* stem)
{
    static int counter = 0;
    return std::string(stem) + std::to_string(++counter) + ".mdb";
}

std::string bytesOf(xmem& out)
{
    return std::string(out.getBuf(), out.size());
}

std::string hex(const std::string& bytes)
{
    std::string text;
    char two[4];
    for (unsigned char c : bytes)
    {
        std::snprintf(two, sizeof two, "%02X ", c);
        text += two;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

std::string le32(uint32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// A definition image of any number of fields.
xref<DbMemMgr> imageOfFields(const std::vector<FieldSpec>& fields)
{
    DatasetDataDef def;
    DatasetDataDefOper::SetFieldCount(uint32_t(fields.size()), def);
    uint16_t n = 0;
    for (const FieldSpec& f : fields)
        EXPECT_TRUE(DatasetDataDefOper::SetFieldDef(def, n++, f.type, f.width, f.isInline, f.name));
    xmem out(__FILE__, __LINE__, "imageOfFields", 64, 64);
    EXPECT_TRUE(DatasetDataDefOper::WriteImage(out, def));
    return RowsBuilder::bufferOf(bytesOf(out));
}

// id int key, then seven int fields a..g with f a text.
enum WideField
{
    wId,
    wA,
    wB,
    wC,
    wD,
    wE,
    wF,
    wG
};
xref<DbMemMgr> wideImage()
{
    return imageOf({{"id", DBTYPE_INTEGER, 4, true},
                    {"a", DBTYPE_INTEGER, 4, true},
                    {"b", DBTYPE_INTEGER, 4, true},
                    {"c", DBTYPE_INTEGER, 4, true},
                    {"d", DBTYPE_INTEGER, 4, true},
                    {"e", DBTYPE_INTEGER, 4, true},
                    {"f", DBTYPE_VARCHAR, 32, false},
                    {"g", DBTYPE_INTEGER, 4, true}});
}

// A table defined in the set and created there.
struct Table
{
    std::string db;
    std::string name;
    uint32_t no = 0;
    DbTableDriver* driver = nullptr;

    Table(DbMemMgr* image, std::string dbName, std::string tableName = "t",
          uint8_t useType = DBUSETYPE_NORMAL, DbMemMgr* rows = nullptr, DbMemMgr* var = nullptr,
          uint16_t key = 0)
        : db(std::move(dbName)), name(std::move(tableName))
    {
        testSet().SetRowKey(db.c_str(), name.c_str(), key, useType);
        EXPECT_TRUE(testSet().CreateTable(db.c_str(), name.c_str(), image, rows, var));
        no = DbSet::GetTableNo(db.c_str(), name.c_str());
        driver = DbTableDriverList()[no];
    }
    explicit Table(DbMemMgr* image) : Table(image, uniqueMdb("rowbuf")) {}

    xref<DbRow> open(int32_t id, bool create = true) const
    {
        xref<DbRow> row(new DbRow);
        row->Open(db.c_str(), name.c_str(), 0, &id, create);
        return row;
    }
    bool has(int32_t id) const { return driver->GetDataFromMap(0, &id, false) != nullptr; }
};

// A live view that logs the changes it is told of and holds every row it
// was told of as a whole: rows of a heap table live while somebody holds
// them, so the rows a buffer made stay to be looked at.
class RecordingView : public DbAttachedTable
{
public:
    explicit RecordingView(DbTableDriver* driver) : m_driver(driver) { driver->AddDbTable(this); }
    ~RecordingView() { m_driver->DelDbTable(this); }
    bool IsLive() override { return true; }
    void OnRowChanged(CDBRowInterface* row, int kind) override
    {
        kinds.push_back(kind);
        if (kind == -1)
            held.push_back(row);
    }
    int count(int kind) const { return int(std::count(kinds.begin(), kinds.end(), kind)); }
    std::vector<int> kinds;
    std::vector<xref<CDBRowInterface>> held;

private:
    DbTableDriver* m_driver;
};

// A row listener that logs the field index of every run.
class FieldListener : public ListenerBase
{
public:
    FieldListener() { AddRef(); }
    void setId(int16_t) override {}
    int16_t getId() override { return 0; }
    void run() override { fields.push_back(int(m_value.getInt64())); }
    void setObject(int, ixobject*) override {}
    ixobject* getObject(int) override { return nullptr; }
    std::vector<int> fields;
};

// The row as a buffer: the whole row, or the listed fields, under the names
// given (null: its own).
std::string bufferOf(CDBRowInterface* row, const char* db = nullptr, const char* table = nullptr,
                     std::vector<uint8_t> fields = {}, bool useList = false)
{
    static const uint8_t noField = 0;
    const uint8_t* list = useList ? (fields.empty() ? &noField : fields.data()) : nullptr;
    xmem out(__FILE__, __LINE__, "bufferOf", 64, 64);
    row->GetDataBuf(&out, list, int(fields.size()), db, table);
    return bytesOf(out);
}

void apply(const std::string& buffer)
{
    testSet().SetRowByDataBuf(buffer.data(), int32_t(buffer.size()), nullptr, 0);
}

// The dictionary of a test, emptied again at its end.
class Dictionary
{
public:
    explicit Dictionary(const std::string& text)
    {
        DbNameDic::Instance().LoadText("test.dic", text.data(), text.size());
    }
    ~Dictionary() { DbNameDic::Instance().Clear(); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
};

class RowBufTest : public testing::Test
{
protected:
    void SetUp() override
    {
        publishFakeBackEnds();
        DbRecordMainThread();
        DbNameDic::Instance().Clear();
    }
};
} // namespace

TEST(RowBufLength, CodesBothWays)
{
    const struct
    {
        uint16_t length;
        std::string code;
    } cases[] = {{0, "00"},      {7, "07"},         {253, "FD"},       {254, "FE 00"},     {300, "FE 2E"},
                 {500, "FE F6"}, {501, "FF F5 01"}, {600, "FF 58 02"}, {65535, "FF FF FF"}};
    for (const auto& c : cases)
    {
        uint8_t out[3];
        size_t n = DbRowBufPutLength(out, c.length);
        EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(out), n)), c.code) << c.length;
        uint16_t back = 0;
        EXPECT_EQ(DbRowBufGetLength(out, n, back), n) << c.length;
        EXPECT_EQ(back, c.length);
        // One byte short of the code is no code.
        EXPECT_EQ(DbRowBufGetLength(out, n - 1, back), 0u) << c.length;
    }
    const uint8_t wide[] = {0xFE, 0xFF};
    uint16_t length = 0;
    EXPECT_EQ(DbRowBufGetLength(wide, 2, length), 2u);
    EXPECT_EQ(length, 509);
}

TEST_F(RowBufTest, DictionaryPairsCodesAndNames)
{
    DbNameDic dic;
    DebugCapture debug;
    ASSERT_TRUE(dic.LoadText("a.dic", "1,npcdef.mdb\r\n2,npcdeftb", 24));
    EXPECT_EQ(dic.Count(), 2u);
    EXPECT_EQ(dic.GetMaxNumber(), 2u);
    EXPECT_EQ(dic.GetCode("npcdef.mdb", "npcdeftb"), 65538);
    EXPECT_EQ(dic.GetCode("npcdeftb", "npcdef.mdb"), 2 * 65536 + 1); // one number space
    EXPECT_EQ(dic.GetCode("npcdef.mdb", "other"), -1);
    EXPECT_STREQ(dic.GetName(2), "npcdeftb");
    EXPECT_STREQ(dic.GetName(3), "");
    EXPECT_STREQ(dic.GetName(5000), "");
    EXPECT_TRUE(debug.text().empty()) << debug.text();

    // A final line break adds an empty item: the pairing assertion trips and
    // the complete pairs are taken.
    std::string trailing = "1,npcdef.mdb\r\n2,npcdeftb\r\n";
    EXPECT_TRUE(dic.LoadText("a.dic", trailing.data(), trailing.size()));
    EXPECT_NE(debug.text().find("out.size()%2==0"), std::string::npos) << debug.text();
    EXPECT_EQ(dic.Count(), 2u);
    EXPECT_EQ(dic.GetCode("npcdef.mdb", "npcdeftb"), 65538);

    // Blanks stay in names; LF alone separates too.
    std::string blank = "3,my db.mdb\n4,tb";
    EXPECT_TRUE(dic.LoadText("a.dic", blank.data(), blank.size()));
    EXPECT_EQ(dic.GetCode("my db.mdb", "tb"), 3 * 65536 + 4);
    EXPECT_EQ(dic.GetCode("mydb.mdb", "tb"), -1);

    // A lead byte takes the comma after it: one name of three bytes.
    std::string lead = "5,\x81,x,6,y";
    debug.text();
    EXPECT_TRUE(dic.LoadText("a.dic", lead.data(), lead.size()));
    EXPECT_STREQ(dic.GetName(5), "\x81,x");
    EXPECT_STREQ(dic.GetName(6), "y");
    EXPECT_EQ(dic.Count(), 2u);

    // Numbers of 1024 and more are refused; the rest load.
    ProbeCapture probe;
    std::string big = "1024,far,7,near";
    EXPECT_TRUE(dic.LoadText("a.dic", big.data(), big.size()));
    EXPECT_EQ(dic.Count(), 1u);
    EXPECT_EQ(dic.GetMaxNumber(), 7u);
    EXPECT_EQ(dic.GetCode("far", "near"), -1);
    EXPECT_NE(probe.text().find("far"), std::string::npos) << probe.text();
}

TEST_F(RowBufTest, DictionaryFileThroughTheFileLibrary)
{
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("rowbuf_dic_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::string path = (folder / "dbname.dic").string();
    {
        std::ofstream file(path, std::ios::binary);
        file << "1,npcdef.mdb\r\n2,npcdeftb";
    }
    DbNameDic dic;
    ProbeCapture probe;
    ASSERT_TRUE(dic.Load(path.c_str()));
    EXPECT_EQ(dic.GetCode("npcdef.mdb", "npcdeftb"), 65538);
    EXPECT_NE(probe.text().find(path + " 条数:2 最大编号:2"), std::string::npos) << probe.text();

    std::string missing = (folder / "none.dic").string();
    EXPECT_FALSE(dic.Load(missing.c_str()));
    EXPECT_NE(probe.text().find("初始化网络buf压缩字典不存在:" + missing), std::string::npos) << probe.text();
    EXPECT_EQ(dic.GetCode("npcdef.mdb", "npcdeftb"), -1);
    EXPECT_STREQ(dic.GetName(1), "");
    EXPECT_EQ(dic.GetMaxNumber(), 0u);
    std::filesystem::remove_all(folder);
}

TEST_F(RowBufTest, TheWorkedExampleByteForByte)
{
    Table t(imageOf({{"id", DBTYPE_INTEGER, 4, true}, {"x", DBTYPE_VARCHAR, 8, false}}), "A.mdb", "T");
    xref<DbRow> row = t.open(5);
    ASSERT_TRUE(row->SetString(1, "x"));
    EXPECT_EQ(hex(bufferOf(row)), "41 2E 6D 64 62 00 54 00 00 00 00 00 04 00 00 00 05 00 00 00 02 00 "
                                  "00 04 05 00 00 00 01 02 78 00");

    // Appended, never cleared.
    xmem out(__FILE__, __LINE__, "example", 64, 64);
    out.append("ab", 2);
    row->GetDataBuf(&out, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(bytesOf(out).substr(0, 3), "ab" + std::string(1, 'A'));

    // With a dictionary that knows both names: 01 and the 32-bit code.
    Dictionary dic("1,A.mdb,2,T");
    EXPECT_EQ(hex(bufferOf(row)), "01 02 00 01 00 00 00 00 00 04 00 00 00 05 00 00 00 02 00 "
                                  "00 04 05 00 00 00 01 02 78 00");
}

TEST_F(RowBufTest, RoundTripsBetweenTwoTablesOfOneSchema)
{
    Table sender(itemsImage());
    Table receiver(itemsImage());
    RecordingView view(receiver.driver);

    xref<DbRow> row = sender.open(7);
    ASSERT_TRUE(row->SetByte(kKind, 3));
    ASSERT_TRUE(row->SetString(kName, "\xB1\xA6\xBD\xA3"));
    ASSERT_TRUE(row->SetInt(kPrice, 250));
    ASSERT_TRUE(row->SetBOOL(kFlag, true));
    std::string buffer = bufferOf(row, receiver.db.c_str(), receiver.name.c_str());

    // A missing row is made with every field.
    ASSERT_FALSE(receiver.has(7));
    apply(buffer);
    xref<DbRow> got = receiver.open(7, false);
    ASSERT_TRUE(got->IsValid());
    EXPECT_EQ(got->GetByte(kKind), 3);
    EXPECT_STREQ(got->GetString(kName), "\xB1\xA6\xBD\xA3");
    EXPECT_EQ(got->GetInt(kPrice), 250);
    EXPECT_TRUE(got->GetBOOL(kFlag));
    EXPECT_EQ(view.count(1), 4); // the key is equal already
    EXPECT_EQ(view.count(-1), 1);

    // The same buffer again: no field written, no listener run, the
    // whole-row notice again.
    FieldListener listener;
    got->AddEvent(&listener, __FILE__, __LINE__);
    view.kinds.clear();
    apply(buffer);
    EXPECT_EQ(view.kinds, std::vector<int>{-1});
    EXPECT_TRUE(listener.fields.empty());

    // One field changed on the sender: one write, its listener run.
    ASSERT_TRUE(row->SetInt(kPrice, 251));
    view.kinds.clear();
    apply(bufferOf(row, receiver.db.c_str(), receiver.name.c_str()));
    EXPECT_EQ(listener.fields, std::vector<int>{kPrice});
    EXPECT_EQ(view.kinds, (std::vector<int>{1, -1}));
    EXPECT_EQ(got->GetInt(kPrice), 251);
    got->DelEvent(&listener);

    // A field empty on the sender (a text never set) is not carried: the
    // receiver keeps its value. Inline fields always have their width.
    Table bare(itemsImage());
    xref<DbRow> lone = bare.open(7);
    ASSERT_TRUE(lone->SetInt(kPrice, 99));
    std::string partial = bufferOf(lone, receiver.db.c_str(), receiver.name.c_str());
    view.kinds.clear();
    apply(partial);
    EXPECT_STREQ(got->GetString(kName), "\xB1\xA6\xBD\xA3");
    EXPECT_EQ(got->GetInt(kPrice), 99);
    EXPECT_EQ(got->GetByte(kKind), 0);
}

// The received value is compared with the stored one before it is written:
// a value of any length that differs in one byte, first, inside or last, is
// written and told; the same value is not.
TEST_F(RowBufTest, AValueDifferingInAnyOneByteIsWrittenWhateverItsLength)
{
    Table sender(itemsImage());
    Table receiver(itemsImage());
    xref<DbRow> from = sender.open(5);
    xref<DbRow> to = receiver.open(5);
    FieldListener listener;
    to->AddEvent(&listener, __FILE__, __LINE__);
    for (size_t length = 1; length <= 31; ++length)
        for (size_t at : {size_t(0), length / 2, length - 1})
        {
            const std::string stored(length, 'a');
            std::string sent = stored;
            sent[at] = 'b';
            ASSERT_TRUE(to->SetString(kName, stored.c_str()));
            ASSERT_TRUE(from->SetString(kName, sent.c_str()));
            listener.fields.clear();
            apply(bufferOf(from, receiver.db.c_str(), receiver.name.c_str()));
            EXPECT_EQ(listener.fields, std::vector<int>{kName}) << "length " << length << " at " << at;
            EXPECT_EQ(std::string(to->GetString(kName)), sent) << "length " << length << " at " << at;

            listener.fields.clear();
            apply(bufferOf(from, receiver.db.c_str(), receiver.name.c_str()));
            EXPECT_TRUE(listener.fields.empty()) << "length " << length << " at " << at;
        }
    to->DelEvent(&listener);
}

TEST_F(RowBufTest, AKeyOnlyRowGivesOneEntryAndChangesNothing)
{
    Table sender(imageOf({{"name", DBTYPE_VARCHAR, 16, false}, {"note", DBTYPE_VARCHAR, 16, false}}));
    Table receiver(imageOf({{"name", DBTYPE_VARCHAR, 16, false}, {"note", DBTYPE_VARCHAR, 16, false}}));
    xref<DbRow> row(new DbRow);
    row->Open(sender.db.c_str(), "t", 0, "k1", 1);
    ASSERT_TRUE(row->IsValid());
    std::string buffer = bufferOf(row, receiver.db.c_str(), "t");
    size_t names = receiver.db.size() + 3;
    // key field 0, K = 3, "k1\0", one entry: the key again.
    EXPECT_EQ(hex(buffer.substr(names)), "00 00 00 00 03 00 00 00 6B 31 00 01 00 00 03 6B 31 00");

    xref<DbRow> there(new DbRow);
    there->Open(receiver.db.c_str(), "t", 0, "k1", 1);
    ASSERT_TRUE(there->SetString(1, "kept"));
    RecordingView view(receiver.driver);
    DebugCapture debug;
    apply(buffer);
    EXPECT_EQ(view.kinds, std::vector<int>{-1});
    EXPECT_STREQ(there->GetString(1), "kept");
    EXPECT_TRUE(debug.text().empty()) << debug.text();
}

TEST_F(RowBufTest, WriterNamesAndFieldLists)
{
    Table t(itemsImage());
    xref<DbRow> row = t.open(9);
    ASSERT_TRUE(row->SetInt(kPrice, 5));
    // A null database name: the row's own names, even with a table name.
    std::string own = bufferOf(row, nullptr, "elsewhere");
    EXPECT_EQ(own.substr(0, t.db.size() + 3), t.db + '\0' + "t" + '\0');

    // A field list holding the key writes it once more.
    std::string listed = bufferOf(row, nullptr, nullptr, {kId, kPrice, kId}, true);
    size_t at = t.db.size() + 3 + 4 + 4 + 4;
    EXPECT_EQ(hex(listed.substr(at)), "03 00 00 04 09 00 00 00 03 04 05 00 00 00 00 04 09 00 00 00");

    // An unbound handle writes nothing.
    xref<DbRow> none(new DbRow);
    EXPECT_EQ(bufferOf(none), "");
}

TEST_F(RowBufTest, TheWriterRefusesFieldIndexesTheFormatCannotCarry)
{
    std::vector<FieldSpec> fields;
    std::vector<std::string> names;
    for (int i = 0; i < 258; ++i)
        names.push_back("f" + std::to_string(i));
    for (int i = 0; i < 258; ++i)
        fields.push_back({names[size_t(i)].c_str(), DBTYPE_VARCHAR, 8, false});
    Table t(imageOfFields(fields));
    xref<DbRow> row(new DbRow);
    row->Open(t.db.c_str(), "t", 0, "k", 1);
    ASSERT_TRUE(row->IsValid());
    ASSERT_TRUE(row->SetString(255, "ok"));
    EXPECT_NE(bufferOf(row), ""); // field 255 is the last the format carries

    ASSERT_TRUE(row->SetString(257, "far"));
    ProbeCapture probe;
    xmem out(__FILE__, __LINE__, "refused", 64, 64);
    out.append("x", 1);
    row->GetDataBuf(&out, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(bytesOf(out), "x");
    EXPECT_NE(probe.text().find("DbRow::GetDataBuf"), std::string::npos) << probe.text();
}

TEST_F(RowBufTest, FieldMapsAndBlocks)
{
    Table sender(wideImage());
    Table receiver(wideImage());
    RecordingView holder(receiver.driver);
    xref<DbRow> row = sender.open(1);
    ASSERT_TRUE(row->SetInt(wA, 11));
    ASSERT_TRUE(row->SetInt(wB, 22));

    // n = 0: every entry to its own field.
    std::string whole = bufferOf(row, receiver.db.c_str(), "t");
    std::string ex0 = std::string(1, '\0') + whole;
    testSet().SetRowByDataBufEx(ex0.data(), int32_t(ex0.size()));
    xref<DbRow> got = receiver.open(1, false);
    ASSERT_TRUE(got->IsValid());
    EXPECT_EQ(got->GetInt(wA), 11);
    EXPECT_EQ(got->GetInt(wB), 22);

    // n = 2, map [5, 7]: the entries' own indexes are ignored.
    std::string two = bufferOf(row, receiver.db.c_str(), "t", {wA, wB}, true);
    std::string ex2 = std::string("\x02\x05\x07", 3) + two;
    testSet().SetRowByDataBufEx(ex2.data(), int32_t(ex2.size()));
    EXPECT_EQ(got->GetInt(wE), 11);
    EXPECT_EQ(got->GetInt(wG), 22);

    // A map of the wrong count: both assertions, the mapped entries applied.
    DebugCapture debug;
    ASSERT_TRUE(row->SetInt(wA, 31));
    ASSERT_TRUE(row->SetInt(wB, 32));
    two = bufferOf(row, receiver.db.c_str(), "t", {wA, wB}, true);
    const uint8_t map[] = {wC};
    testSet().SetRowByDataBuf(two.data(), int32_t(two.size()), map, 1);
    EXPECT_NE(debug.text().find("nFieldCount==Count"), std::string::npos) << debug.text();
    EXPECT_NE(debug.text().find("i<Count"), std::string::npos) << debug.text();
    EXPECT_EQ(got->GetInt(wC), 31);
    EXPECT_EQ(got->GetInt(wB), 22);

    // Blocks: count 0 applies nothing; sizes 20 and 30 at offsets 0 and 20.
    Table block(wideImage());
    RecordingView blockHolder(block.driver);
    std::string zero = le32(0);
    testSet().SetRowsByDataBuf(zero.data(), int32_t(zero.size()));
    EXPECT_TRUE(blockHolder.kinds.empty());
    std::vector<std::string> buffers;
    for (int32_t id : {40, 41})
    {
        xref<DbRow> r = sender.open(id);
        ASSERT_TRUE(r->SetInt(wD, id * 2));
        buffers.push_back(bufferOf(r, block.db.c_str(), "t", {wD}, true));
    }
    std::string data = buffers[0] + buffers[1];
    std::string blockBytes =
        le32(2) + le32(uint32_t(buffers[0].size())) + le32(uint32_t(buffers[1].size())) + data;
    testSet().SetRowsByDataBuf(blockBytes.data(), int32_t(blockBytes.size()));
    EXPECT_EQ(block.open(40, false)->GetInt(wD), 80);
    EXPECT_EQ(block.open(41, false)->GetInt(wD), 82);
}

TEST_F(RowBufTest, BlockOffsetsFollowTheSizes)
{
    // Sizes 20 and 30 exactly: two buffers padded with trailing bytes.
    Dictionary dic("1,B.mdb,2,b");
    Table sender(wideImage());
    Table block(imageOf({{"id", DBTYPE_INTEGER, 4, true}, {"a", DBTYPE_INTEGER, 4, true}}), "B.mdb", "b");
    RecordingView blockHolder(block.driver);
    xref<DbRow> r1 = sender.open(2);
    std::string b1 = bufferOf(r1, "B.mdb", "b", {}, true); // no entries: 19 bytes
    xref<DbRow> r2 = sender.open(3);
    ASSERT_TRUE(r2->SetInt(wA, 7));
    std::string b2 = bufferOf(r2, "B.mdb", "b", {wA}, true);
    ASSERT_LE(b1.size(), 20u);
    ASSERT_LE(b2.size(), 30u);
    b1.resize(20, '\x55');
    b2.resize(30, '\x55');
    std::string bytes = le32(2) + le32(20) + le32(30) + b1 + b2;
    testSet().SetRowsByDataBuf(bytes.data(), int32_t(bytes.size()));
    EXPECT_TRUE(block.has(2));
    EXPECT_EQ(block.open(3, false)->GetInt(1), 7);

    // A second size past the block: the first buffer only.
    Table cut(imageOf({{"id", DBTYPE_INTEGER, 4, true}, {"a", DBTYPE_INTEGER, 4, true}}), "C.mdb", "b");
    RecordingView cutHolder(cut.driver);
    b1 = bufferOf(r1, "C.mdb", "b", {wA}, true);
    b2 = bufferOf(r2, "C.mdb", "b", {wA}, true);
    bytes = le32(2) + le32(uint32_t(b1.size())) + le32(uint32_t(b2.size() + 1)) + b1 + b2;
    ProbeCapture probe;
    testSet().SetRowsByDataBuf(bytes.data(), int32_t(bytes.size()));
    EXPECT_TRUE(cut.has(2));
    EXPECT_FALSE(cut.has(3));
    EXPECT_NE(probe.text().find("SetRowsByDataBuf"), std::string::npos) << probe.text();
    // A count whose sizes run past the block applies nothing.
    Table none(imageOf({{"id", DBTYPE_INTEGER, 4, true}, {"a", DBTYPE_INTEGER, 4, true}}), "D.mdb", "b");
    RecordingView noneHolder(none.driver);
    b1 = bufferOf(r1, "D.mdb", "b", {wA}, true);
    bytes = le32(1000) + le32(uint32_t(b1.size())) + b1;
    testSet().SetRowsByDataBuf(bytes.data(), int32_t(bytes.size()));
    EXPECT_FALSE(none.has(2));
}

TEST_F(RowBufTest, ALongBlockIsAppliedInOrderUpToASizePastItsEnd)
{
    // Forty buffers of two tables, the rows of the first made by the block
    // (key field 0) and each buffer ahead of the one applied read only where
    // the block holds it; the 31st size runs past the end.
    Table sender(wideImage());
    Table first(wideImage(), "L.mdb", "a");
    Table second(wideImage(), "L.mdb", "b");
    RecordingView firstHolder(first.driver), secondHolder(second.driver);
    std::vector<std::string> buffers;
    for (int32_t id = 1; id <= 40; ++id)
    {
        xref<DbRow> r = sender.open(id);
        ASSERT_TRUE(r->SetInt(wD, id * 3));
        buffers.push_back(bufferOf(r, "L.mdb", id % 7 == 0 ? "b" : "a", {wD}, true));
    }
    std::string sizes = le32(40), data;
    for (size_t i = 0; i < buffers.size(); ++i)
    {
        sizes += le32(uint32_t(buffers[i].size() + (i == 30 ? 1000 : 0)));
        data += buffers[i];
    }
    const std::string bytes = sizes + data;
    testSet().SetRowsByDataBuf(bytes.data(), int32_t(bytes.size()));
    for (int32_t id = 1; id <= 40; ++id)
    {
        Table& t = id % 7 == 0 ? second : first;
        if (id <= 30)
        {
            ASSERT_TRUE(t.has(id)) << id;
            EXPECT_EQ(t.open(id, false)->GetInt(wD), id * 3) << id;
        }
        else
            EXPECT_FALSE(t.has(id)) << id;
    }
}

TEST_F(RowBufTest, NameNumbersPastTheDictionaryAndKeyChanges)
{
    Dictionary dic("1,N.mdb,2,n");
    Table t(wideImage(), "N.mdb", "n");
    RecordingView holder(t.driver);
    xref<DbRow> row = t.open(4);
    ASSERT_TRUE(row->SetInt(wA, 1));
    std::string buffer = bufferOf(row);
    ASSERT_EQ(uint8_t(buffer[0]), 1);

    // Table number 3 is past the highest number 2: the box, nothing applied.
    std::string far = buffer;
    far[1] = 3;
    far[13] = 9; // another key: a row that must not be made
    {
        BoxCapture boxes;
        apply(far);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "system message");
        EXPECT_EQ(boxes.boxes[0].text, "数据压缩字典编号错误,字典:2 数据:3\r\n");
        EXPECT_EQ(boxes.boxes[0].type, UINT(MB_OK));
    }
    EXPECT_FALSE(t.has(9));

    // Number 0 is inside the dictionary but names nothing: dropped quietly.
    std::string empty = buffer;
    empty[1] = 0;
    empty[13] = 9;
    {
        BoxCapture boxes;
        apply(empty);
        EXPECT_TRUE(boxes.boxes.empty());
    }
    EXPECT_FALSE(t.has(9));

    // An entry for the key with other bytes: reported, not applied, the
    // next entry still is.
    xref<DbRow> other = t.open(5);
    ASSERT_TRUE(other->SetInt(wA, 55));
    std::string changing = bufferOf(other, nullptr, nullptr, {wId, wA}, true);
    // Keep the row key (4) but let the entries carry key 5 and a = 55.
    changing[13] = 4;
    DebugCapture debug;
    apply(changing);
    EXPECT_NE(debug.text().find("index!=KeIndex"), std::string::npos) << debug.text();
    EXPECT_EQ(row->GetInt(wId), 4);
    EXPECT_EQ(row->GetInt(wA), 55);
}

TEST_F(RowBufTest, DamagedBuffersAreDroppedOrSkipped)
{
    Table sender(wideImage());
    Table receiver(wideImage());
    RecordingView holder(receiver.driver);
    xref<DbRow> row = sender.open(6);
    ASSERT_TRUE(row->SetInt(wA, 1));
    ASSERT_TRUE(row->SetString(wF, std::string(20, 'f').c_str()));
    std::string good = bufferOf(row, receiver.db.c_str(), "t", {wA, wF}, true);
    size_t keyAt = receiver.db.size() + 3; // key field index
    size_t countAt = keyAt + 12;

    // Cut at every length: nothing applied, no row made.
    for (size_t n = 0; n < good.size(); ++n)
    {
        std::vector<char> exact(good.begin(), good.begin() + std::ptrdiff_t(n)); // no bytes past n
        testSet().SetRowByDataBuf(exact.data(), int32_t(n), nullptr, 0);
        ASSERT_FALSE(receiver.has(6)) << n;
    }

    auto patched = [&](size_t at, std::string bytes)
    {
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    const struct
    {
        const char* what;
        std::string buffer;
    } dropped[] = {
        {"N one too many", patched(countAt, std::string("\x03\x00", 2))},
        {"K past the end", patched(keyAt + 4, le32(uint32_t(good.size())))},
        {"K of 65536", patched(keyAt + 4, le32(65536))},
        {"key narrower than its field", patched(keyAt + 4, le32(2))},
        {"key field past the fields", patched(keyAt, le32(40))},
        {"length code past the end", good.substr(0, good.size() - 22) + "\xFF\x10"},
        {"FE code over the end", good.substr(0, good.size() - 22) + "\xFE"},
    };
    ProbeCapture probe;
    for (const auto& c : dropped)
    {
        std::vector<char> exact(c.buffer.begin(), c.buffer.end());
        ixprobe::getInstance()->clearPrintText();
        testSet().SetRowByDataBuf(exact.data(), int32_t(exact.size()), nullptr, 0);
        EXPECT_FALSE(receiver.has(6)) << c.what;
        EXPECT_NE(probe.text().find("DbSet::SetRowByDataBuf"), std::string::npos) << c.what;
    }

    // Entries that are skipped, with a report, while the others apply: a
    // wrong-width inline entry, a field past the fields.
    ixprobe::getInstance()->clearPrintText();
    std::string skipping = good.substr(0, countAt) + std::string("\x03\x00", 2) +
                           std::string("\x01\x02\x09\x00", 4) + std::string("\x28\x01\x07", 3) +
                           std::string("\x02\x04\x08\x00\x00\x00", 6);
    std::vector<char> exact(skipping.begin(), skipping.end());
    testSet().SetRowByDataBuf(exact.data(), int32_t(exact.size()), nullptr, 0);
    xref<DbRow> got = receiver.open(6, false);
    ASSERT_TRUE(got->IsValid());
    EXPECT_EQ(got->GetInt(wA), 0);
    EXPECT_EQ(got->GetInt(wB), 8);
    std::string text = probe.text();
    EXPECT_NE(text.find("field=1 len=2"), std::string::npos) << text;
    EXPECT_NE(text.find("field=40 len=1"), std::string::npos) << text;

    // The good buffer applies.
    exact.assign(good.begin(), good.end());
    testSet().SetRowByDataBuf(exact.data(), int32_t(exact.size()), nullptr, 0);
    EXPECT_EQ(got->GetInt(wA), 1);
    EXPECT_EQ(got->GetString(wF), std::string(20, 'f'));
}

TEST_F(RowBufTest, UndefinedTablesAndPackedTables)
{
    Table sender(itemsImage());
    xref<DbRow> row = sender.open(3);
    ASSERT_TRUE(row->SetString(kName, "n"));
    ASSERT_TRUE(row->SetInt(kPrice, 4));
    {
        BoxCapture boxes;
        ProbeCapture probe;
        apply(bufferOf(row, "nowhere.mdb", "t"));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find("没有定义的数据表[nowhere.mdb t]"), std::string::npos);
        EXPECT_NE(probe.text().find("数据表不可用"), std::string::npos) << probe.text();
    }

    // A packed table (use type 1) keeps its texts in its loaded block: a
    // text entry is skipped with a report, the inline one applies.
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder rows(image);
    rows.row().set(kId, 3).text(kName, "old");
    Table packed(image, uniqueMdb("packed"), "t", DBUSETYPE_BUF, rows.rows(), rows.var());
    ProbeCapture probe;
    apply(bufferOf(row, packed.db.c_str(), "t"));
    xref<DbRow> got = packed.open(3, false);
    ASSERT_TRUE(got->IsValid());
    EXPECT_STREQ(got->GetString(kName), "old");
    EXPECT_EQ(got->GetInt(kPrice), 4);
    EXPECT_NE(probe.text().find("field=2"), std::string::npos) << probe.text();
    // No row of another key is made in a table that cannot make rows.
    xref<DbRow> fresh = sender.open(8);
    apply(bufferOf(fresh, packed.db.c_str(), "t"));
    EXPECT_FALSE(packed.has(8));
}

namespace
{
class CountingHub : public xobjectT<iMeterHub>
{
public:
    bool open(const char* file, int size) override
    {
        opened = std::string(file) + " " + std::to_string(size);
        return true;
    }
    void record(uint32_t key, uint32_t amount) override { records.push_back({key, amount}); }
    void reserved() override {}
    std::string opened;
    std::vector<std::pair<uint32_t, uint32_t>> records;
};

class FakeFactory : public iMeterHubFactory
{
public:
    iMeterHub* createMeterHub() override { return new CountingHub; }
};
} // namespace

TEST_F(RowBufTest, StatisticsWithoutAndWithAProvider)
{
    // No MeterHub beside the program: the do-nothing factory, silently.
    {
        BoxCapture boxes;
        iMeterHubFactory* factory = MeterHubFactory::getInstance();
        EXPECT_EQ(MeterHubFactory::getInstance(), factory);
        ASSERT_NE(dynamic_cast<MeterHubFactoryNull*>(factory), nullptr);
        xref<iMeterHub> hub(factory->createMeterHub());
        EXPECT_FALSE(hub->open("x.cvs", 1000));
        EXPECT_EQ(DbRowBufMeter(), nullptr);
        EXPECT_TRUE(boxes.boxes.empty());
    }

    // A counter that is on gets (code, bytes appended) for named tables only.
    Dictionary dic("1,S.mdb,2,s");
    Table named(itemsImage(), "S.mdb", "s");
    Table plain(itemsImage());
    CountingHub hub;
    hub.AddRef();
    DbSetRowBufMeter(&hub);
    xmem out(__FILE__, __LINE__, "stats", 64, 64);
    out.append("pre", 3);
    named.open(1)->GetDataBuf(&out, nullptr, 0, nullptr, nullptr);
    plain.open(1)->GetDataBuf(&out, nullptr, 0, nullptr, nullptr);
    DbSetRowBufMeter(nullptr);
    ASSERT_EQ(hub.records.size(), 1u);
    EXPECT_EQ(hub.records[0].first, 65538u);
    // 01 + code, key field, K, key, N, entries: id, kind, price, flag.
    EXPECT_EQ(hub.records[0].second, 5u + 4 + 4 + 4 + 2 + (2 + 4) + (2 + 1) + (2 + 4) + (2 + 2));
}

TEST(MeterHubLookup, AnotherVersionTextIsShownOnceAndIgnoreGoesOn)
{
    static const char other[] = "another";
    FakeFactory factory;
    xsharedatamap* map = xsharedatamap::instance();
    map->set("_system_instance_save_time_iMeterHubFactory", uintptr_t(other));
    map->set("_system_instance_save_iMeterHubFactory", uintptr_t(static_cast<iMeterHubFactory*>(&factory)));
    BoxCapture boxes(IDIGNORE);
    EXPECT_EQ(meterHubLookup("NoSuchMeterHub.dll"), &factory);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("版本时间不一致[another] [统计服务工厂]"), std::string::npos)
        << boxes.boxes[0].text;
    EXPECT_TRUE(boxes.exits.empty());
    map->set("_system_instance_save_iMeterHubFactory", 0);
    map->set("_system_instance_save_time_iMeterHubFactory", 0);

    // Missing: the do-nothing factory, no box.
    iMeterHubFactory* none = meterHubLookup("NoSuchMeterHub.dll");
    EXPECT_NE(dynamic_cast<MeterHubFactoryNull*>(none), nullptr);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    delete static_cast<MeterHubFactoryNull*>(none);
}

namespace
{
// An Access connection that records its calls.
class RecordingAdo : public xobjectT<iAdoDataBase>
{
public:
    bool OpenAccess(const char* path) override
    {
        calls.push_back(std::string("open ") + path);
        return true;
    }
    bool GetRecord(const char* sql) override
    {
        calls.push_back(std::string("records ") + sql);
        return true;
    }
    int GetRecordCount() override { return recordCount; }
    int GetFieldSize(int) override { return 0; }
    bool GetFieldData(int, void*, int, int&) override { return false; }
    bool SetFieldData(int field, const void* value, int length) override
    {
        calls.push_back("set " + std::to_string(field) + " " +
                        hex(std::string(static_cast<const char*>(value), size_t(length))));
        return true;
    }
    void AddNew() override { calls.push_back("add"); }
    bool MoveNext() override { return false; }
    bool Update() override
    {
        calls.push_back("write");
        return true;
    }
    std::vector<std::string> calls;
    int recordCount = 0;
};

class AdoDocStore : public FakeDocStore
{
public:
    xref<iAdoDataBase>& CreateAdoDataBase(xref<iAdoDataBase>& out) override
    {
        out = ado;
        return out;
    }
    RecordingAdo* ado = nullptr;
};

class SaveToDbTest : public RowBufTest
{
protected:
    void SetUp() override
    {
        RowBufTest::SetUp();
        ado.AddRef();
        store.ado = &ado;
        static const char date[] = "2010-2-25";
        xsharedatamap* map = xsharedatamap::instance();
        map->set("_system_instance_save_time_CFileDataInterface", uintptr_t(date));
        map->set("_system_instance_save_CFileDataInterface",
                 uintptr_t(static_cast<CFileDataInterface*>(&store)));
        DbForgetBackEnds();
    }
    void TearDown() override { publishFakeBackEnds(); }
    RecordingAdo ado;
    AdoDocStore store;
};
} // namespace

TEST_F(SaveToDbTest, AMissingKeyAddsARecordWithEveryField)
{
    Table t(itemsImage(), uniqueMdb("save"), "items");
    const std::string folder = DbSet::GetAdoDbPath(t.no);
    xref<DbRow> row = t.open(7);
    ASSERT_TRUE(row->SetInt(kPrice, 258));
    row->SaveToDb();
    std::vector<std::string> expected = {"open " + folder + t.db,
                                         "records SELECT * FROM items WHERE id=7",
                                         "add",
                                         "set 0 07 00 00 00",
                                         "set 1 00",
                                         "set 3 02 01 00 00",
                                         "set 4 00 00",
                                         "write"};
    EXPECT_EQ(ado.calls, expected);

    // An existing key: the fields and the write, no new record.
    ado.calls.clear();
    ado.recordCount = 1;
    ASSERT_TRUE(row->SetString(kName, "n"));
    row->SaveToDb();
    expected = {"open " + folder + t.db,
                "records SELECT * FROM items WHERE id=7",
                "set 1 00",
                "set 2 6E 00",
                "set 3 02 01 00 00",
                "set 4 00 00",
                "write"};
    EXPECT_EQ(ado.calls, expected);
}

TEST_F(SaveToDbTest, TextKeysAreQuotedAndKeysWithoutAConditionStop)
{
    Table t(imageOf({{"name", DBTYPE_VARCHAR, 16, false}, {"n", DBTYPE_INTEGER, 4, true}}), uniqueMdb("save"),
            "people");
    xref<DbRow> row(new DbRow);
    row->Open(t.db.c_str(), "people", 0, "O'Neil", 1);
    ASSERT_TRUE(row->IsValid());
    ado.recordCount = 1;
    row->SaveToDb();
    ASSERT_GE(ado.calls.size(), 2u);
    EXPECT_EQ(ado.calls[1], "records SELECT * FROM people WHERE name='O''Neil'");

    Table other(imageOf({{"memo", DBTYPE_LONGVARWCHAR, 16, false}, {"n", DBTYPE_INTEGER, 4, true}}),
                uniqueMdb("save"), "memos");
    xref<DbRow> memo(new DbRow);
    memo->Open(other.db.c_str(), "memos", 0, "m", 1);
    ASSERT_TRUE(memo->IsValid());
    ado.calls.clear();
    BoxCapture boxes;
    memo->SaveToDb();
    EXPECT_EQ(ado.calls,
              std::vector<std::string>{"open " + std::string(DbSet::GetAdoDbPath(other.no)) + other.db});

    // An unbound handle does nothing.
    ado.calls.clear();
    xref<DbRow> none(new DbRow);
    none->SaveToDb();
    EXPECT_TRUE(ado.calls.empty());
}
