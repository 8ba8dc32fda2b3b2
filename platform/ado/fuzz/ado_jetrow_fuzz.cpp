// Row bytes of any kind in a genuine Access (Jet 4) file, read through the
// layer as the Access back-end reads it: every value comes out with its
// column's type and within its column's size, or the read fails with a
// clear error; nothing is read outside the page or the file.
//
// The file is written by our fixture writer once (table "items" with every
// column kind); the input takes the place of the bytes of its one row.
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there (the
// rows the fixture writer writes for the game's items, NULLs included) and
// ends.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "ado.h"
#include "jet_game_fixture.h"

namespace
{
constexpr size_t kPage = 4096;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The game's tables with their Chinese memo as GBK bytes: this build does
// not turn the source's UTF-8 into GBK.
std::vector<jetfixture::Table> gameTables()
{
    std::vector<jetfixture::Table> tables = GameJetTables();
    for (jetfixture::Table& t : tables)
        for (auto& row : t.rows)
            for (jetfixture::Value& v : row)
                if (const auto* text = std::get_if<std::string>(&v); text && *text == kJetGbkMemo)
                    v = std::string("\xD6\xD0\xCE\xC4\xB1\xB8\xD7\xA2");
    return tables;
}

uint16_t get16(const std::vector<uint8_t>& b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// The file of table "items" holding the one given row of the game's items.
std::vector<uint8_t> fileWithRow(size_t row)
{
    jetfixture::Table items = gameTables()[0];
    items.rows = {items.rows[row]};
    items.indexes.clear();
    return jetfixture::Write({items});
}

// The data page of "items": the page after its definition, the last
// definition in the file.
size_t dataPageOf(const std::vector<uint8_t>& file)
{
    size_t definition = 0;
    for (size_t at = kPage; at + kPage <= file.size(); at += kPage)
        if (file[at] == 0x02)
            definition = at;
    check(definition && file[definition + kPage] == 0x01 && get16(file, definition + kPage + 12) == 1);
    return definition + kPage;
}

std::string rowOf(const std::vector<uint8_t>& file)
{
    const size_t page = dataPageOf(file);
    const size_t start = get16(file, page + 14) & 0x1FFF;
    return std::string(reinterpret_cast<const char*>(file.data() + page + start), kPage - start);
}

void writeSeeds(const std::string& folder)
{
    for (size_t row = 0; row < 3; ++row)
        std::ofstream(folder + "/items_row" + std::to_string(row + 1), std::ios::binary) << rowOf(fileWithRow(row));
}

std::string g_path;
std::vector<uint8_t> g_file;
size_t g_page = 0;

void readAll()
{
    _ConnectionPtr conn;
    conn.CreateInstance();
    conn->PutProvider("Microsoft.Jet.OLEDB.4.0");
    conn->Open(g_path.c_str(), "", "", -1);
    conn->PutCursorLocation(adUseClient);
    _RecordsetPtr r;
    r.CreateInstance();
    r->Open(_variant_t("SELECT * FROM items"), _variant_t(static_cast<IDispatch*>(conn.GetInterfacePtr()), true),
            adOpenForwardOnly, adLockReadOnly, adCmdText);
    FieldsPtr fields = r->GetFields();
    const long count = fields->GetCount();
    for (; !r->GetEOF(); r->MoveNext())
        for (int i = 0; i < int(count); ++i)
        {
            FieldPtr field = fields->GetItem(_variant_t(i));
            _variant_t v = field->GetValue();
            if (v.vt == VT_BSTR)
                check(SysStringLen(v.bstrVal) <= 65535);
            if (field->GetType() == adWChar && field->GetDefinedSize() > 0 && v.vt == VT_BSTR)
                check(SysStringLen(v.bstrVal) <= size_t(field->GetDefinedSize()));
            if (v.vt == (VT_ARRAY | VT_UI1))
                check(v.parray->rgsabound[0].cElements <= kPage * 64);
        }
    r->Close();
    conn->Close();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ORVANE_FUZZ_SEEDS"))
    {
        writeSeeds(folder);
        std::exit(0);
    }
    g_file = fileWithRow(0);
    g_page = dataPageOf(g_file);
    const std::string folder = (std::filesystem::temp_directory_path() / ("ado_jetrow_fuzz_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    g_path = folder + "/items.mdb";
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(g_path).parent_path()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The page header (14 bytes) and the one entry of the row table stay.
    if (size > kPage - 16)
        return 0;
    std::vector<uint8_t> file = g_file;
    uint8_t* page = file.data() + g_page;
    std::memset(page + 16, 0, kPage - 16);
    std::memcpy(page + kPage - size, data, size);
    put16(file, g_page + 14, uint32_t(kPage - size));
    put16(file, g_page + 2, uint32_t(kPage - size - 16));
    std::ofstream(g_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    try
    {
        readAll();
    }
    catch (const _com_error&)
    {
        // A damaged row is refused with its error.
    }
    return 0;
}
