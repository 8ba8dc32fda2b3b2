// CTopListEvent: rank files read and written.
#include "toplistevent.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "itemio.h"
#include "ixprobe.h"
#include "qfxdiskname.h"
#include "rankfile.h"
#include "tbdata.h"
#include "xmem.h"

namespace
{
// Carries two rank lists and their version ids between rank files and the database. Creation reads
// only the version ids; the rows enter the database when script calls ReadFileToDB. Deletion
// writes both tables back, each behind the version id held at that moment, so a SetVerID has to
// come before it to reach the file. A missing or too short file leaves the held version as it was.
constexpr char kServerDb[] = "k_g_server.mdb";
constexpr char kFile1[] = "kestrin_1.rank";
constexpr char kFile2[] = "kestrin_2.rank";

// The whole file, or false when it is missing or unreadable.
bool readWhole(const char* file, std::string& bytes)
{
    struct stat st
    {
    };
    if (qfx::disk::Stat(file, &st) != 0)
        return false;
    FILE* f = qfx::disk::FOpen(file, "rb");
    if (!f)
        return false;
    bytes.assign(size_t(st.st_size > 0 ? st.st_size : 0), '\0');
    // An empty file skips the read but still counts as success, so the caller gets to trace why no
    // rows were applied.
    const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    // Cuts the buffer to what was really read; otherwise the zero filling would be parsed as row
    // data after a short read.
    bytes.resize(got);
    std::fclose(f);
    return true;
}
} // namespace

int32_t CTopListEvent::GetVerId(long list) const
{
    return list == 1 ? m_version1 : list == 2 ? m_version2 : 0;
}

void CTopListEvent::SetVerId(long list, int32_t version)
{
    if (list == 1)
        m_version1 = version;
    else if (list == 2)
        m_version2 = version;
}

void CTopListEvent::OnCreated()
{
    ReadDBVersion(1, kFile1);
    ReadDBVersion(2, kFile2);
    Item::OnCreated();
}

void CTopListEvent::ReadDBVersion(long list, const char* file)
{
    struct stat st
    {
    };
    if (qfx::disk::Stat(file, &st) != 0)
        return;
    FILE* f = qfx::disk::FOpen(file, "rb");
    if (!f)
        return;
    char head[4];
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // At most four bytes are given, so Check can never find a row count and whole stays false;
    // only the version fields matter here.
    const ksc::rankfile::Reading r = ksc::rankfile::Check(head, got);
    if (r.hasVersion)
        SetVerId(list, r.version);
}

void CTopListEvent::ReadFileToDB(long list, const char* file)
{
    std::string bytes;
    if (!readWhole(file, bytes))
        return;
    // The lambda runs inside Read, at most once, while bytes still owns the memory that block
    // points into.
    const ksc::rankfile::Reading r = ksc::rankfile::Read(bytes.data(), bytes.size(),
                                                         [](const char* block, int32_t length)
                                                         { TBDATA::SetRowsByDataBuf(block, length); });
    // The version depends on the first four bytes alone, so it is taken even when the row block is
    // rejected and traced below.
    if (r.hasVersion)
        SetVerId(list, r.version);
    if (!r.whole)
        ixprobe::getInstance()->trace("CTopListEvent::ReadFileToDB %s: %s\n", file, r.reason.c_str());
}

bool CTopListEvent::WriteDBToFile(long list, const char* db, const char* sql, const char* file)
{
    xref<TBDATA::CDBTable> table(new TBDATA::CDBTable());
    table->Select(db, sql);
    // The passes over the rows (collecting them, writing the block, letting
    // them go) run each the other way from the one before: a pass starts on
    // the rows the last one left in the caches.
    std::vector<xref<TBDATA::CDBRow>> rows(size_t(std::max(table->GetRowCount(), 0)));
    // The test comes before the decrement, so the unsigned index never wraps: three rows give 2,
    // 1, 0 and no rows skip the loop. Each row lands in its own slot, which keeps the query's
    // order.
    for (size_t i = rows.size(); i-- > 0;)
        rows[i] = table->GetRow(int(i));
    xmem buffer(__FILE__, __LINE__, "CTopListEvent::WriteDBToFile", 0, 256);
    // This is the id Check expects in front of the row block. Any other list number writes the
    // rows from the first byte on.
    if (list == 1 || list == 2)
        buffer.addInt(uint32_t(GetVerId(list)));
    ItemIo::GetSomeDbRowBuf(buffer, rows.data(), int(rows.size()), nullptr, 0, nullptr, nullptr);
    for (size_t i = rows.size(); i-- > 0;)
    {
        // Touches the row due eight steps later: while row 20 is released, row 12 is prefetched.
        // Rows 7 to 0 have none that far ahead.
        if (i >= 8 && rows[i - 8])
            rows[i - 8]->PrefetchRow(0);
        rows[i] = nullptr;
    }
    // Opening with "wb" empties the old file, so it waits until the new content is complete in the
    // buffer.
    FILE* f = qfx::disk::FOpen(file, "wb");
    if (!f)
    {
        ixprobe::getInstance()->trace("CTopListEvent::WriteDBToFile 打开文件%s失败\n", file);
        return false;
    }
    const size_t size = buffer.size();
    const bool written = size == 0 || std::fwrite(buffer.getBuf(), 1, size, f) == size;
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
    // The close is done whether or not the write succeeded.
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

bool CTopListEvent::OnDelete()
{
    // The saves run before the base class's OnDelete. Their results are ignored, so a failed save
    // does not hold up the deletion.
    WriteDBToFile(1, kServerDb, "SELECT * FROM TopListKill ORDER BY killnum DESC", kFile1);
    WriteDBToFile(2, kServerDb, "SELECT * FROM TopListExp ORDER BY AllExp DESC", kFile2);
    return Item::OnDelete();
}

const script::MemberTable& CTopListEvent::scriptMemberTable()
{
    using M = script::Members<CTopListEvent>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<CTopListEvent, Item>({
        M::method("GetVerID", [](CTopListEvent& e, MemberArgs& a)
                  { return Ret::integer(a.count() == 1 ? e.GetVerId(a.toLong(0)) : 0); })
            .doc("(list) the version id of list 1 or 2; 0 for another"),
        M::method("SetVerID",
                  [](CTopListEvent& e, MemberArgs& a)
                  {
                      if (a.count() != 2)
                          return Ret::err();
                      e.SetVerId(a.toLong(0), int32_t(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(list, version) the version id the next save of list 1 or 2 writes"),
        M::method("ReadFileToDB",
                  [](CTopListEvent& e, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Every number but 1 is the second list.
                      const long list = a.toLong(0) == 1 ? 1 : 2;
                      // The list is 1 or 2 by now, so file and version id belong together: an
                      // argument of 7 reads the second file and sets m_version2.
                      e.ReadFileToDB(list, list == 1 ? kFile1 : kFile2);
                      return Ret::ok();
                  })
            .doc(
                "(list) reads kestrin_1.rank (list 1) or kestrin_2.rank (any other) into the top list table"),
    });
    return t;
}
