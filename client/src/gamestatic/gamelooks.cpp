// A role's look (face, hair, colour, outfit) from its packed base-info code
// through BaseRoleInfo of game.mdb, the reset of a role's values, the
// user's list of role summaries, and the column copies between the server
// rows and the account database's rows.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gamestatic.h"
#include "item.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "scrivoobject.h"
#include "toolset.h"
#include "util/runtables.h"

namespace
{
ixprobe* probe()
{
    return ixprobe::getInstance();
}

// The values that column 3 of a BaseRoleInfo row must hold for each kind of look; lookRow compares
// them.
enum LookKind
{
    kHair = 1,
    kOutfit = 3,
    kFace = 8,
};

// The row GetBInfoParts opens again for each look, kept between calls. Never
// destroyed (the database may be gone before static destructors run): let go
// at the run's end with the table it last read.
xref<TBDATA::CDBRow>& lookScratchRow()
{
    static auto& row = *new xref<TBDATA::CDBRow>();
    return row;
}
// Only the handle is emptied, so a later GetBInfoParts finds it null and makes a new row.
[[maybe_unused]] const bool lookRowReleased = ksc::releaseAtRunEnd([] { lookScratchRow() = nullptr; });

// A BaseRoleInfo row of the given kind, or not valid.
bool lookRow(TBDATA::CDBRow& row, int32_t key, int kind)
{
    // Open reuses the caller's row object, so whatever it held before is gone even when the check
    // below fails.
    row.Open("game.mdb", "BaseRoleInfo", 0, &key, 0);
    return row.IsValid() && row.GetInt(3) == kind;
}

struct Look
{
    int face, hair, colour, outfit;
};

// Unpacks the code into face, hair, colour and outfit. A face of 0 is read as 1; the other three
// parts keep their 0.
Look splitLook(int code)
{
    int parts[4] = {};
    CGameStatic::SplitBaseInfo(code, parts);
    return {parts[0] == 0 ? 1 : parts[0], parts[1], parts[2], parts[3]};
}

void copyInt(const TBDATA::CDBRow& from, int a, TBDATA::CDBRow& to, int b)
{
    to.SetInt(b, from.GetInt(a));
}
// A null text is stored as an empty string, so the target column is overwritten in either case.
void copyText(const TBDATA::CDBRow& from, int a, TBDATA::CDBRow& to, int b)
{
    const char* text = from.GetString(a);
    to.SetString(b, text ? text : "");
}
// Null bytes, or fewer than minimum, are stored as an empty value rather than leaving the old one.
// The pointer handed to SetBinary is never null.
void copyBinary(const TBDATA::CDBRow& from, int a, TBDATA::CDBRow& to, int b, int minimum = 0)
{
    int length = 0;
    const char* bytes = from.GetBinary(a, &length);
    if (!bytes || length < minimum)
        length = 0;
    to.SetBinary(b, bytes ? bytes : "", length);
}
} // namespace

// Returns 0 when the look was written and -1 when the code, the target row or one of the three
// looks is bad; on -1 roleShow is unchanged.
int CGameStatic::ResetBaseInfo(int code, int variant, TBDATA::CDBRow& roleShow)
{
    probe()->traceLevel(335, "ResetBaseInfo [RBInfo:%d]\n", code);
    if (code <= 0 || !roleShow.IsValid())
        return -1;
    const Look look = splitLook(code);
    probe()->traceLevel(337, "ResetBaseInfo [e0:%d][e1:%d][e2:%d]\n", look.face, look.hair, look.colour);
    // Each key is part * 100 + variant + an offset of its kind. With variant 1, face 2 gives 281,
    // hair 2 gives 211, colour 2 gives 221 and outfit 2 gives 231, so equal part numbers of
    // different kinds don't meet.
    const int faceKey = look.face * 100 + variant + 80;
    const int hairKey = look.hair * 100 + variant + 10;
    const int colourKey = look.colour * 100 + variant + 20;
    const int outfitKey = look.outfit * 100 + variant + 30;
    probe()->traceLevel(337, "ResetBaseInfo [脸型ID:%d]\n", faceKey);
    probe()->traceLevel(337, "ResetBaseInfo [头发ID:%d]\n", hairKey);
    probe()->traceLevel(337, "ResetBaseInfo [发色ID:%d]\n", colourKey);
    probe()->traceLevel(337, "ResetBaseInfo [着装ID:%d]\n", outfitKey);
    // All three rows are read and checked before the row changes.
    TBDATA::CDBRow face, hair, outfit;
    // Pairs each row with its key and expected kind, so that one loop can check them all.
    const struct
    {
        TBDATA::CDBRow* row;
        int key, kind;
    } looks[] = {{&face, faceKey, kFace}, {&hair, hairKey, kHair}, {&outfit, outfitKey, kOutfit}};
    for (const auto& l : looks)
        if (!lookRow(*l.row, l.key, l.kind))
        {
            probe()->traceLevel(337, "ResetBaseInfo 外观数据错误[ID:%d][类型:%d]\n", l.key, l.kind);
            return -1;
        }
    // Each part is written twice, 15 columns apart: columns 1 to 7 and again 16 to 22.
    // UpdateRoleSummary reads one set or the other, so both must be filled.
    const int facePart = face.GetInt(6);
    roleShow.SetInt(2, facePart);
    roleShow.SetInt(17, facePart);
    probe()->traceLevel(337, "ResetBaseInfo [脸型 parts:%d]\n", facePart);
    const int hairPart = hair.GetInt(5);
    probe()->traceLevel(337, "ResetBaseInfo [头发 parts:%d]\n", hairPart);
    // Only the key of the colour is stored; no BaseRoleInfo row is opened or checked for it.
    roleShow.SetInt(29, colourKey);
    // The last digit of the hair part is replaced by the colour. A hair part of 47 with colour 3
    // and variant 1 has colourKey 321, so the value is 40 + 3 = 43.
    const int hairValue = hairPart / 10 * 10 + colourKey / 100;
    roleShow.SetInt(1, hairValue);
    roleShow.SetInt(16, hairValue);
    std::string parts = "ResetBaseInfo [着装ps:\n";
    for (int i = 0; i < 5; ++i)
    {
        // Outfit columns 6 to 10 go to role columns 3 to 7, and again to 18 to 22.
        roleShow.SetInt(3 + i, outfit.GetInt(6 + i));
        roleShow.SetInt(18 + i, outfit.GetInt(6 + i));
    }
    for (int column = 3; column <= 7; ++column)
        parts += std::to_string(column) + ":" + std::to_string(roleShow.GetInt(column)) + ",";
    probe()->traceLevel(337, "%s]\n", parts.c_str());
    return 0;
}

// Reads a single part without touching a role's row. Slot 1 is the hair with its colour, slot 2
// the face, slots 3 to 8 the outfit. A slot out of range answers -1, a missing or wrong row -2.
int CGameStatic::GetBInfoParts(int code, int variant, int slot)
{
    if (slot < 1 || slot > 8)
        return -1;
    xref<TBDATA::CDBRow>& row = lookScratchRow();
    if (!row)
        row = new TBDATA::CDBRow();
    const Look look = splitLook(code);
    if (slot == 1)
    {
        if (!lookRow(*row, look.hair * 100 + variant + 10, kHair))
            return -2;
        // Matches the hair value of ResetBaseInfo as long as variant + 20 stays from 0 to 99,
        // where colourKey / 100 is just the colour.
        return row->GetInt(5) / 10 * 10 + look.colour;
    }
    if (slot == 2)
        return lookRow(*row, look.face * 100 + variant + 80, kFace) ? row->GetInt(6) : -2;
    // Slot 3 reads column 6 and slot 8 reads column 11.
    return lookRow(*row, look.outfit * 100 + variant + 30, kOutfit) ? row->GetInt(6 + slot - 3) : -2;
}

// Returns -1 before anything is written when the database state check fails, otherwise 1. The look
// and the values are two independent steps, each skipped when its row isn't valid.
int CGameStatic::ResetRoleAtt(Item* role, ShareDt& dt)
{
    if (!Toolset::GetDtInitSta(dt.usersvp.GetInt(16), 0))
    {
        probe()->traceLevel(336, "重置人物数据 ResetRoleAtt 错误, 数据库都没打开过!\n");
        return -1;
    }
    if (dt.role_show.IsValid())
    {
        // The result isn't used: with bad look data role_show keeps its parts and the rest of the
        // reset still runs.
        ResetBaseInfo(dt.rolesvp.GetInt(15), dt.rolesvp.GetInt(2), dt.role_show);
        if (role)
        {
            static const int initPack = script::idOf("InitPack");
            script::ARGS args(long(dt.usersvp.GetInt(0)), long(dt.rolesvp.GetInt(0)));
            script::CLALLFUNEXDATA extra;
            // The script call gets the address of the caller's dt, which is good only while the
            // call runs.
            extra.data = &dt;
            role->funtosub(33, initPack, args, &extra);
        }
    }
    if (dt.rolescp.IsValid())
    {
        // Columns 6 and 7 are set first because rolescp columns 2 and 3 are copied from them
        // below.
        dt.rolessvp.SetInt(6, 1000);
        dt.rolessvp.SetInt(7, 100);
        int cls = dt.rolescp.GetInt(5);
        // A class of 0 becomes 3 before it is stored and before the name is built from it, so both
        // agree.
        if (cls == 0)
            cls = 3;
        dt.rolescp.SetInt(2, dt.rolessvp.GetInt(6));
        dt.rolescp.SetInt(3, dt.rolessvp.GetInt(7));
        dt.rolessvp.SetInt(11, 100);
        dt.rolessvp.SetInt(12, 0);
        dt.rolescp.SetInt(5, cls);
        std::string name;
        MakeAttrFieldName(cls, dt.rolesvp.GetInt(2), name, "user.mdb");
        // GetDamage later opens this name as the database of the attack table, so it must be
        // rebuilt when the class or the variant changes.
        dt.rolescp.SetString(6, name.c_str());
    }
    return 1;
}

// Rebuilds the user's entry in a list of entries ended by ';', whose fields end in ':'. Other
// entries keep their order and the new one goes last. A list without this role comes back
// unchanged, and a null argument gives an empty string.
std::string CGameStatic::UpdateRoleSummary(const ShareDt* dt, const char* list)
{
    if (!dt || !list)
        return std::string();
    const int roleId = dt->usersvp.GetInt(1);
    std::vector<std::string> entries;
    SplitQuotedStd(list, ';', entries, false);
    std::string out;
    std::string old;
    bool found = false;
    for (const std::string& entry : entries)
    {
        // The entry is matched by the number it starts with; atoi stops at the first ':'. Further
        // entries with the same number are dropped, so one remains.
        if (std::atoi(entry.c_str()) != roleId)
            out += entry + ";";
        else if (!found)
        {
            found = true;
            old = entry;
        }
    }
    if (!found)
        return list;
    std::vector<std::string> fields;
    SplitQuotedStd(old.c_str(), ':', fields, false);
    auto add = [&](const std::string& field) { out += field + ":"; };
    // The first two fields are carried over from the old entry, empty if it had fewer; the rest is
    // written anew from the rows.
    add(fields.size() > 0 ? fields[0] : "");
    add(fields.size() > 1 ? fields[1] : "");
    add(std::to_string(dt->rolesvp.GetInt(5)));
    // Variant 0 is marked by adding 50 to the class: class 3 is written as 53 for variant 0 and as
    // 3 otherwise.
    add(std::to_string(dt->rolescp.GetInt(5) + (dt->rolesvp.GetInt(2) == 0 ? 50 : 0)));
    add(std::to_string(dt->rolesvp.GetInt(24)));
    // The tens digit of the byte picks the set of looks: 112 / 10 % 10 is 1, so the second set is
    // taken.
    const bool second = dt->rolesvp.GetByte(33) / 10 % 10 == 1;
    std::vector<int> columns;
    if (second)
    {
        // Columns 16 to 22 take the place of 1 to 7. Both branches give 15 columns, so the later
        // fields keep their position in the entry.
        for (int c = 16; c <= 22; ++c)
            columns.push_back(c);
        for (int c = 8; c <= 15; ++c)
            columns.push_back(c);
    }
    else
        for (int c = 1; c <= 15; ++c)
            columns.push_back(c);
    for (int c : {24, 25, 26, 27, 28, 29})
        columns.push_back(c);
    for (int c : columns)
        add(std::to_string(dt->role_show.GetInt(c)));
    add(second ? "2" : "1");
    out += ";";
    return out;
}

// An account row without a name in column 2 is refused before anything is written. The 64-bit
// value of column 1 is narrowed to 32 bits for the user row.
bool CGameStatic::CopyUserInfoToUserDt(const TBDATA::CDBRow& account, TBDATA::CDBRow& user)
{
    if (!account.IsValid() || !user.IsValid() || !account.GetString(2))
        return false;
    probe()->traceLevel(405, "CGameStatic拷贝KESTRIN信息到USERDT[UID:%d][username:%s]\n", account.GetInt(0),
                        account.GetString(2));
    copyText(account, 2, user, 12);
    user.SetInt(1, int32_t(account.GetBigInt(1)));
    copyText(account, 5, user, 13);
    copyInt(account, 3, user, 19);
    copyInt(account, 6, user, 20);
    return true;
}

int CGameStatic::CopyUserDtToSql(ShareDt& dt, TBDATA::CDBRow& sqlUser)
{
    if (!dt.IsReady() || !sqlUser.IsValid())
    {
        probe()->traceLevel(416, "CopyUserDtToSql 拷贝数据到错误[%d][%d]\n", int(dt.IsReady()), int(sqlUser.IsValid()));
        return 0;
    }
    // The new list is a string of its own, so writing column 5 can't change the text it was built
    // from. A null column is read as an empty list.
    const std::string list = UpdateRoleSummary(&dt, sqlUser.GetString(5) ? sqlUser.GetString(5) : "");
    sqlUser.SetString(5, list.c_str());
    copyInt(dt.usersvp, 20, sqlUser, 6);
    copyInt(dt.usersvp, 15, sqlUser, 4);
    return 1;
}

// Writes the server's role row back to the account database's row; pairs are {server column,
// account column}. CopyRoleSqlToDt also reads account columns 1, 7, 8, 11, 20, 21 and 27, which
// are not written here. A new column needs a pair in both functions.
int CGameStatic::CopyRoleToSql(ShareDt& dt, TBDATA::CDBRow& sqlRole)
{
    if (!dt.rolesvp.IsValid() || !sqlRole.IsValid())
    {
        probe()->traceLevel(370, "CopyRoleToSql 拷贝数据到错误[%d][%d]\n", int(dt.rolesvp.IsValid()), int(sqlRole.IsValid()));
        return 0;
    }
    const TBDATA::CDBRow& r = dt.rolesvp;
    probe()->traceLevel(370, "CopyRoleToSql mdb->sql [经验:%d][等级:%d]!\n", r.GetInt(4), r.GetInt(5));
    int designationSize = 0;
    // Called just for the size, which the trace prints.
    r.GetBinary(21, &designationSize);
    probe()->traceLevel(460, "CopyRoleToSql mdb->sql 称号[desi:%d][dtsz:%d]!\n", r.GetInt(20), designationSize);
    copyText(r, 3, sqlRole, 2);
    static constexpr int kInts[][2] = {{5, 9},   {4, 10},  {22, 18}, {13, 5},  {14, 6},  {12, 4},  {23, 19},
                                       {27, 22}, {28, 23}, {29, 24}, {30, 25}, {31, 26}, {36, 29}, {38, 30},
                                       {42, 34}, {43, 35}, {45, 37}, {46, 39}};
    for (const auto& p : kInts)
        copyInt(r, p[0], sqlRole, p[1]);
    sqlRole.SetByte(38, r.GetByte(33));
    copyBinary(r, 40, sqlRole, 32);
    copyText(r, 11, sqlRole, 3);
    static constexpr int kBinaries[][2] = {{17, 13}, {18, 14}, {35, 28}, {19, 15}};
    for (const auto& p : kBinaries)
        copyBinary(r, p[0], sqlRole, p[1]);
    copyInt(r, 20, sqlRole, 16);
    static constexpr int kMoreBinaries[][2] = {{21, 17}, {41, 33}, {44, 36}, {39, 31}};
    for (const auto& p : kMoreBinaries)
        copyBinary(r, p[0], sqlRole, p[1]);
    return 1;
}

// The way back from CopyRoleToSql, with the pairs as {account column, server column}. Besides
// copying, it replaces values below their minimum and clears one column of sqlRole, which is why
// that row isn't const.
bool CGameStatic::CopyRoleSqlToDt(TBDATA::CDBRow& sqlRole, ShareDt* dt)
{
    probe()->traceLevel(335, "CopyRoleSqlToDt 从SQL角色表拷贝角色数据到服务器角色表\n");
    if (!dt || !dt->rolesvp.IsValid() || !sqlRole.IsValid() || !sqlRole.GetString(2))
        return false;
    TBDATA::CDBRow& r = dt->rolesvp;
    copyInt(sqlRole, 1, r, 1);
    copyText(sqlRole, 2, r, 3);
    copyInt(sqlRole, 10, r, 4);
    copyInt(sqlRole, 9, r, 5);
    // A null text leaves the server's column 11 as it is, whereas copyText alone would empty it.
    if (sqlRole.GetString(3))
        copyText(sqlRole, 3, r, 11);
    static constexpr int kInts[][2] = {{4, 12},  {5, 13},  {6, 14},  {18, 22}, {19, 23}, {20, 24}, {21, 25},
                                       {22, 27}, {23, 28}, {24, 29}, {25, 30}, {26, 31}, {29, 36}, {30, 38},
                                       {34, 42}, {35, 43}, {37, 45}, {39, 46}};
    for (const auto& p : kInts)
        copyInt(sqlRole, p[0], r, p[1]);
    r.SetByte(33, sqlRole.GetByte(38));
    copyBinary(sqlRole, 32, r, 40);
    copyInt(sqlRole, 11, r, 16);
    // The value has just moved to the server row; clearing it here keeps a second load from the
    // same row from taking it again.
    sqlRole.SetInt(11, 0);
    // This and the next test must follow the kInts loop, which fills columns 27 and 22. Anything
    // below 1 becomes -1 in column 27 but 1 in column 22.
    if (r.GetInt(27) < 1)
        r.SetInt(27, -1);
    if (r.GetInt(22) < 1)
        r.SetInt(22, 1);
    // The variant is kept as text; its first character becomes the number, "1" giving 1. A null
    // leaves the old variant.
    if (const char* variant = sqlRole.GetString(7))
        r.SetInt(2, variant[0] - '0');
    copyInt(sqlRole, 8, r, 15);
    if (r.GetInt(5) < 1)
        r.SetInt(5, 1);
    static constexpr int kBinaries[][2] = {{13, 17}, {14, 18}, {28, 35}, {15, 19}};
    for (const auto& p : kBinaries)
        copyBinary(sqlRole, p[0], r, p[1]);
    const int designation = sqlRole.GetInt(16);
    // A designation below 1 is replaced by 1002; others are kept.
    r.SetInt(20, designation < 1 ? 1002 : designation);
    copyBinary(sqlRole, 17, r, 21);
    // Fewer than 2 bytes are stored as an empty value.
    copyBinary(sqlRole, 27, r, 32, 2);
    copyBinary(sqlRole, 33, r, 41);
    copyBinary(sqlRole, 36, r, 44);
    copyBinary(sqlRole, 31, r, 39);
    int buffSize = 0, designationSize = 0;
    sqlRole.GetBinary(27, &buffSize);
    sqlRole.GetBinary(17, &designationSize);
    probe()->traceLevel(350, "CopyRoleSqlToDt sql->mdb buff[dtsz:%d]!\n", buffSize);
    probe()->traceLevel(460, "CopyRoleSqlToDt sql->mdb 称号[desi:%d][dtsz:%d]!\n", r.GetInt(20), designationSize);
    probe()->traceLevel(370, "CopyRoleSqlToDt sql->mdb [经验:%d][等级:%d]!\n", r.GetInt(4), r.GetInt(5));
    return true;
}

bool CGameStatic::IsTableReady(const TBDATA::CDBTable& table)
{
    return table.IsReady();
}
