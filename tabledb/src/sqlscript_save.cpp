// Saving rows back to their SQL data source on the worker thread.
#include <cstring>
#include <memory>

#include "dbconvert.h"
#include "dbset.h"
#include "filedatainterface.h"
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
    // Only SQL data sources are RowStore's; an Access database is written
    // into the file its table was read from. A database the set has no data
    // source for is taken as a file when the set knows its table, and left
    // to RowStore's own definitions otherwise.
    const DbDataSource* source = DbSet::GetDataSource(database);
    if (!source || source->kind == DBSOURCE_ACCESS)
    {
        uint32_t tableNo = DbSet::FindTableNo(database, table);
        const char* folder = tableNo ? DbSet::GetAdoDbPath(tableNo) : nullptr;
        if (folder)
        {
            saved.target = SQLSaveRow::Target::File;
            saved.file = std::string(folder) + saved.database;
        }
        else if (source)
            saved.target = SQLSaveRow::Target::None;
    }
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

// What a trace names as the row's place: its data source, or its file.
std::string placeOf(const SQLSaveRow& row)
{
    return row.target == SQLSaveRow::Target::File ? row.file : row.database;
}

// Where one save request writes its rows, one record at a time.
class SaveWriter
{
public:
    virtual ~SaveWriter() = default;
    // Whether the writer can take rows at all.
    virtual bool ready() = 0;
    // Opens the edit records of the query.
    virtual bool open(const char* query) = 0;
    virtual int records() = 0;
    virtual void addNew() = 0;
    virtual bool set(int field, const std::string& bytes) = 0;
    virtual bool update() = 0;
    // Whether a failure was the connection's, so that the save is worth
    // trying again later.
    virtual bool broken() = 0;
};

// An SQL data source through RowStore's command service; its connection is
// the one of the data source's name.
class SqlWriter final : public SaveWriter
{
public:
    SqlWriter(CSQLDBCommandInterface* command, std::string database)
        : m_command(command), m_database(std::move(database))
    {
    }
    bool ready() override { return !broken(); }
    bool open(const char* query) override { return m_command->GetRecord(query); }
    int records() override { return m_command->GetEditRecordCount(); }
    void addNew() override { m_command->AddNew(); }
    bool set(int field, const std::string& bytes) override
    {
        return m_command->SetFieldData(field, bytes.data(), int(bytes.size()));
    }
    bool update() override { return m_command->Update(); }
    bool broken() override { return !m_command || m_command->GetAdoDataBase(m_database.c_str()) == nullptr; }

private:
    CSQLDBCommandInterface* m_command;
    std::string m_database;
};

// An Access-format file through a DocStore connection of the request's own,
// opened once for all its rows. A file that cannot be opened or written is
// not a connection that may come back: its failures are final.
class FileWriter final : public SaveWriter
{
public:
    explicit FileWriter(const std::string& path)
    {
        CFileDataInterface* files = DbGetFileDataInterface();
        if (files)
            files->CreateAdoDataBase(m_file);
        m_open = m_file && m_file->OpenAccess(path.c_str());
        if (!m_open)
            ixprobe::getInstance()->traceLevel(56, "SQLScript::_SaveData:打开数据库错误[%s]\r\n", path.c_str());
    }
    bool ready() override { return m_open; }
    bool open(const char* query) override { return m_file->GetRecord(query) && m_file->GetRecordCount() >= 0; }
    int records() override { return m_file->GetRecordCount(); }
    void addNew() override { m_file->AddNew(); }
    bool set(int field, const std::string& bytes) override
    {
        return m_file->SetFieldData(field, bytes.data(), int(bytes.size()));
    }
    bool update() override { return m_file->Update(); }
    bool broken() override { return false; }

private:
    xref<iAdoDataBase> m_file;
    bool m_open = false;
};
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
    // an SQL data source's connection is gone, retried later with the whole
    // request.
    enum class Outcome { Saved, Refused, Broken } outcome = Outcome::Saved;
    static const SQLSaveRow kNoRow;
    const SQLSaveRow& first = request->saveRows.empty() ? kNoRow : request->saveRows[0];
    std::unique_ptr<SaveWriter> writer;
    switch (first.target)
    {
    case SQLSaveRow::Target::Sql:
        writer = std::make_unique<SqlWriter>(DbGetSQLDBCommandInterface(), first.database);
        break;
    case SQLSaveRow::Target::File:
        writer = std::make_unique<FileWriter>(first.file);
        break;
    case SQLSaveRow::Target::None:
        ixprobe::getInstance()->traceLevel(56, "SQLScript::_SaveData:数据库不是SQL数据源,也没有定义的数据表[%s][%s]\r\n",
                                           first.database.c_str(), first.table.c_str());
        outcome = Outcome::Refused;
        break;
    }
    if (writer && !writer->ready())
        outcome = writer->broken() ? Outcome::Broken : Outcome::Refused;

    for (size_t i = 0; outcome == Outcome::Saved && i < request->saveRows.size(); ++i)
    {
        const SQLSaveRow& row = request->saveRows[i];
        char condition[1024] = "";
        std::string key = conditionValue(row);
        bool haveCondition = GetSelect(condition, sizeof(condition), row.keyName.c_str(), key.data(), row.keyType);
        std::string query = "SELECT * FROM " + row.table + " WHERE " + condition;
        if (row.database != first.database || row.target != first.target || row.file != first.file)
        {
            ixprobe::getInstance()->traceLevel(56, "SQLScript::_SaveData:[%s][%s][%s]\r\n", placeOf(first).c_str(),
                                               placeOf(row).c_str(), query.c_str());
            outcome = Outcome::Refused;
            break;
        }
        if (!haveCondition)
        {
            outcome = Outcome::Refused;
            break;
        }
        bool written = writer->open(query.c_str());
        if (written && writer->records() == 0)
        {
            writer->addNew();
            written = writer->set(row.keyField, row.keyBytes);
        }
        if (written)
        {
            for (const auto& field : row.fields)
            {
                if (!writer->set(field.index, field.bytes))
                {
                    reply->success = false;
                    break;
                }
            }
            written = writer->update();
            if (written && !reply->success && writer->broken())
                written = false;
        }
        if (!written)
        {
            outcome = writer->broken() ? Outcome::Broken : Outcome::Refused;
            ixprobe::getInstance()->traceLevel(56, "SQLScript::_SaveData:保存失败[%s][%s]%s\r\n",
                                               placeOf(row).c_str(), query.c_str(),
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
