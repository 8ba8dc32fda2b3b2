#pragma once
// The stores behind "ItemData": one CSV file per data set ("CSVDB"), read
// and written through the common library's table file, and rows of an
// Access table ("MDBDB"), read only. Each load or save opens the file or
// row anew; nothing is kept between calls.
#include <string>

#include "aidata/datadefine.h"
#include "item.h"
#include "itemclass.h"
#include "scrivomembers.h"

// The CSV store. The file is the folder path followed by the data-set name
// and ".csv"; row 0 is the header ("ID", then the field names in id order),
// each data row holds the record id and one cell per field. A value is
// written in quotes and read back as written: a value holding ";" is kept
// as the cell's several values and read back joined by ";" (empty pieces
// drop out, as the table file keeps no empty values).
class CSVIO : public ObjDBIO
{
public:
    ~CSVIO() override;
    bool Data_Save(const DataDefine& def, ObjCanRWData& rw, int32_t id) override;
    bool Data_Load(const DataDefine& def, ObjCanRWData& rw, int32_t id) override;

    // folder + name + ".csv".
    std::string FileName(const DataDefine& def) const;

    std::string folder; // ends in "/" once set
};

// The Access store: the row of table def.name whose column 0 is the id.
class MDBIO : public ObjDBIO
{
public:
    ~MDBIO() override;
    // Changes nothing: true.
    bool Data_Save(const DataDefine& def, ObjCanRWData& rw, int32_t id) override;
    bool Data_Load(const DataDefine& def, ObjCanRWData& rw, int32_t id) override;

    std::string database;
};

class CSVDB : public Item
{
    LUMO_SCRIPT_CLASS(CSVDB, "CSVDB", Item, Item)
    SCRIVO_MEMBER_TABLE(CSVDB, Item)

public:
    CSVDB() = default;
    ~CSVDB() override;

    CSVIO io;
};

class MDBDB : public Item
{
    LUMO_SCRIPT_CLASS(MDBDB, "MDBDB", Item, Item)
    SCRIVO_MEMBER_TABLE(MDBDB, Item)

public:
    MDBDB() = default;
    ~MDBDB() override;

    MDBIO io;
};

// The reader part of a script value of the named class ("CSVDB" or
// "MDBDB"), unwrapped first; holder keeps the object alive. Null for any
// other value.
ObjDBIO* DataSourceOf(script::ScriptObject* value, const char* className, script::VREF& holder);
