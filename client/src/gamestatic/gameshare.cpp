// A role's seven shared rows and the share records in which another
// player's role arrives: the full record, the village record and its
// extension. The readers take records from the network, so each one is
// checked whole against its byte count before any row changes.
#include <cstring>

#include "d3dx9math.h"
#include "gamestatic.h"
#include "ixprobe.h"
#include "toolset.h"
#include "xmem.h"

namespace
{
constexpr const char* kPosTable = "role_pos_rote";
// role_show's 25 look values, in record order.
constexpr int kLookColumns[25] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28, 29};
// role_pos_rote: x, y, z, then the facing in radians.
constexpr int kPosColumns[4] = {1, 2, 3, 5};

// Binds a row wrapper to a key of a server table, whether the wrapper is empty, already on that
// row or on another one. Callers pass create as 1 where they are about to write and 0 where they
// only read.
void openRow(TBDATA::CDBRow& row, const char* table, int32_t key, uint8_t create)
{
    if (!row.IsValid())
    {
        row.Open(CGameStatic::kServerDb, table, 0, &key, create);
        return;
    }
    // Records for a role whose rows are held already (a share sent again)
    // find them bound.
    if (row.GetInt(0) == key && std::strcmp(row.GetTableName(), table) == 0 &&
        std::strcmp(row.GetDbName(), CGameStatic::kServerDb) == 0)
        return;
    // A wrapper re-opened on the row it already holds would let go of that
    // row's last view first (and the row with it): a second view keeps it.
    TBDATA::CDBRow keep(CGameStatic::kServerDb, table, 0, &key, 0);
    row.Open(CGameStatic::kServerDb, table, 0, &key, create);
}

// The seven values of a share, in record order.
struct SevenValues
{
    // The position in this array is the record format. readSeven and applySeven have to name the
    // same column for each index, or sender and receiver would swap values.
    int32_t v[7];
};

SevenValues readSeven(ShareDt& dt)
{
    return {{dt.rolescp.GetInt(5), dt.rolesvp.GetInt(2), dt.userscp.GetInt(3), dt.rolesvp.GetInt(20),
             dt.rolescp.GetInt(9), dt.rolesvp.GetInt(5), dt.rolescp.GetInt(2)}};
}

// Spreads the seven values over the rows, including two columns that are not sent as such: the
// database name in rolescp column 6, built from the first two values, and rolessvp column 6, which
// repeats the last one.
void applySeven(ShareDt& dt, const SevenValues& s)
{
    dt.rolescp.SetInt(5, s.v[0]);
    dt.rolesvp.SetInt(2, s.v[1]);
    std::string name;
    CGameStatic::MakeAttrFieldName(s.v[0], s.v[1], name, "user.mdb");
    dt.rolescp.SetString(6, name.c_str());
    dt.userscp.SetInt(3, s.v[2]);
    dt.rolesvp.SetInt(20, s.v[3]);
    dt.rolescp.SetInt(9, s.v[4]);
    dt.rolesvp.SetInt(5, s.v[5]);
    dt.rolescp.SetInt(2, s.v[6]);
    dt.rolessvp.SetInt(6, s.v[6]);
}

// A role without a text sends "N", which storeSharedText on the other side ignores.
const char* sharedText(const ShareDt& dt)
{
    const char* text = dt.rolescp.GetString(38);
    return text && *text ? text : "N";
}

void addText(xmem& out, const char* text)
{
    // Null is sent as an empty text, so the terminating zero is still there for RecordReader to
    // find.
    if (!text)
        text = "";
    out.append(text, std::strlen(text) + 1);
}

void addFloat(xmem& out, float value)
{
    out.append(&value, sizeof value);
}

void addSeven(xmem& out, const SevenValues& s)
{
    // The cast keeps the bit pattern, so a negative value comes back unchanged through the
    // reader's int32.
    for (int32_t value : s.v)
        out.addInt(uint32_t(value));
}

void addLooks(xmem& out, const ShareDt& dt)
{
    for (int column : kLookColumns)
        out.addInt(uint32_t(dt.role_show.GetInt(column)));
}

// Reads a record front to back; the first read that does not fit makes
// every later one fail too.
class RecordReader
{
public:
    // Null data counts as size 0, so the first read fails instead of touching the pointer.
    RecordReader(const char* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

    // Callers can read the entire record first and ask once at the end, since failed reads yield
    // zeros or empty texts and this stays false from then on.
    bool ok() const { return m_ok; }
    // Counts the bytes taken so far, terminating zeros of texts included.
    size_t used() const { return m_at; }

    // A fixed-size value (little-endian, as this machine stores it).
    template <class T> T value()
    {
        T out{};
        bytes(&out, sizeof out);
        return out;
    }
    int32_t int32() { return value<int32_t>(); }
    float real() { return value<float>(); }
    uint16_t half() { return value<uint16_t>(); }
    uint8_t byte() { return value<uint8_t>(); }
    // A text with its terminating zero inside the record.
    const char* text()
    {
        // A text needs at least its zero byte, so a record that ends here fails even for an empty
        // text.
        if (!m_ok || m_at >= m_size)
        {
            m_ok = false;
            return "";
        }
        // The search stops at the record's end, so a text without a zero is refused rather than
        // read past the buffer.
        const void* end = std::memchr(m_data + m_at, 0, m_size - m_at);
        if (!end)
        {
            m_ok = false;
            return "";
        }
        const char* text = m_data + m_at;
        // Steps over the zero: a text "abc" starting at 4 has its zero at 7, and the next read
        // begins at 8. The pointer returned leads into the record itself, so the record must
        // outlive its use.
        m_at = size_t(static_cast<const char*>(end) - m_data) + 1;
        return text;
    }
    SevenValues seven()
    {
        SevenValues s;
        for (int32_t& value : s.v)
            value = int32();
        return s;
    }
    void looks(int32_t (&out)[25])
    {
        for (int32_t& value : out)
            value = int32();
    }

private:
    void bytes(void* out, size_t n)
    {
        // m_at never passes m_size, so the subtraction cannot wrap, whereas m_at + n could for a
        // huge n.
        if (!m_ok || m_size - m_at < n)
        {
            m_ok = false;
            return;
        }
        std::memcpy(out, m_data + m_at, n);
        m_at += n;
    }

    const char* m_data;
    size_t m_size;
    size_t m_at = 0;
    bool m_ok = true;
};

void refused(const char* reader, size_t size)
{
    ixprobe::getInstance()->traceLevel(408, "CGameStatic::%s 共享数据长度错误[%u]\n", reader, unsigned(size));
}

void storeSharedText(ShareDt& dt, const char* text)
{
    // "N" stands for no text and is never stored.
    if (std::strlen(text) > 2)
        dt.rolescp.SetString(38, text);
}

void setLooks(ShareDt& dt, const int32_t (&looks)[25])
{
    for (int i = 0; i < 25; ++i)
        dt.role_show.SetInt(kLookColumns[i], looks[i]);
}

// The user's rows (with the role in use) and the role's rows of a share.
void openSharedRows(ShareDt& dt, int32_t userId, int32_t roleId)
{
    // Creates the six rows where they are missing and records the role in column 1 of both usersvp
    // and userscp. The look and position rows are not included, so the readers open those
    // themselves.
    openRow(dt.usersvp, "usersvp", userId, 1);
    dt.usersvp.SetInt(1, roleId);
    openRow(dt.userssvp, "userssvp", userId, 1);
    openRow(dt.userscp, "userscp", userId, 1);
    dt.userscp.SetInt(1, roleId);
    openRow(dt.rolesvp, "rolesvp", roleId, 1);
    openRow(dt.rolessvp, "rolessvp", roleId, 1);
    openRow(dt.rolescp, "rolescp", roleId, 1);
}

// On false the writers return 0 before anything has been appended to the output.
bool writerReady(ShareDt& dt, const char* name)
{
    if (dt.IsReady())
        return true;
    ixprobe::getInstance()->traceLevel(408, "0CGameStatic %s数据读取错误\n", name);
    ixprobe::getInstance()->trace("CGameStatic %s read table err:\n", name);
    return false;
}
} // namespace

// Needs usersvp and rolesvp bound beforehand, because their column 0 supplies the keys for the
// other five rows. It returns -1 without changes when either is missing and 1 once the rows are
// open and the defaults set.
int CGameStatic::InitRoleBaseAtt(ShareDt& dt)
{
    if (!dt.usersvp.IsReady() || !dt.rolesvp.IsReady())
    {
        ixprobe::getInstance()->traceLevel(
            337, "CGameStatic::InitRoleBaseAtt 初始化角色基本属性 错误! 数据库没有读取成功[%d][%d]\n",
            int(dt.rolesvp.IsReady()), int(dt.usersvp.IsReady()));
        return -1;
    }
    const int32_t userId = dt.usersvp.GetInt(0);
    int state = dt.usersvp.GetInt(16);
    openRow(dt.userssvp, "userssvp", userId, 1);
    // Only userscp is opened conditionally; the other rows go through openRow, which leaves a
    // wrapper alone when it already holds the right row.
    if (!dt.userscp.IsReady())
        openRow(dt.userscp, "userscp", userId, 1);
    const int32_t roleId = dt.rolesvp.GetInt(0);
    openRow(dt.rolessvp, "rolessvp", roleId, 1);
    openRow(dt.rolescp, "rolescp", roleId, 1);
    dt.rolescp.SetInt(1, 100);
    openRow(dt.role_show, "role_show", roleId, 1);
    state = Toolset::SetDtInitSta(state, 0);
    dt.usersvp.SetInt(16, state);
    SetRoleDefaults(dt);
    return 1;
}

// Overwrites fixed columns without looking at their old content, so it belongs before any real
// values are stored. The share readers call it ahead of the record's values for that reason.
void CGameStatic::SetRoleDefaults(ShareDt& dt)
{
    static constexpr int kRolescp[][2] = {{1, 100}, {2, 1000}};
    for (const auto& c : kRolescp)
        dt.rolescp.SetInt(c[0], c[1]);
    dt.rolescp.SetBOOL(14, false);
    dt.rolescp.SetBOOL(15, false);
    static constexpr int kRolescpRest[][2] = {{16, 2}, {17, 200}, {18, 2}, {25, 0},  {30, 1},  {31, 1},
                                              {33, 0}, {34, 0},   {29, 0}, {35, -1}, {36, -1}, {37, -1}};
    for (const auto& c : kRolescpRest)
        dt.rolescp.SetInt(c[0], c[1]);
    static constexpr int kRolessvp[][2] = {{1, 1},   {2, 100}, {5, 1},  {6, 1000}, {7, 100}, {8, 20}, {9, 10},
                                           {10, 10}, {11, 100}, {13, 1}, {32, 1},  {39, 2},  {40, 2}, {42, 350}};
    for (const auto& c : kRolessvp)
        dt.rolessvp.SetInt(c[0], c[1]);
    dt.rolesvp.SetInt(20, 1002);
    // Unlike the columns above, these three are changed only when they hold 0: a stored 5 stays 5.
    for (int column : {29, 30, 31})
        if (dt.rolesvp.GetInt(column) == 0)
            dt.rolesvp.SetInt(column, 1);
}

// Appends the full record that SetShareDt reads: user id, two texts, role id, the seven values, a
// pair on battle maps, a byte, four floats and the 25 looks. Apart from the texts that is 153
// bytes, or 161 with the pair. The order of the calls is the format.
int CGameStatic::GetOtherShare(ShareDt& dt, xmem& out)
{
    if (!writerReady(dt, "GetOtherShare"))
        return 0;
    const int32_t roleId = dt.rolesvp.GetInt(0);
    out.addInt(uint32_t(dt.usersvp.GetInt(0)));
    addText(out, dt.rolesvp.GetString(3));
    addText(out, sharedText(dt));
    out.addInt(uint32_t(roleId));
    addSeven(out, readSeven(dt));
    // The pair is written according to the sender's own map column, while SetShareDt expects it
    // according to its mapType argument. Both must agree, or every later value is read 8 bytes
    // off.
    if (IsBattleMap(dt.rolescp.GetInt(21)))
    {
        out.addInt(uint32_t(dt.rolescp.GetInt(3)));
        out.addInt(uint32_t(dt.rolessvp.GetInt(13)));
    }
    out.addByte(dt.rolesvp.GetByte(33));
    TBDATA::CDBRow pos;
    // The 0 asks for no new row: a role without a position is sent at the origin, and no row
    // appears just because it was shared.
    openRow(pos, kPosTable, roleId, 0);
    for (int column : kPosColumns)
        addFloat(out, pos.GetFloat(column)); // 0 without a row
    addLooks(out, dt);
    return 1;
}

// The short record: two ids and three half floats, 4 + 4 + 3 * 2 = 14 bytes. Name, looks and
// facing travel in the extension instead.
int CGameStatic::GetVlgShare(ShareDt& dt, xmem& out)
{
    if (!writerReady(dt, "GetVlgShare"))
        return 0;
    const int32_t roleId = dt.rolesvp.GetInt(0);
    out.addInt(uint32_t(dt.usersvp.GetInt(0)));
    out.addInt(uint32_t(roleId));
    TBDATA::CDBRow pos;
    openRow(pos, kPosTable, roleId, 0);
    // A half float keeps only about three significant digits, so positions sent this way are
    // coarser than the full floats of GetOtherShare.
    for (int column : {1, 2, 3})
        out.addShort(FloatToHalf(pos.GetFloat(column)));
    return 1;
}

// Carries what GetVlgShare leaves out, but no ids, so the receiver must already know which role it
// belongs to. Besides its three texts it takes 28 + 1 + 2 + 100 = 131 bytes.
int CGameStatic::GetVlgShareExt(ShareDt& dt, xmem& out)
{
    if (!writerReady(dt, "GetVlgShareExt"))
        return 0;
    addText(out, dt.rolesvp.GetString(3));
    addText(out, sharedText(dt));
    addSeven(out, readSeven(dt));
    out.addByte(dt.rolesvp.GetByte(33));
    TBDATA::CDBRow pos;
    openRow(pos, kPosTable, dt.rolesvp.GetInt(0), 0);
    out.addShort(FloatToHalf(pos.GetFloat(5)));
    addLooks(out, dt);
    addText(out, dt.rolescp.GetString(41));
    return 1;
}

// Reads the entire record into locals, then opens the rows and writes them, so a short record
// changes nothing and returns 0. The field order mirrors GetOtherShare and must change together
// with it.
int CGameStatic::SetShareDt(const char* record, size_t size, ShareDt& dt, TBDATA::CDBRow& posRow, uint8_t mapType)
{
    RecordReader in(record, size);
    const int32_t userId = in.int32();
    const char* name = in.text();
    const char* shared = in.text();
    const int32_t roleId = in.int32();
    const SevenValues seven = in.seven();
    const bool battle = IsBattleMap(mapType) != 0;
    int32_t battleValues[2] = {};
    // These reads move the position by 8 bytes and so have to stay between the seven values and
    // the flags byte.
    if (battle)
        for (int32_t& value : battleValues)
            value = in.int32();
    const uint8_t flags = in.byte();
    float pos[4];
    for (float& value : pos)
        value = in.real();
    int32_t looks[25];
    in.looks(looks);
    if (!in.ok())
    {
        refused("SetShareDt", size);
        return 0;
    }

    openSharedRows(dt, userId, roleId);
    dt.rolesvp.SetString(3, name);
    storeSharedText(dt, shared);
    // Must come before applySeven and the battle pair: the defaults put 1000 into rolescp column
    // 2, 1002 into rolesvp column 20 and 1 into rolessvp column 13, which would wipe out the
    // values received.
    SetRoleDefaults(dt);
    applySeven(dt, seven);
    dt.rolescp.SetInt(21, mapType);
    if (battle)
    {
        dt.rolescp.SetInt(3, battleValues[0]);
        dt.rolessvp.SetInt(13, battleValues[1]);
    }
    dt.rolesvp.SetByte(33, flags);
    // The position goes into the caller's row wrapper, so the caller holds the row after this
    // method returns.
    openRow(posRow, kPosTable, roleId, 1);
    for (int i = 0; i < 4; ++i)
        posRow.SetFloat(kPosColumns[i], pos[i]);
    openRow(dt.role_show, "role_show", roleId, 1);
    setLooks(dt, looks);
    return 1;
}

// Sets a role up from the 14-byte village record alone. Until the extension arrives, the role has
// default values, and no name, looks or facing are written here.
bool CGameStatic::SetShareVlg(const char* record, size_t size, ShareDt& dt, TBDATA::CDBRow& posRow)
{
    RecordReader in(record, size);
    const int32_t userId = in.int32();
    const int32_t roleId = in.int32();
    uint16_t pos[3];
    for (uint16_t& value : pos)
        value = in.half();
    if (!in.ok())
    {
        refused("SetShareVlg", size);
        return false;
    }
    openSharedRows(dt, userId, roleId);
    SetRoleDefaults(dt);
    // The village record has no map type, so the column is fixed at 2; SetShareDt fills the same
    // column from its argument.
    dt.rolescp.SetInt(21, 2);
    openRow(posRow, kPosTable, roleId, 1);
    for (int i = 0; i < 3; ++i)
        posRow.SetFloat(kPosColumns[i], HalfToFloat(pos[i]));
    openRow(dt.role_show, "role_show", roleId, 1);
    return true;
}

// Completes a role begun by SetShareVlg: rolesvp, rolescp and posRow must already be bound, since
// the record holds no ids to open them with. It returns the number of bytes used, so a caller can
// find what follows the extension, or 0 when the record is too short.
int CGameStatic::SetVlgShareExt(const char* record, size_t size, ShareDt& dt, TBDATA::CDBRow& posRow)
{
    RecordReader in(record, size);
    const char* name = in.text();
    const char* shared = in.text();
    const SevenValues seven = in.seven();
    const uint8_t flags = in.byte();
    const uint16_t facing = in.half();
    int32_t looks[25];
    in.looks(looks);
    const char* second = in.text();
    if (!in.ok())
    {
        refused("SetVlgShareExt", size);
        return 0;
    }
    dt.rolesvp.SetString(3, name);
    storeSharedText(dt, shared);
    // No defaults are set in this method, so values stored since SetShareVlg survive unless the
    // record names them.
    applySeven(dt, seven);
    dt.rolesvp.SetByte(33, flags);
    posRow.SetFloat(5, HalfToFloat(facing));
    // The role id comes from the row already bound, the only place it is known here.
    openRow(dt.role_show, "role_show", dt.rolesvp.GetInt(0), 1);
    setLooks(dt, looks);
    dt.rolescp.SetString(41, second);
    return int(in.used());
}

// Puts a role at a map's entrance. A negative entrance or role gives -1 before any row is opened.
// An entrance that is not in the table still returns 0 and places the role at zero with no turn.
int CGameStatic::SetSvPosRote(int mapId, int entranceIndex, int roleId)
{
    if (entranceIndex < 0 || roleId < 0)
        return -1;
    TBDATA::CDBRow pos;
    openRow(pos, kPosTable, roleId, 1);
    // The key is the map id with the entrance as last digit: map 123 and entrance 2 give 1232. Map
    // 10000 uses 100000, its entrance 0, whatever index was asked for.
    const int32_t key = mapId == 10000 ? 100000 : entranceIndex + mapId * 10;
    float x = 0, y = 0, z = 0, degrees = 0;
    TBDATA::CDBTable entrances;
    entrances.SelectAll(kClientDb, "entranceposdef");
    xref<TBDATA::CDBRow> entrance = entrances.GetDbRow(2, &key);
    if (entrance && entrance->IsValid())
    {
        x = entrance->GetFloat(3);
        y = entrance->GetFloat(4);
        z = entrance->GetFloat(5);
        degrees = entrance->GetFloat(6);
        D3DXVECTOR3 origin;
        // Entrance coordinates are relative to their area, so the origin is added to get world
        // positions. If the area is unknown, they are used as they stand.
        if (GetAreaInfo(entrance->GetInt(0), nullptr, nullptr, &origin))
        {
            x += origin.x;
            y += origin.y;
            z += origin.z;
        }
    }
    pos.SetFloat(1, x);
    pos.SetFloat(2, y);
    pos.SetFloat(3, z);
    // The table holds degrees and the row radians: 90 becomes about 1.5708. This is the same
    // column 5 that the share records send as the facing.
    pos.SetFloat(5, degrees * 3.1415927f / 180.0f);
    return 0;
}
