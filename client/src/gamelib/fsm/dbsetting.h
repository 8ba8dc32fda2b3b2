#pragma once
// DbSetting ("DbSetting"): scripts describe the game's in-memory databases
// before anything reads them: the row key of each table, plain relations
// between a source and a dimension table, transitive chains ("SetRelateLink")
// and combined sets ("SetRelateSum") of relations declared before. The item
// only collects and cross-checks the definitions; "ApplyMdb" hands the whole
// set, in a fixed order (row keys, the database's registration, plain,
// combined, then transitive relations), to the database set interface for
// each named database. Definitions stay, so every call applies them all.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "item.h"
#include "scrivomembers.h"

struct DbRowKeyDef
{
    std::string table;
    int32_t field = 0;
    uint8_t kind = 0;
};

struct DbRelationDef
{
    std::string name;
    std::string sourceTable;
    int32_t sourceField = 0;
    std::string dimensionTable;
    int32_t dimensionField = 0;
};

struct DbRelationGroupDef
{
    std::string name;
    std::string members; // relation names separated by ","
};

// The six operations of the database set interface the item uses, each
// forwarding its arguments unchanged (the relation with the constant 1).
// Tests put a recorder in its place.
class DbSetOperations
{
public:
    virtual ~DbSetOperations() = default;
    virtual void SetAdoDbPath(const char* path);
    virtual void SetRowKey(const char* db, const char* table, int field, uint8_t kind);
    virtual void SetDBDriver(const char* source, const char* db, const char* kind, const char* user,
                             const char* password);
    virtual void SetRelation(const char* name, const char* sourceDb, const char* sourceTable, int sourceField,
                             const char* dimensionDb, const char* dimensionTable, int dimensionField);
    virtual void SetRelateSum(const char* name, const char* members, const char* db);
    virtual void SetRelateLink(const char* name, const char* members, const char* db);

    // The operations in use (the forwarding ones unless replaced); answers
    // the previous replacement.
    static DbSetOperations& Current();
    static DbSetOperations* Replace(DbSetOperations* with);
};

class DbSetting : public Item
{
    LUMO_SCRIPT_CLASS(DbSetting, "DbSetting", Item, Item)
    SCRIVO_MEMBER_TABLE(DbSetting, Item)

public:
    DbSetting();
    ~DbSetting() override;

    void update() override;

    // The script methods' work; false (with the alert shown, nothing
    // changed) when refused.
    bool SetRowKey(const std::string& table, int field, uint8_t kind);
    bool SetRelation(const DbRelationDef& relation);
    bool SetRelateGroup(const std::string& name, const std::string& members, bool transitive);
    void ApplyMdb(const std::string& list);
    void ApplyTo(const std::string& db);

    const std::vector<std::unique_ptr<DbRowKeyDef>>& RowKeys() const { return m_rowKeys; }
    const std::vector<std::unique_ptr<DbRelationDef>>& Relations() const { return m_relations; }
    const std::vector<std::unique_ptr<DbRelationGroupDef>>& Links() const { return m_links; }
    const std::vector<std::unique_ptr<DbRelationGroupDef>>& Sums() const { return m_sums; }
    const std::vector<std::string>& RelationNames() const { return m_names; }

private:
    const DbRowKeyDef* rowKeyOf(const std::string& table) const;
    bool nameTaken(const std::string& name) const;

    std::vector<std::unique_ptr<DbRowKeyDef>> m_rowKeys;
    std::vector<std::unique_ptr<DbRelationDef>> m_relations;
    std::vector<std::unique_ptr<DbRelationGroupDef>> m_links;
    std::vector<std::unique_ptr<DbRelationGroupDef>> m_sums;
    std::vector<std::string> m_names;
};
