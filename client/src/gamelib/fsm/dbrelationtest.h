#pragma once
// Designers' tools for looking into the state tables from a page.
//
// DbRelationTest ("DbRelationTest") locates a row ("SetOrigDbrow",
// "SetstateOrigDbrow" for a "statedef" row), edits its fields
// ("ChgOrigDbrowDt"), follows one of its relations ("SetRelation") and shows
// a field of a related row in the parent's text items "FieldnameText" and
// "FielddataText" ("ShowRelatedRows"); "Hit_Result" lists the hit results an
// attack row's conditions ("attcond") meet in a target state's hit
// conditions ("statehitcondition"); "TraversalDBTable" writes the download
// script of a role database's act files (columns 11 and 16 of "statedef") as
// <name up to its first "u">.gml in the current folder.
//
// DbFill ("DbFill") reads one text field of the same row from several
// databases and hands each to the page ("SetValue"(text, database name up to
// its first "."), then "SetValueEnd").
//
// Both report through the alert box. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class DbRelationTest : public Item
{
    LUMO_SCRIPT_CLASS(DbRelationTest, "DbRelationTest", Item, Item)
    SCRIVO_MEMBER_TABLE(DbRelationTest, Item)

public:
    DbRelationTest();
    ~DbRelationTest() override;

    // The methods' work: true for the OK answer.
    bool Locate(const char* db, const char* table, int keyColumn, int32_t key);
    bool ChangeField(int column, int type, script::MemberArgs& a);
    bool SelectRelation(const char* name);
    bool ShowRelatedRows(int index, int column);
    bool HitResult(const char* attackerDb, int32_t attackerKey, const char* targetDb, int32_t targetKey);
    // The lines written (empty with ok false when refused).
    std::string TraversalDBTable(const std::string& db, bool& ok);

    // The folder "TraversalDBTable" puts into its lines for a database name.
    static std::string ActFolder(const std::string& db);

private:
    bool hasSource();

    TBDATA::CDBRow m_sourceRow;
    xref<TBDATA::CRelateTable> m_relations;
    std::vector<xref<TBDATA::CDBRow>> m_relatedRows;
    std::string m_relationName;
};

class DbFill : public Item
{
    LUMO_SCRIPT_CLASS(DbFill, "DbFill", Item, Item)
    SCRIVO_MEMBER_TABLE(DbFill, Item)

public:
    DbFill();
    ~DbFill() override;

    void LoadUserArray(const std::string& databases, const std::string& table, int keyColumn, int32_t key,
                       int valueColumn);
    void ShowDbValue();

    const std::vector<std::string>& Databases() const { return m_databases; }

private:
    std::vector<std::string> m_databases;
    std::string m_table;
    int32_t m_keyColumn = 0;
    int32_t m_valueColumn = 0;
    int32_t m_key = 0;
};
