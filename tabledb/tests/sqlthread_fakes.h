/*
 * Lets tests drive the SQL worker without a database, by supplying both ends of a save. FakeRow
 * provides the names, types and raw bytes a save reads, and ScriptedCommand receives the resulting
 * calls and logs them as text to compare. The position of a call in that log is also its number,
 * which the tests use to choose where a failure or an extra action happens. publishCommand enters
 * a command service in the shared data map, and must run before the code under test looks the
 * service up.
 */
#pragma once
// Fakes for the SQL worker tests: a row that answers from plain fields and
// a command service that records what it is asked and fails on demand.
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbrowinterface.h"
#include "sqldbcommandinterface.h"
#include "xobject.h"
#include "xsharedatamap.h"

namespace sqltest
{
struct FakeField
{
    std::string name;
    uint8_t type;
    // The value exactly as GetData hands it out: an integer as its raw bytes, text with its
    // terminating zero included.
    std::string bytes;
};

// Only the field data, the names, the types and the key index carry information; the typed getters
// return fixed values and the setters store nothing. The members are public so that a test can
// alter a row after queuing it and check which values were saved.
class FakeRow : public xobjectT<CDBRowInterface>
{
public:
    FakeRow(std::string database, std::string table, int key, std::vector<FakeField> fields)
        : database(std::move(database)), table(std::move(table)), key(key), fields(std::move(fields))
    {
    }
    std::string database, table;
    int key;
    std::vector<FakeField> fields;

    void Open(const char*, const char*, int, const void*, uint8_t) override {}
    void Open(uint32_t, int, const void*, uint8_t) override {}
    bool GetBOOL(int) override { return false; }
    uint8_t GetByte(int) override { return 0; }
    int16_t GetSmallInt(int) override { return 0; }
    int32_t GetInt(int) override { return 0; }
    float GetFloat(int) override { return 0; }
    double GetDouble(int) override { return 0; }
    const DbDateTime* GetDateTime(int) override { return nullptr; }
    int64_t GetBigInt(int) override { return 0; }
    const char* GetString(int) override { return nullptr; }
    const char* GetBinary(int, uint16_t*) override { return nullptr; }
    int64_t GetReserved64(int) override { return 0; }
    char* GetData(int index, uint16_t* length) override
    {
        // at() throws on an index out of range, a negative one included, since the cast makes it
        // huge. The reference matters: the returned pointer leads into the row's own string and is
        // valid only until those bytes change.
        std::string& bytes = fields.at(size_t(index)).bytes;
        // The length is 16 bits wide, so a field must stay within 65535 bytes.
        if (length)
            *length = uint16_t(bytes.size());
        return bytes.data();
    }
    bool SetBOOL(int, bool) override { return false; }
    bool SetByte(int, uint8_t) override { return false; }
    bool SetSmallInt(int, int16_t) override { return false; }
    bool SetInt(int, int32_t) override { return false; }
    bool SetFloat(int, float) override { return false; }
    bool SetDouble(int, double) override { return false; }
    bool SetDateTime(int, const DbDateTime*) override { return false; }
    bool SetBigInt(int, int64_t) override { return false; }
    bool SetString(int, const char*) override { return false; }
    bool SetBinary(int, const void*, int32_t) override { return false; }
    bool SetData(int, const void*, int32_t) override { return false; }
    bool IsValid() override { return true; }
    void AddEvent(ixcallback*, const char*, int) override {}
    void DelEvent(ixcallback*) override {}
    void GetDataToString(int, char*, int32_t) override {}
    void GetKeyToString(char*, int32_t) override {}
    int GetFieldCount() override { return int(fields.size()); }
    bool IsRowMem(DbMemMgr*) override { return false; }
    // Identity decides, so two rows with equal contents still count as different.
    bool IsSameRow(CDBRowInterface* other) override { return other == this; }
    void GetDataBuf(xmem*, const uint8_t*, int, const char*, const char*) override {}
    const char* GetDbName() override { return database.c_str(); }
    const char* GetTableName() override { return table.c_str(); }
    uint8_t GetFieldType(int index) override { return fields.at(size_t(index)).type; }
    void UpdateRow() override {}
    DbMemMgr* GetRowMem() override { return nullptr; }
    const char* GetFieldName(int index) override { return fields.at(size_t(index)).name.c_str(); }
    int32_t GetFieldIndex(const char*) override { return -1; }
    int GetKeyIndex() override { return key; }
    int32_t GetFieldOffset(int) override { return 0; }
    int32_t GetFieldIndexByOffset(int) override { return -1; }
    bool ReSetRelate(const char*) override { return false; }
    CDBRelateTableInterface* GetRelateTable() override { return nullptr; }
    uint32_t GetMyhascode(uint32_t*) override { return 0; }
    void ClearIntFields() override {}
    void SaveToDb() override {}
};

inline std::string intBytes(int32_t v)
{
    // The explicit size keeps zero bytes, which a plain C string would stop at. On a little-endian
    // machine 7 becomes 07 00 00 00.
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Records every call as text; fails the call whose number (from 0) is
// listed, and answers a missing connection while `down` is set.
class ScriptedCommand : public CSQLDBCommandInterface
{
public:
    // Transaction, parameter and connection calls are not logged, so they do not shift the
    // numbers.
    std::vector<std::string> calls;
    // Entries stay after use, but a number comes up again only if the test clears the log.
    std::map<size_t, bool> failAt; // call number -> also drop the connection
    // Stays set until the test resets it, and affects only GetAdoDataBase; step does not look at
    // it.
    bool down = false;
    // With 0 a save adds a new record, with 1 it edits the one found.
    int recordCount = 0;
    std::function<void(size_t)> onCall; // runs inside each call, with its number

    bool step(const std::string& call)
    {
        // Taken before the push, so the first call is number 0.
        size_t n = calls.size();
        calls.push_back(call);
        // Runs before the failure lookup, so the hook can still decide the outcome of the call it
        // is in.
        if (onCall)
            onCall(n);
        auto found = failAt.find(n);
        if (found == failAt.end())
            return true;
        // Set before returning, so a caller that reacts to the failure by asking for the
        // connection already finds it gone.
        if (found->second)
            down = true;
        return false;
    }

    int SetDbTable(const char*, const char*) override { return 0; }
    AdoDataBase* GetAdoDataBase(const char*) override
    {
        // Only null or not null has meaning here; the pointer does not lead to a real AdoDataBase
        // and must not be dereferenced.
        return down ? nullptr : reinterpret_cast<AdoDataBase*>(this);
    }
    void AddParameter(const char*, int, int, int, VARIANT) override {}
    xref<CSQLDBRecordsetInterface> CallSQLParameter(const char*) override { return nullptr; }
    void ClearParameters() override {}
    bool GetRecord(const char* sql) override { return step(std::string("get ") + sql); }
    int GetEditRecordCount() override { return recordCount; }
    // Has no result to fail with, so it bypasses step: it uses up a number, but failAt and onCall
    // do not act on it. For a new record, get is 0, add is 1 and the first set is 2.
    void AddNew() override { calls.push_back("add"); }
    bool SetFieldData(int field, const void* data, int length) override
    {
        // Built with the given length, so zero bytes inside or at the end of the value show up in
        // comparisons.
        return step("set " + std::to_string(field) + "=" + std::string(static_cast<const char*>(data), size_t(length)));
    }
    bool Update() override { return step("update"); }
    bool BeginTrans() override { return true; }
    bool CommitTrans() override { return true; }
    bool RollbackTrans() override { return true; }
    void ShowBuffers() override {}
    void ShowBufferCount() override {}
};

inline void publishCommand(CSQLDBCommandInterface* command)
{
    // Static because the map receives only the address as an integer, and the text must outlive
    // this call.
    static const char date[] = "2010-2-25";
    xsharedatamap* map = xsharedatamap::instance();
    map->set("_system_instance_save_time_CSQLDBCommandInterface", uintptr_t(date));
    // The address is that of the interface, the type a reader has to cast back to. No reference is
    // taken here, so the caller must keep the command alive while it is published.
    map->set("_system_instance_save_CSQLDBCommandInterface", uintptr_t(command));
}
} // namespace sqltest
