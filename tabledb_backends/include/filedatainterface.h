#pragma once
// What DocStore (Access files and their cache files) offers TableCache. The
// object is published in the service registry as "CFileDataInterface" with
// the date "2010-2-25"; the interface has no destructor of its own.
#include <cstdint>

#include "xobject.h"

class iAdoDataBase;

class CFileDataInterface
{
public:
    // Reads table of the Access file folder + database (or its current cache
    // file) and hands the blocks to the database set's CreateTable, which
    // makes the table under its number. definitionOnly: the definition
    // block alone. tableNo is not used. False on failure, reported by
    // DocStore itself.
    virtual bool GetDbTableData(const char* folder, const char* database, const char* table, int tableNo,
                                bool definitionOnly) = 0;
    // Opens folder + database, selects the record with sql, writes length
    // bytes of value into field and updates the file. The three key
    // arguments are passed along and not used.
    virtual bool SetDbFieldData(const char* folder, const char* database, int keyField, const void* keyValue,
                                int keyLength, const char* sql, int field, const void* value,
                                uint16_t length) = 0;
    // A new Access connection object, referenced once by out.
    virtual xref<iAdoDataBase>& CreateAdoDataBase(xref<iAdoDataBase>& out) = 0;
    // The buffer debug registry's list and count reports.
    virtual void ShowBuffers() = 0;
    virtual void ShowBufferCount() = 0;

protected:
    ~CFileDataInterface() = default;
};

// An Access connection of DocStore, counted. Failures answer false (or a
// negative count) and are not reported to the caller otherwise.
class iAdoDataBase : public ixobject
{
public:
    // Opens the Access file at path.
    virtual bool OpenAccess(const char* path) = 0;
    // Opens the record set of sql.
    virtual bool GetRecord(const char* sql) = 0;
    // Records of the open record set; 0 when it holds none, negative on error.
    virtual int GetRecordCount() = 0;
    // The byte size of the current record's value of field.
    virtual int GetFieldSize(int field) = 0;
    // Copies the current record's value of field into buffer (room bytes);
    // length is the value's size in and out.
    virtual bool GetFieldData(int field, void* buffer, int room, int& length) = 0;
    // Sets field of the current record to the bytes.
    virtual bool SetFieldData(int field, const void* value, int length) = 0;
    // Appends a record and makes it current.
    virtual void AddNew() = 0;
    virtual bool MoveNext() = 0;
    // Stores the current record in the file.
    virtual bool Update() = 0;
};
