#include "aidata/datasource.h"

#include <cstdio>

#include "aiworld/notebox.h"
#include "excel.h"
#include "kitlog.h"
#include "npcmindstart.h"
#include "tbdata.h"

namespace
{
using Fields = std::vector<const DataFieldDef*>;

// The header must be "ID" and the field names in id order; a mismatch is
// shown to the designer at once.
bool HeaderMatches(Excel& table, const DataDefine& def, const Fields& fields)
{
    const char* tableName = table.getSrc();
    const int n = static_cast<int>(fields.size());
    if (table.getXcount(-1) - 1 != n)
    {
        NoteBox(NpcMindText(7), tableName, def.name.c_str());
        return false;
    }
    for (int i = 0; i < n; ++i)
    {
        const char* name = table.getXName(i + 1);
        if (!name || fields[static_cast<size_t>(i)]->name != name)
        {
            NoteBox(NpcMindText(8), tableName, def.name.c_str(), i);
            return false;
        }
    }
    return true;
}

// The first data row whose column 0 holds the id; -1 when none.
int FindRow(Excel& table, int32_t id)
{
    const int rows = table.getYcount();
    for (int y = 0; y < rows; ++y)
        if (table.hasData(0, y, 0) && table.getInt(0, y, 0) == id)
            return y;
    return -1;
}

// A value as the cell's values: the table file keeps ";" only as the
// separator of a cell's values, so the value is stored as its pieces and
// reads back joined, as written.
Excel::Cell CellOf(const std::string& value)
{
    Excel::Cell cell;
    for (size_t start = 0;;)
    {
        const size_t end = value.find(';', start);
        const std::string piece = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty())
            cell.push_back(piece);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (cell.empty())
        cell.emplace_back();
    return cell;
}
} // namespace

// ---- CSVIO ----

CSVIO::~CSVIO() = default;

std::string CSVIO::FileName(const DataDefine& def) const
{
    return folder + def.name + ".csv";
}

bool CSVIO::Data_Load(const DataDefine& def, ObjCanRWData& rw, int32_t id)
{
    Excel table;
    table.setSrc(FileName(def).c_str());
    if (table.getYcount() <= 0)
        return false;
    const Fields fields = def.Ordered();
    if (!HeaderMatches(table, def, fields))
        return false;
    const int y = FindRow(table, id);
    if (y < 0)
        return false;
    const size_t n = fields.size();
    for (size_t i = 0; i < n; ++i)
    {
        const int x = static_cast<int>(i) + 1;
        DataFieldValue v;
        v.field = fields[i];
        const int count = table.getZcount(x, y);
        if (count <= 0)
            v.value = fields[i]->defaultValue;
        for (int z = 0; z < count; ++z)
        {
            const char* piece = table.getString(x, y, z);
            if (z)
                v.value += ';';
            v.value += piece ? piece : "";
        }
        rw.Obj_SetValue(v);
    }
    return true;
}

bool CSVIO::Data_Save(const DataDefine& def, ObjCanRWData& rw, int32_t id)
{
    Excel table;
    table.setSrc(FileName(def).c_str());
    const Fields fields = def.Ordered();
    const size_t n = fields.size();
    size_t row = 0;
    if (table.getYcount() <= 0)
    {
        // A missing or empty file: a new table of the header and this row.
        table.rows.assign(2, Excel::Row(n + 1, Excel::Cell(1)));
        table.rows[0][0] = {"ID"};
        for (size_t i = 0; i < n; ++i)
            table.rows[0][i + 1] = {fields[i]->name};
        row = 1;
    }
    else
    {
        if (!HeaderMatches(table, def, fields))
            return false;
        const int y = FindRow(table, id);
        if (y < 0)
        {
            table.rows.emplace_back(n + 1, Excel::Cell(1));
            row = table.rows.size() - 1;
        }
        else
        {
            row = static_cast<size_t>(y) + 1;
            if (table.rows[row].size() < n + 1)
                table.rows[row].resize(n + 1);
        }
    }
    Excel::Row& target = table.rows[row];
    char number[16];
    std::snprintf(number, sizeof number, "%d", id);
    target[0] = {number};
    for (size_t i = 0; i < n; ++i)
    {
        DataFieldValue v;
        v.field = fields[i];
        rw.Obj_GetValue(v); // "Nil" or the default when the target has none
        target[i + 1] = CellOf(v.value);
    }
    // Every value is written in quotes; the ids and the header are not.
    table.quoteCell = [](size_t r, size_t c) { return r > 0 && c > 0; };
    // Save replaces the file only once the new one is whole, and drops the
    // runtime's cached copy only then.
    return table.Save();
}

// ---- MDBIO ----

MDBIO::~MDBIO() = default;

bool MDBIO::Data_Save(const DataDefine&, ObjCanRWData&, int32_t)
{
    return true;
}

bool MDBIO::Data_Load(const DataDefine& def, ObjCanRWData& rw, int32_t id)
{
    const int32_t key = id;
    TBDATA::CDBRow row(database.c_str(), def.name.c_str(), 0, &key, 0);
    if (!row.IsReady())
    {
        Log("从表%s中找不到数据ID:%d", def.name.c_str(), id);
        return false;
    }
    for (const DataFieldDef* field : def.Ordered())
    {
        DataFieldValue v;
        v.field = field;
        char number[64];
        switch (field->type)
        {
        case DATA_FIELD_INT32:
            std::snprintf(number, sizeof number, "%d", row.GetInt(field->id));
            v.value = number;
            break;
        case DATA_FIELD_FLOAT:
            std::snprintf(number, sizeof number, "%f", static_cast<double>(row.GetFloat(field->id)));
            v.value = number;
            break;
        default:
        {
            const char* text = row.GetString(field->id);
            v.value = text ? text : field->defaultValue;
        }
        }
        rw.Obj_SetValue(v);
    }
    return true;
}

// ---- script classes ----

CSVDB::~CSVDB() = default;
MDBDB::~MDBDB() = default;

const script::MemberTable& CSVDB::scriptMemberTable()
{
    using M = script::Members<CSVDB>;
    static const script::MemberTable t = script::MemberTable::make<CSVDB, Item>({
        M::setter("SavePath",
                  [](CSVDB& d, script::MemberArgs& a)
                  {
                      // A "/" is added even after a separator: "ai/" names "ai//npc.csv",
                      // which opens the same file.
                      d.io.folder = std::string(a.count() > 0 ? a.text(0) : std::string_view()) + "/";
                      return true;
                  })
            .doc("(folder) the folder of the data sets' files (\"/\" is added)"),
    });
    return t;
}

const script::MemberTable& MDBDB::scriptMemberTable()
{
    using M = script::Members<MDBDB>;
    static const script::MemberTable t = script::MemberTable::make<MDBDB, Item>({
        M::setter("SetMDB",
                  [](MDBDB& d, script::MemberArgs& a)
                  {
                      d.io.database = std::string(a.count() > 0 ? a.text(0) : std::string_view());
                      return true;
                  })
            .doc("(file) the Access database the records are read from"),
    });
    return t;
}

ObjDBIO* DataSourceOf(script::ScriptObject* value, const char* className, script::VREF& holder)
{
    if (!value || !className)
        return nullptr;
    script::VREF inner = value->exuviate();
    script::VREF as = inner ? inner->QueryInterface(className) : script::VREF();
    if (!as)
        return nullptr;
    ObjDBIO* io = nullptr;
    if (auto* csv = dynamic_cast<CSVDB*>(as.get()))
        io = &csv->io;
    else if (auto* mdb = dynamic_cast<MDBDB*>(as.get()))
        io = &mdb->io;
    if (io)
        holder = as;
    return io;
}
