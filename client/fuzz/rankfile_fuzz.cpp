// Rank files from disk as the top lists read them: the version and row
// block checks on arbitrary bytes, and the block applied to a defined top
// list table only when the checks pass. The checks read nothing past the
// bytes (the input is copied to a buffer of exactly its size); a rejected
// file hands nothing to the database and leaves the table's row as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define TBDATAFIXTURE_CHECK(condition) ((condition) ? (void)0 : std::abort())
#include "dataset.h"
#include "dbrow.h"
#include "dbset.h"
#include "interface/toplist/rankfile.h"
#include "tbdatafixture.h"
#include "winmsgbox.h"
#include "xmem.h"

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}

xref<DbMemMgr> definition()
{
    tbdatafixture::TableBuilder t({{"id", DBTYPE_INTEGER, 4, true},
                                   {"name", DBTYPE_VARCHAR, 32, false},
                                   {"killnum", DBTYPE_INTEGER, 4, true}});
    return tbdatafixture::bufferOf(t.m_image);
}

struct Tables
{
    DbSet set;
    xref<DbRow> held;

    Tables()
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        set.SetRowKey("k_g_server.mdb", "TopListKill", 0, DBUSETYPE_NORMAL);
        check(set.CreateTable("k_g_server.mdb", "TopListKill", definition(), nullptr, nullptr));
        int32_t id = 1;
        held = xref<DbRow>(new DbRow);
        held->Open("k_g_server.mdb", "TopListKill", 0, &id, 1);
        check(held->IsValid());
        held->SetString(1, "first");
        held->SetInt(2, 7);
    }

    // The held row's bytes, field by field.
    std::string image()
    {
        std::string out;
        for (int f = 0; f < held->GetFieldCount(); ++f)
        {
            uint16_t n = 0;
            const char* bytes = held->GetData(f, &n);
            out += std::to_string(n) + ":" + (bytes ? std::string(bytes, n) : std::string()) + ";";
        }
        return out;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tables* tables = new Tables;
    std::vector<char> file(data, data + size);
    const std::string before = tables->image();
    bool handed = false;
    const ksc::rankfile::Reading r = ksc::rankfile::Read(file.empty() ? nullptr : file.data(), file.size(),
                                                         [&](const char* block, int32_t length)
                                                         {
                                                             handed = true;
                                                             tables->set.SetRowsByDataBuf(block, length);
                                                         });
    check(r.hasVersion == (size >= 4));
    check(handed == r.whole);
    if (!r.whole)
    {
        check(!r.reason.empty());
        check(tables->image() == before);
    }
    return 0;
}
