// Saving one value from text into a row and into the record of its Access
// file (the table editor's save).
//
// The row is changed only once everything the file write needs is known
// (file present and writable, table loaded, key condition built), so a save
// that cannot reach the file leaves memory as it was; DocStore's own
// failures are reported by DocStore and do not change the result.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbconvert.h"
#include "dberrorbox.h"
#include "dbrow.h"
#include "dbset.h"
#include "dbtabledriver.h"
#include "filedatainterface.h"
#include "ixprobe.h"
#include "qfxdiskname.h"
#include "tablecache_main.h"
#include "xassert.h"

namespace
{
enum class FileState
{
    Writable,
    Missing,
    ReadOnly,
};

// The one place where the save hands a file name to the system. A file
// without any write permission bit counts as read-only also for a user whom
// the system would let write it anyway.
FileState fileStateOf(const char* path)
{
    struct stat st;
    if (qfx::disk::Stat(path, &st) != 0)
        return FileState::Missing;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || qfx::disk::Access(path, W_OK) != 0)
        return FileState::ReadOnly;
    return FileState::Writable;
}

uint8_t fieldTypeOf(const DbTableDriver* driver, int32_t index)
{
    const std::vector<FieldDef*>& fields = driver->m_DataDef.fields;
    if (index < 0 || size_t(index) >= fields.size() || !fields[size_t(index)])
        return 0;
    return uint8_t(fields[size_t(index)]->adoType);
}

// The key text as the row lookup and the condition builder read it: texts
// as they are, numbers by GetDataByStr (a small integer widened to the 32
// bits the index lookup takes). Room for the widest value and a NUL.
std::vector<char> keyValueOf(const char* key, uint8_t type, int& length)
{
    size_t textBytes = std::strlen(key) + 1;
    std::vector<char> value(std::max<size_t>(textBytes, 32), '\0');
    if (DbIsTextType(type))
    {
        std::memcpy(value.data(), key, textBytes);
        length = int(textBytes);
        return value;
    }
    length = GetDataByStr(key, type, value.data());
    if (type == DBTYPE_SMALLINT)
    {
        int16_t narrow;
        std::memcpy(&narrow, value.data(), sizeof narrow);
        int32_t wide = narrow;
        std::memcpy(value.data(), &wide, sizeof wide);
    }
    return value;
}

constexpr char kDateFormatMessage[] = "数据格式错误，正确的格式形如:2009-6-18 15:33:25";
} // namespace

bool DbSet::SaveDataToDb(const char* database, const char* table, int32_t keyField, const char* key,
                         int32_t field, const char* value)
{
    ixprobe* probe = ixprobe::getInstance();
    uint32_t tableNo = GetTableNo(database, table);
    const DbTableInfo* info = GetTableInfo(tableNo);
    xassert(info != nullptr, "pTableInfo!=NULL", __FILE__, __LINE__);
    if (!info || !key || !value)
        return false;
    const uint8_t useType = info->useType;
    const std::string folder = GetAdoDbPath(tableNo);
    const std::string path = folder + database;

    switch (fileStateOf(path.c_str()))
    {
    case FileState::Missing:
        probe->trace("数据库不存在[%s]", path.c_str());
        return false;
    case FileState::ReadOnly:
        probe->trace("请用SVN锁定这个数据库[%s]", path.c_str());
        return false;
    case FileState::Writable:
        break;
    }

    // A table defined but not loaded yet is loaded now.
    xref<DbTableDriver> driver(GetTableDriver(tableNo));
    if (!driver)
        return false;

    const uint8_t keyType = fieldTypeOf(driver, keyField);
    int keyLength = 0;
    std::vector<char> keyValue = keyValueOf(key, keyType, keyLength);
    FieldDef* keyDef = keyType ? driver->m_DataDef.fields[size_t(keyField)] : nullptr;
    char condition[256];
    if (!keyDef || !GetSelect(condition, sizeof condition, keyDef->name, keyValue.data(), keyType))
    {
        probe->trace("DbSet::SaveDataToDb:键值无法用于查询[%s][%s] key=%d", database, table, int(keyField));
        return false;
    }

    xref<DbRow> row(new DbRow);
    row->Open(tableNo, keyField, keyValue.data(), 0);

    const uint8_t type = fieldTypeOf(driver, field);
    bool done = false;
    bool isText = false;
    switch (type)
    {
    case DBTYPE_SMALLINT:
        done = row->SetSmallInt(field, int16_t(std::atoi(value)));
        break;
    case DBTYPE_INTEGER:
        done = row->SetInt(field, std::atoi(value));
        break;
    case DBTYPE_SINGLE:
        done = row->SetFloat(field, float(std::atof(value)));
        break;
    case DBTYPE_DOUBLE:
        done = row->SetDouble(field, std::atof(value));
        break;
    case DBTYPE_DATE:
    case DBTYPE_DBTIMESTAMP:
    {
        int parts[6];
        if (std::sscanf(value, "%d-%d-%d %d:%d:%d", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                        &parts[5]) != 6)
        {
            probe->trace("%s", kDateFormatMessage);
            break;
        }
        DbDateTime date{};
        if (GetDataByStr(value, type, &date) != 0)
            done = row->SetDateTime(field, &date);
        break;
    }
    case DBTYPE_BOOLEAN:
        done = row->SetBOOL(field, std::atoi(value) == 1);
        break;
    case DBTYPE_UNSIGNEDTINYINT:
        done = row->SetByte(field, uint8_t(std::atoi(value)));
        break;
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
        done = row->SetBigInt(field, std::strtoll(value, nullptr, 10));
        break;
    case DBTYPE_BINARY:
    case DBTYPE_VARBINARY:
    case DBTYPE_LONGVARBINARY:
        // Binary values are not saved from text.
        break;
    case DBTYPE_CHAR:
    case DBTYPE_WCHAR:
    case DBTYPE_VARCHAR:
    case DBTYPE_VARWCHAR:
    case DBTYPE_LONGVARWCHAR:
        isText = true;
        // The file takes at most 65535 bytes with the NUL; a cut text is not
        // saved.
        if (std::strlen(value) >= 0xFFFF)
            break;
        if (useType == DBUSETYPE_BUF)
        {
            // The rows of such a table read their texts from one packed block
            // that cannot grow in place.
            probe->trace("字符串类型的字段可以保存到数据库中，但是不能立刻修改内存中的值!!!");
            done = true;
        }
        else
            done = row->SetString(field, value);
        break;
    default:
        DbErrorBox("DbSet::SaveDataToDb:内部错误：未处理的数据类型:[%d]", int(type));
        break;
    }
    if (!done)
        return false;

    const void* bytes = value;
    uint16_t count = 0;
    if (isText)
        count = uint16_t(std::strlen(value) + 1);
    else
        bytes = row->GetData(field, &count);
    std::string sql = std::string("SELECT * FROM ") + table + " WHERE " + condition;
    DbGetFileDataInterface()->SetDbFieldData(folder.c_str(), database, keyField, keyValue.data(), keyLength,
                                             sql.c_str(), field, bytes, count);
    return true;
}
