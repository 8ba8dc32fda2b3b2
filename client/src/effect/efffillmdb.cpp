/*
 * Adds effect rows to database tables on behalf of scripts, and turns lists of models into preload
 * scripts. The script methods at the end convert their arguments; those that write effect rows
 * pass through a RowWrite description to WriteRow, which looks for an equal row, finds a free key,
 * then creates, fills and stores the new row. The preload work has two stages: ProcessPreLoad
 * records existing model and texture files in eff_preload, and ProcessPreLoad2 later writes one
 * script per group from those rows, so it has to run second. Both paths confirm their writes
 * through storeRow and keep the stored rows in m_madeRows.
 */
#include "efffillmdb.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "effect/efftools.h"
#include "excel.h"
#include "gamelib/config/myconfig.h"
#include "gamelib/fsm/ksstatebase.h"
#include "gamestatic/gamestatic.h"
#include "qfxdiskname.h"

namespace
{
constexpr char kPreloadDb[] = "id.mdb";
constexpr char kPreloadTable[] = "eff_preload";
constexpr int kPreloadKey = 3;
constexpr char kDuplicate[] = "数据库中存在相同纪录";

// Null and empty text count as equal on both sides. The writers store a null argument as "", so a
// repeated call with null still finds its earlier row.
bool sameText(const TBDATA::CDBRow& row, int column, const char* text)
{
    const char* stored = row.GetString(column);
    return std::strcmp(stored ? stored : "", text ? text : "") == 0;
}

// Blanks, tabs and carriage returns off both ends.
std::string trimmed(std::string s)
{
    const char* blanks = " \t\r";
    const size_t first = s.find_first_not_of(blanks);
    // A text of blanks alone has to leave here: substr with npos as its start would throw.
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// Stores a new row into its database file. The row save reports nothing, so
// one field of the record (an integer column, or a real written with all its
// digits) is then written again, with the value it holds, by key through the
// database set, which answers false when the file is missing or read-only or
// holds no such record: the row was not stored, and it leaves the in-memory
// table too, so that memory and file keep the same rows.
bool storeRow(xref<TBDATA::CDBRow>& row, const char* db, const char* table, int keyColumn, int32_t key,
              int column, bool real = false)
{
    row->SaveToDb();
    char value[32];
    // Nine significant digits are enough to bring a float back to exactly the same value, so this
    // second write does not change what the row save stored.
    if (real)
        std::snprintf(value, sizeof value, "%.9g", double(row->GetFloat(column)));
    else
        std::snprintf(value, sizeof value, "%d", row->GetInt(column));
    const std::string keyText = std::to_string(key);
    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    if (set && set->SaveDataToDb(db, table, keyColumn, keyText.c_str(), column, value))
        return true;
    TBDATA::CDBTable all(db, table, true);
    if (CDBTableInterface* rows = all.GetTableInterface())
        rows->DelDbRow(xref<CDBRowInterface>(row->GetRowInterface()));
    // row is a reference, so the caller's handle is emptied too. After a false result the callers
    // report the key and do not touch the row again.
    row = xref<TBDATA::CDBRow>();
    return false;
}

// An argument's text, as the state script texts insert it.
std::string t(script::MemberArgs& a, int i)
{
    return std::string(a.text(i));
}
} // namespace

// Holds what differs between the tables, so that WriteRow can keep one sequence for all of them.
// The lambdas capture the arguments of the function that builds it by reference, so a RowWrite
// must be used before that function returns and must not be stored.
struct EffFillMdb::RowWrite
{
    const char* db;
    const char* table;
    int keyColumn;
    bool keepTable; // the table joins the open-table list
    std::function<bool(const TBDATA::CDBRow&)> equal;
    std::function<void(TBDATA::CDBRow&)> fill;
    const char* duplicate;
    std::function<void(int key)> failed;
    // Has to name a column that fill sets and that is not the key. Its value is sent as an integer
    // unless checkReal is set, so a real column needs that flag or its fraction would be lost.
    int checkColumn; // a column storeRow writes again to see the row stored
    bool checkReal;
};

void EffFillMdb::OnCreated()
{
    for (const char* table : {"subeffect_main", "subeffect_bind", "subeffect_transform"})
        m_tables.push_back(xref<TBDATA::CDBTable>(new TBDATA::CDBTable(CGameStatic::kClientDb, table, true)));
    Item::OnCreated();
}

// Returns the new row's key, the key of an equal row already present, or -1 when the row could not
// be created or stored. The result alone does not tell a new row from an old one; the duplicate
// alert and the OnFootOk script call do.
int EffFillMdb::WriteRow(const RowWrite& w)
{
    xref<TBDATA::CDBTable> table(new TBDATA::CDBTable(w.db, w.table, true));
    if (w.keepTable)
        m_tables.push_back(table);
    const int n = table->GetRowCount();
    for (int i = 0; i < n; ++i)
    {
        xref<TBDATA::CDBRow> row = table->GetRow(i);
        if (row && row->IsValid() && w.equal(*row))
        {
            alert("%s", w.duplicate);
            return row->GetInt(w.keyColumn);
        }
    }
    // Starts at the row count and steps over used keys. Five rows with keys 0 to 4 give 5; with
    // keys 0, 1, 2, 3 and 5 the count is also 5, that key is taken, and the new row gets 6. The
    // gap at 4 is not filled.
    int32_t key = n;
    while (TBDATA::CDBRow(w.db, w.table, w.keyColumn, &key, 0).IsValid())
        ++key;
    // The last argument is 1 here to create the row, where the search above passes 0 to look one
    // up. Creation comes after the duplicate search, so an equal row never leaves an empty new one
    // behind.
    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(w.db, w.table, w.keyColumn, &key, 1));
    if (!row->IsValid())
    {
        w.failed(key);
        return -1;
    }
    // Must come before storeRow, which saves the row and then reads the check column back from it.
    w.fill(*row);
    if (!storeRow(row, w.db, w.table, w.keyColumn, key, w.checkColumn, w.checkReal))
    {
        w.failed(key);
        return -1;
    }
    row->Update();
    m_madeRows.push_back(row);
    // Runs for a new row of whichever table was written, not just for footstep sounds. Duplicates
    // and failures return earlier and do not reach it.
    scriptprc("OnFootOk");
    return key;
}

// Ties a script text to an owner and a time in effsndDef; the text may play a sound or create or
// remove an effect. The key is in column 5 here, not in column 0 as in the subeffect tables. A
// null database or script writes nothing and shows no alert, and the key from WriteRow is not
// passed on.
void EffFillMdb::WriteEffSnd(const char* db, int ownerId, float time, const char* script, int kind)
{
    if (!db || !script)
        return;
    RowWrite w{db, "effsndDef", 5, true,
               [&](const TBDATA::CDBRow& row)
               {
                   const char* stored = row.GetString(1);
                   // Times closer than 0.00001 are equal, so 0.5 and 0.500001 match while 0.5 and
                   // 0.5001 do not. The kind in column 4 is not compared: the same owner, time and
                   // text with another kind is still a duplicate.
                   return row.GetInt(0) == ownerId && std::fabs(row.GetFloat(2) - time) < 0.00001f && stored &&
                          std::strcmp(stored, script) == 0;
               },
               [&](TBDATA::CDBRow& row)
               {
                   row.SetInt(0, ownerId);
                   row.SetString(1, script);
                   row.SetFloat(2, time);
                   row.SetInt(3, 200000);
                   row.SetInt(4, kind);
               },
               kDuplicate,
               [&](int key) { alert("建新纪录失败,是不是没锁定数据库 mdb %s index %d", db, key); },
               4,
               false};
    WriteRow(w);
}

// The note is stored but takes no part in the comparison. A second call that differs only in its
// note gets the first row's key back, and the stored note stays as it was.
int EffFillMdb::WriteEffMain(const char* file, const char* kind, const char* third, int delay, int life,
                             const char* note)
{
    RowWrite w{CGameStatic::kClientDb, "subeffect_main", 0, false,
               [&](const TBDATA::CDBRow& row)
               {
                   return sameText(row, 1, file) && sameText(row, 2, kind) && sameText(row, 3, third) &&
                          row.GetInt(6) == delay && row.GetInt(7) == life;
               },
               [&](TBDATA::CDBRow& row)
               {
                   row.SetString(1, file ? file : "");
                   row.SetString(2, kind ? kind : "");
                   row.SetString(3, third ? third : "");
                   // The number column takes the integer 1; a column stored
                   // as a real refuses the integer setter.
                   if (!row.SetInt(4, 1))
                       row.SetFloat(4, 1.0f);
                   row.SetInt(5, 0);
                   row.SetInt(6, delay);
                   row.SetInt(7, life);
                   row.SetString(8, note ? note : "");
               },
               "数据库中存在相同纪录,不包括note字段",
               [&](int key) { alert("建新纪录失败,是不是没锁定数据库 k_g_clinet subeffect_main index %d", key); },
               6,
               false};
    return WriteRow(w);
}

// The four arguments fill columns 1 to 4 and are all compared, so a row is reused only when both
// bones, the type and the part agree. The returned key is column 0.
int EffFillMdb::WriteEffBind(const char* bone, const char* bone2, int type, int part)
{
    RowWrite w{CGameStatic::kClientDb, "subeffect_bind", 0, false,
               [&](const TBDATA::CDBRow& row)
               {
                   return sameText(row, 1, bone) && sameText(row, 2, bone2) && row.GetInt(3) == type &&
                          row.GetInt(4) == part;
               },
               [&](TBDATA::CDBRow& row)
               {
                   row.SetString(1, bone ? bone : "");
                   row.SetString(2, bone2 ? bone2 : "");
                   row.SetInt(3, type);
                   row.SetInt(4, part);
               },
               kDuplicate,
               [&](int key) { alert("建新纪录失败,是不是没锁定数据库 k_g_clinet subeffect_bind index %d", key); },
               3,
               false};
    return WriteRow(w);
}

int EffFillMdb::WriteEffTrans(const float values[9])
{
    RowWrite w{CGameStatic::kClientDb, "subeffect_transform", 0, false,
               [&](const TBDATA::CDBRow& row)
               {
                   for (int c = 0; c < 9; ++c)
                       if (!(std::fabs(row.GetFloat(c + 1) - values[c]) < 0.00001f))
                           return false;
                   return true;
               },
               [&](TBDATA::CDBRow& row)
               {
                   for (int c = 0; c < 9; ++c)
                       row.SetFloat(c + 1, values[c]);
               },
               kDuplicate,
               [&](int key)
               { alert("建新纪录失败,是不是没锁定数据库 k_g_clinet subeffect_transform index %d", key); },
               1,
               true};
    return WriteRow(w);
}

// Tries sixteen file names for each usable list entry: the plain name and seven suffixed ones,
// each as .k3f and .k3p. Names without a file on disk are dropped further down, so the list need
// not say which variants exist. A missing list and an empty one both end in the same alert.
void EffFillMdb::ProcessPreLoad(const char* listFile, int group, const char* root)
{
    if (!listFile || !root)
        return;
    script::VREFT<Excel> list(new Excel());
    list->setSrc(listFile);
    const int rows = list->getYcount();
    if (rows < 1)
    {
        alert("0条记录，不是搞错了吧，压根没这个文件？%s", listFile);
        return;
    }
    // The same suffixes as in EffTools::AddEnvSuffix. One added there alone would leave its models
    // out of the preload rows.
    static const char* const suffixes[] = {"_mu", "_huo", "_xue", "_shui", "_sha", "_cao", "_shi"};
    for (int y = 0; y < rows; ++y)
    {
        const char* cell = list->getString(0, y, 0);
        if (!cell)
            continue;
        std::string base = trimmed(cell);
        if (base.empty())
            continue;
        // Cuts at the first dot, so "sword.k3f" becomes "sword" and "a.b.k3f" becomes "a". The
        // extensions tried below replace whatever the list gave.
        const size_t dot = base.find('.');
        if (dot != std::string::npos)
            base.resize(dot);
        ProcessPreLoad_File(base + ".k3f", group, root);
        ProcessPreLoad_File(base + ".k3p", group, root);
        for (const char* suffix : suffixes)
        {
            ProcessPreLoad_File(base + suffix + ".k3f", group, root);
            ProcessPreLoad_File(base + suffix + ".k3p", group, root);
        }
    }
}

void EffFillMdb::ProcessPreLoad_File(const std::string& file, int group, const std::string& root)
{
    // Zero means that the file does not exist. A model that already has its row still goes on, so
    // its textures are looked up again and new ones are added.
    if (!ProcessPreLoad_FindAndWrtMdb(file.c_str(), group, root.c_str(), 0))
        return;
    // Plain joining, so root must end with a separator. The texture folder is expected beside the
    // root folder.
    const std::string textures = root + "../texture/";
    std::vector<std::string> names;
    LoadSkin((root + file).c_str(), names);
    for (std::string name : names)
    {
        const size_t cut = name.find_last_of("\\/");
        // Keeps what follows the last separator; a name that ends in one is left whole, as nothing
        // would remain.
        if (cut != std::string::npos && cut + 1 < name.size())
            name = name.substr(cut + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.resize(dot);
        name = trimmed(name);
        if (name.empty())
            continue;
        // The extension in the model may differ from the file on disk, so each of the three is
        // tried: "art\skin.bmp" leads to skin.tga, skin.DDS and skin.jpg, and those that exist are
        // recorded with kind 1.
        for (const char* ext : {".tga", ".DDS", ".jpg"})
            ProcessPreLoad_FindAndWrtMdb((name + ext).c_str(), group, textures.c_str(), 1);
    }
}

// The result tells whether the file exists, not whether a row was written: it is 1 for a new row,
// a row already there and a failed write alike. A row holds the name in column 0, the group in 1,
// the kind in 2 (0 for a model, 1 for a texture) and the key in 3.
int EffFillMdb::ProcessPreLoad_FindAndWrtMdb(const char* file, int group, const char* folder, int kind)
{
    if (!file || !folder || !IsFileExist((std::string(folder) + file).c_str()))
        return 0;
    TBDATA::CDBTable all(kPreloadDb, kPreloadTable, true);
    // Keys are unique over the whole table, so the search starts from the count of all rows, not
    // of the group's rows. It steps upwards like the one in WriteRow.
    int32_t key = all.GetRowCount();
    while (TBDATA::CDBRow(kPreloadDb, kPreloadTable, kPreloadKey, &key, 0).IsValid())
        ++key;

    // The name is compared as a value: only the group, a number, goes into
    // the select text.
    TBDATA::CDBTable same;
    same.Select(kPreloadDb, ("SELECT * FROM eff_preload WHERE group=" + std::to_string(group)).c_str(), nullptr,
                true);
    for (int i = 0; i < same.GetRowCount(); ++i)
    {
        xref<TBDATA::CDBRow> row = same.GetRow(i);
        // The folder is not stored and the kind is not compared, so a texture shared by several
        // models of a group gets one row. The same name in another group gets its own.
        if (row && row->IsValid() && row->GetInt(1) == group && sameText(*row, 0, file))
            return 1;
    }

    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(kPreloadDb, kPreloadTable, kPreloadKey, &key, 1));
    if (!row->IsValid())
    {
        alert("Create new Row err! Check Mdb can write pCsvFile:%s, iGroup:%d", file, group);
        return 1;
    }
    row->SetString(0, file);
    row->SetInt(1, group);
    row->SetInt(2, kind);
    if (!storeRow(row, kPreloadDb, kPreloadTable, kPreloadKey, key, 1))
    {
        alert("Create new Row err! Check Mdb can write pCsvFile:%s, iGroup:%d", file, group);
        return 1;
    }
    row->Update();
    m_madeRows.push_back(row);
    return 1;
}

// Asks for every group number from -10 to 19999 in turn; rows with a group outside that range
// reach no script. A group without rows is passed over, and a file written for it earlier is left
// alone.
void EffFillMdb::ProcessPreLoad2(const char* prefix)
{
    if (!prefix)
        return;
    for (int group = -10; group <= 19999; ++group)
    {
        TBDATA::CDBTable rows;
        rows.Select(kPreloadDb, ("SELECT * FROM eff_preload WHERE group=" + std::to_string(group)).c_str(),
                    nullptr, true);
        const int n = rows.GetRowCount();
        if (n <= 0)
            continue;
        // The number is joined directly to the prefix, so "load_" and group -3 give "load_-3.gml".
        // A folder in the prefix must bring its own separator.
        const std::string name = std::string(prefix) + std::to_string(group) + ".gml";
        // Binary mode keeps the line ends as a single "\n", and an existing file is replaced. If
        // the file cannot be opened, the group is skipped without an alert.
        FILE* out = qfx::disk::FOpen(name.c_str(), "wb");
        if (!out)
            continue;
        // Adds to the counter instead of setting it, so the scripts of several groups can run one
        // after another and their counts sum up.
        std::string text = "needdowncount += " + std::to_string(n) + ";\n";
        for (int i = 0; i < n; ++i)
        {
            xref<TBDATA::CDBRow> row = rows.GetRow(i);
            const char* file = row ? row->GetString(0) : nullptr;
            if (!file)
                continue;
            // Kind 1 selects the texture folder and other values the model folder. A row
            // "sword.k3f" of kind 0 gives
            // loadbythread("$$/effect/effect/sword.k3f","OnDownLoadEnd");
            text += std::string("loadbythread(\"") + (row->GetInt(2) == 1 ? "$$/effect/texture/" : "$$/effect/effect/") +
                    file + "\",\"OnDownLoadEnd\");\n";
        }
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
}

const script::MemberTable& EffFillMdb::scriptMemberTable()
{
    using M = script::Members<EffFillMdb>;
    using script::MemberArgs;
    using script::Ret;
    // Built once, on the first call. Each entry that takes arguments checks their count before
    // reading them; surplus arguments are ignored. The sound and effect writers report success
    // once WriteEffSnd returns, also when it met a duplicate or could not store the row.
    static const script::MemberTable table = script::MemberTable::make<EffFillMdb, Item>({
        M::method("ProcessPreLoad2",
                  [](EffFillMdb& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.ProcessPreLoad2(a.cstr(0));
                      c.alert("处理完成");
                      return Ret::ok();
                  })
            .doc("(prefix) writes the preload script of every group with rows into prefix + group + \".gml\""),
        M::method("ProcessPreLoad",
                  [](EffFillMdb& c, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      const std::string list(a.text(0)), root(a.text(2));
                      c.ProcessPreLoad(list.c_str(), int(a.toLong(1)), root.c_str());
                      c.alert("处理完成");
                      return Ret::ok();
                  })
            .doc("(list file, group, root folder) lists the list's models and their textures in eff_preload"),
        M::method("RefreshDBRelation",
                  [](EffFillMdb&, MemberArgs&)
                  {
                      // The states' one flag: set for good.
                      KsStateBase::SetRelationRefresh(true);
                      return Ret::ok();
                  })
            .doc("the states re-bind their effect and sound rows from now on"),
        M::method("WriteTypeSnd",
                  [](EffFillMdb& c, MemberArgs& a)
                  {
                      if (a.count() < 11)
                          return Ret::err();
                      // Arguments 4 and 5 go in between quotes, the others bare, so those must
                      // already be valid script values. Arguments 3 to 10 of 1, a, b, 2, 0, 5, 6,
                      // 7 give SndMgr.PlaySound(1,"a","b",2,0,5,6,7); The four sound methods below
                      // fix the first value themselves.
                      const std::string s = "SndMgr.PlaySound(" + t(a, 3) + ",\"" + t(a, 4) + "\",\"" + t(a, 5) +
                                            "\"," + t(a, 6) + "," + t(a, 7) + "," + t(a, 8) + "," + t(a, 9) + "," +
                                            t(a, 10) + ");";
                      c.WriteEffSnd(std::string(a.text(0)).c_str(), int(a.toLong(1)), float(a.toDouble(2)),
                                    s.c_str(), 0);
                      return Ret::ok();
                  })
            .doc("(database, owner id, time, a3..a10) a sound of the state"),
        M::method("WriteFootSnd",
                  [](EffFillMdb& c, MemberArgs& a)
                  {
                      if (a.count() < 5)
                          return Ret::err();
                      const std::string s = "SndMgr.PlaySound(6,\"" + t(a, 3) + "\",\"" + t(a, 4) + "\",-1,0);";
                      c.WriteEffSnd(std::string(a.text(0)).c_str(), int(a.toLong(1)), float(a.toDouble(2)),
                                    s.c_str(), 0);
                      return Ret::ok();
                  })
            .doc("(database, owner id, time, a3, a4) a footstep sound of the state"),
        M::method("WriteFallSnd",
                  [](EffFillMdb& c, MemberArgs& a)
                  {
                      if (a.count() < 8)
                          return Ret::err();
                      const std::string s = "SndMgr.PlaySound(7,\"" + t(a, 3) + "\",\"" + t(a, 4) + "\",-1,0," +
                                            t(a, 5) + "," + t(a, 6) + "," + t(a, 7) + ");";
                      c.WriteEffSnd(std::string(a.text(0)).c_str(), int(a.toLong(1)), float(a.toDouble(2)),
                                    s.c_str(), 0);
                      return Ret::ok();
                  })
            .doc("(database, owner id, time, a3..a7) a falling sound of the state"),
        M::method("WriteImpactSnd",
                  [](EffFillMdb& c, MemberArgs& a)
                  {
                      if (a.count() < 8)
                          return Ret::err();
                      const std::string s = "SndMgr.PlaySound(8,\"" + t(a, 3) + "\",\"" + t(a, 4) + "\",-1,0," +
                                            t(a, 5) + "," + t(a, 6) + "," + t(a, 7) + ");";
                      c.WriteEffSnd(std::string(a.text(0)).c_str(), int(a.toLong(1)), float(a.toDouble(2)),
                                    s.c_str(), 0);
                      return Ret::ok();
                  })
            .doc("(database, owner id, time, a3..a7) an impact sound of the state"),
        M::method("WriteWeaponDown",
                  [](EffFillMdb& c, MemberArgs& a)
                  {
                      if (a.count() < 6)
                          return Ret::err();
                      // The caller's sixth argument stands where the footstep, falling and impact
                      // texts have a fixed -1.
                      const std::string s =
                          "SndMgr.PlaySound(9,\"" + t(a, 3) + "\",\"" + t(a, 4) + "\"," + t(a, 5) + ",0);";
                      c.WriteEffSnd(std::string(a.text(0)).c_str(), int(a.toLong(1)), float(a.toDouble(2)),
                                    s.c_str(), 0);
                      return Ret::ok();
                  })
            .doc("(database, owner id, time, a3..a5) a weapon-down sound of the state"),
        M::method("WriteEffDef",
                  [](EffFillMdb& c, MemberArgs& a)
                  {
                      if (a.count() < 7)
                          return Ret::err();
                      // The fifth argument goes before the fourth.
                      const std::string s = "EffMgr.CreateSingleEff(" + std::to_string(a.toLong(3)) + "," +
                                            std::to_string(a.toLong(5)) + "," + std::to_string(a.toLong(4)) + "," +
                                            std::to_string(a.toLong(6)) + ");";
                      c.WriteEffSnd(std::string(a.text(0)).c_str(), int(a.toLong(1)), float(a.toDouble(2)),
                                    s.c_str(), 0);
                      return Ret::ok();
                  })
            .doc("(database, owner id, time, a3..a6) an effect the state creates"),
        M::method("DelEffDef",
                  [](EffFillMdb& c, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      const std::string s = "EffMgr.DelSubEff(" + std::to_string(a.toLong(2)) + ");";
                      // There is no time argument: the third one is the sub-effect, and the time
                      // is fixed. This is the one call that stores kind 1; the other writers pass
                      // 0.
                      c.WriteEffSnd(std::string(a.text(0)).c_str(), int(a.toLong(1)), 0.99f, s.c_str(), 1);
                      return Ret::ok();
                  })
            .doc("(database, owner id, sub-effect) a sub-effect the state removes, at time 0.99"),
        M::method("WriteEffMain",
                  [](EffFillMdb& c, MemberArgs& a)
                  {
                      // Too few arguments give -1, the value a failed write also returns, so a
                      // script can test for both in one way. WriteEffBind does the same, while
                      // WriteEffTrans answers with an error.
                      if (a.count() < 6)
                          return Ret::integer(-1);
                      const std::string file(a.text(0)), kind(a.text(1)), third(a.text(2)), note(a.text(5));
                      return Ret::integer(c.WriteEffMain(file.c_str(), kind.c_str(), third.c_str(),
                                                         int(a.toLong(3)), int(a.toLong(4)), note.c_str()));
                  })
            .doc("(file, kind, shader, delay, life, note) a subeffect_main row: its key, the equal row's, or -1"),
        M::method("WriteEffBind",
                  [](EffFillMdb& c, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::integer(-1);
                      const std::string bone(a.text(0)), bone2(a.text(1));
                      return Ret::integer(
                          c.WriteEffBind(bone.c_str(), bone2.c_str(), int(a.toLong(2)), int(a.toLong(3))));
                  })
            .doc("(bone, second bone, binding type, part index) a subeffect_bind row: its key or -1"),
        M::method("WriteEffTrans",
                  [](EffFillMdb& c, MemberArgs& a)
                  {
                      if (a.count() < 9)
                          return Ret::err();
                      float values[9];
                      for (int i = 0; i < 9; ++i)
                          values[i] = float(a.toDouble(i));
                      return Ret::integer(c.WriteEffTrans(values));
                  })
            .doc("(position, rotation, scale: nine numbers) a subeffect_transform row: its key or -1"),
    });
    return table;
}
