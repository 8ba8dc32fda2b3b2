// MdbCheck: the state class column checked against the relations.
#include "mdbcheck.h"

#include "ixprobe.h"
#include "tbdata.h"
#include "winmsgbox.h"

namespace
{
// Which relations each class 1..12 needs: A, M, R, P.
constexpr bool kClasses[12][4] = {
    {false, false, false, false}, {false, false, false, true}, {false, true, false, false},
    {true, false, false, false},  {true, true, false, false},  {true, false, false, true},
    {false, true, false, true},   {true, true, false, true},   {false, false, true, false},
    {false, true, true, false},   {true, false, true, false},  {true, true, true, false},
};
// The order A, M, R, P is shared with the columns of kClasses, with sizes in CheckUserMdb and with
// Verdict::notes. Index k must mean the same relation in all of them, so they can only be
// reordered together.
constexpr const char* kRelations[4] = {"stateattackdef", "statemovedef", "staterotedef", "stateprcdef"};
// Reports for note 1: the named relation should have been filled but was not.
constexpr const char* kMissing[4] = {"+attdef该填却没填+", "+movedef该填却没填+", "+rotedef该填却没填+",
                                     "+prcdef该填却没填+"};
// Reports for note 2: the named relation was filled although it should not have been.
constexpr const char* kExtra[4] = {"+attdef不该填却填了+", "+movedef不该填却填了+", "+rotedef不该填却填了+",
                                   "+prcdef不该填却填了+"};
// Says that no such combination exists; used when cls is -1.
constexpr char kNoSuchClass[] = "虾米啊，压根没这个组合方式";
// Says that class_name and the relations do not match.
constexpr char kMismatch[] = "class_name 与 relation对不上";
} // namespace

// Gives two separate results: the class whose table row equals the flags, and the differences from
// the class already filled in. With A and M present the class is 5; if 2 was filled in, which
// needs P alone, the notes are 2, 2, 0, 1.
MdbCheck::Verdict MdbCheck::Classify(bool a, bool m, bool r, bool p, int filled)
{
    const bool present[4] = {a, m, r, p};
    Verdict v;
    // The rows of kClasses are all different, so the first match is the only one. No relation at
    // all is a valid combination, class 1; the four combinations with both R and P are not in the
    // table and leave cls at -1.
    for (int c = 0; c < 12; ++c)
    {
        bool same = true;
        for (int k = 0; k < 4; ++k)
            same = same && kClasses[c][k] == present[k];
        if (same)
        {
            v.cls = c + 1;
            break;
        }
    }
    // Keeps filled - 1 inside the table. A number outside 1 to 12 has no requirements to compare
    // with, so the notes stay 0.
    if (filled >= 1 && filled <= 12)
        for (int k = 0; k < 4; ++k)
        {
            const bool must = kClasses[filled - 1][k];
            v.notes[k] = must && !present[k] ? 1 : !must && present[k] ? 2 : 0;
        }
    return v;
}

void MdbCheck::CheckUserMdb(bool write)
{
    ixprobe* probe = ixprobe::getInstance();
    probe->trace("开始检测 库名 %s \n", m_db.c_str());
    // Without a table set there is nothing to select.
    xref<TBDATA::CDBTable> table =
        m_db.empty() || m_table.empty()
            ? xref<TBDATA::CDBTable>(new TBDATA::CDBTable())
            : xref<TBDATA::CDBTable>(new TBDATA::CDBTable(m_db.c_str(), m_table.c_str(), true));
    const int count = table->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = table->GetRow(i);
        if (!row || !row->IsValid())
            continue;
        // Starts at zero, so a missing relation table or a relation that can't be selected counts
        // as having no rows.
        int sizes[4] = {};
        xref<TBDATA::CRelateTable> relate = row->GetRelateTable();
        for (int k = 0; k < 4; ++k)
            if (relate && relate->SelectRelate(kRelations[k]))
                sizes[k] = relate->GetRowCount();
        const int state = row->GetInt(0);
        const int filled = row->GetInt(8);
        // Only whether rows exist matters for the class; the exact counts are kept for the trace.
        const Verdict v = Classify(sizes[0] > 0, sizes[1] > 0, sizes[2] > 0, sizes[3] > 0, filled);
        if (write)
        {
            // Without a matching class, column 8 keeps its old value. The message box halts the
            // loop until it is closed, once for each such state.
            if (v.cls == -1)
            {
                MessageBoxA(nullptr, "有的组合方式没有，这个没法填表，详细信息到打印中查看", "错误", MB_OK);
                probe->trace("写入错误报告stateid %d , AttSize %d , MoveSize %d , RoteSize %d , PrcSize %d , "
                             "应该的class_name %d , 填的class_name %d , 报告 %s \n",
                             state, sizes[0], sizes[1], sizes[2], sizes[3], v.cls, filled, kNoSuchClass);
            }
            else
            {
                // Stored and saved for each state with a class, even when the column already held
                // that number.
                row->SetInt(8, v.cls);
                row->SaveDataToDB();
            }
            // Write mode ends here for the row, so the mismatch trace below belongs to check mode
            // alone.
            continue;
        }
        if (v.cls != -1 && v.cls == filled)
            continue;
        // Stays empty when the filled class is outside 1 to 12, since Classify then sets no notes.
        std::string notes;
        for (int k = 0; k < 4; ++k)
            notes += v.notes[k] == 1 ? kMissing[k] : v.notes[k] == 2 ? kExtra[k] : "";
        probe->trace(
            "查错检测stateid %d , AttSize %d , MoveSize %d , RoteSize %d , PrcSize %d , 应该的class_name "
            "%d , 填的class_name %d , 报告 %s 不对的表 %s\n",
            state, sizes[0], sizes[1], sizes[2], sizes[3], v.cls, filled,
            v.cls == -1 ? kNoSuchClass : kMismatch, notes.c_str());
    }
    probe->trace("检测结束 库名 %s \n", m_db.c_str());
}

const script::MemberTable& MdbCheck::scriptMemberTable()
{
    using M = script::Members<MdbCheck>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<MdbCheck, Item>({
        M::method("SetInfo",
                  [](MdbCheck& c, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      c.SetInfo(std::string(a.text(0)), std::string(a.text(1)));
                      return Ret::ok();
                  })
            .doc("(database, table) the state definition table to check"),
        M::method("AddRelation",
                  [](MdbCheck& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.AddRelation(std::string(a.text(0)));
                      return Ret::ok();
                  })
            .doc("(name) noted; the four state relations are fixed"),
        M::method("CheckUserMdb",
                  [](MdbCheck& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.CheckUserMdb(a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(write) traces every state whose class_name disagrees with its relations; write mode "
                 "stores and saves the class"),
    });
    return t;
}
