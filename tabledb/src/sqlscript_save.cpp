// Saving rows back to their SQL data source on the worker thread.
#include <cstring>

#include "dbconvert.h"
#include "ixprobe.h"
#include "sqldbcommandinterface.h"
#include "sqlthread.h"
#include "tablecache_main.h"
#include "xmem.h"

namespace
{
std::string fieldBytes(CDBRowInterface* row, int index)
{
    uint16_t length = 0;
    const char* bytes = row->GetData(index, &length);
    return bytes ? std::string(bytes, length) : std::string();
}

SQLSaveRow snapshot(CDBRowInterface* row, const int32_t* fields, int32_t fieldCount)
{
    SQLSaveRow saved;
    const char* database = row->GetDbName();
    const char* table = row->GetTableName();
    saved.database = database ? database : "";
    saved.table = table ? table : "";
    saved.keyField = row->GetKeyIndex();
    const char* keyName = row->GetFieldName(saved.keyField);
    saved.keyName = keyName ? keyName : "";
    saved.keyType = row->GetFieldType(saved.keyField);
    saved.keyBytes = fieldBytes(row, saved.keyField);
    auto add = [&](int index)
    {
        if (index != saved.keyField)
            saved.fields.push_back({index, fieldBytes(row, index)});
    };
    if (fieldCount > 0 && fields)
        for (int32_t i = 0; i < fieldCount; ++i)
            add(fields[i]);
    else
        for (int i = 0, count = row->GetFieldCount(); i < count; ++i)
            add(i);
    return saved;
}

// The condition reads the key as its stored bytes; a text key also needs
// its terminating NUL, and short numeric bytes must not be read past.
std::string conditionValue(const SQLSaveRow& row)
{
    std::string value = row.keyBytes;
    value.resize(std::max<size_t>(value.size(), 8), '\0');
    value.push_back('\0');
    return value;
}
} // namespace

namespace SQLScript
{
void SaveData(CDBRowInterface** rows, int32_t rowCount, const int32_t* fields, int32_t fieldCount,
              SQLSaveDone done, void* user)
{
    if (!rows || rowCount <= 0)
        return;
    xref<SQLOper_struct> request(new SQLOper_struct);
    request->rows.reserve(size_t(rowCount));
    request->saveRows.reserve(size_t(rowCount));
    for (int32_t i = 0; i < rowCount; ++i)
    {
        request->rows.emplace_back(rows[i]);
        request->saveRows.push_back(snapshot(rows[i], fields, fieldCount));
    }
    request->done = done;
    request->user = user;
    request->rowCount = rowCount;
    if (fields && fieldCount > 0)
        request->fields.assign(fields, fields + fieldCount);
    request->code = 3;
    SQLAppendRequest(request.get());
}

bool _SaveData(SQLOper_struct* request)
{
    xref<SQLOper_struct> reply(new SQLOper_struct);
    reply->done = request->done;
    reply->user = request->user;
    reply->rows = std::move(request->rows);
    request->rows.clear();
    reply->code = 3;
    reply->success = true;

    // A failure is either final (the reply reports false at once) or, when
    // the connection is gone, retried later with the whole request.
    enum class Outcome { Saved, Refused, Broken } outcome = Outcome::Saved;
    CSQLDBCommandInterface* command = DbGetSQLDBCommandInterface();
    const std::string& firstDatabase = request->saveRows.empty() ? std::string() : request->saveRows[0].database;
    auto connectionBroken = [&] { return command->GetAdoDataBase(firstDatabase.c_str()) == nullptr; };
    if (!command || connectionBroken())
        outcome = Outcome::Broken;

    for (size_t i = 0; outcome == Outcome::Saved && i < request->saveRows.size(); ++i)
    {
        const SQLSaveRow& row = request->saveRows[i];
        char condition[1024] = "";
        std::string key = conditionValue(row);
        bool haveCondition = GetSelect(condition, sizeof(condition), row.keyName.c_str(), key.data(), row.keyType);
        std::string query = "SELECT * FROM " + row.table + " WHERE " + condition;
        if (row.database != firstDatabase)
        {
            ixprobe::getInstance()->traceLevel(56, "SQLScript::_SaveData:[%s][%s][%s]\r\n", firstDatabase.c_str(),
                                               row.database.c_str(), query.c_str());
            outcome = Outcome::Refused;
            break;
        }
        if (!haveCondition)
        {
            outcome = Outcome::Refused;
            break;
        }
        bool written = command->GetRecord(query.c_str());
        if (written && command->GetEditRecordCount() == 0)
        {
            command->AddNew();
            written = command->SetFieldData(row.keyField, row.keyBytes.data(), int(row.keyBytes.size()));
        }
        if (written)
        {
            for (const auto& field : row.fields)
            {
                if (!command->SetFieldData(field.index, field.bytes.data(), int(field.bytes.size())))
                {
                    reply->success = false;
                    break;
                }
            }
            written = command->Update();
            if (written && !reply->success && connectionBroken())
                written = false;
        }
        if (!written)
        {
            outcome = connectionBroken() ? Outcome::Broken : Outcome::Refused;
            ixprobe::getInstance()->traceLevel(56, "SQLScript::_SaveData:保存失败[%s][%s]%s\r\n",
                                               row.database.c_str(), query.c_str(),
                                               outcome == Outcome::Broken ? "连接断开,稍后重试" : "");
        }
    }
    if (outcome == Outcome::Broken)
    {
        request->rows = std::move(reply->rows);
        reply->rows.clear();
        return false;
    }
    if (outcome == Outcome::Refused)
        reply->success = false;
    SQLPostReply(reply.get());
    return true;
}
} // namespace SQLScript
