#pragma once
// MdbCheck ("MdbCheck"): checks, and in write mode repairs, the state class
// column (8, class_name) of a state definition table against which of the
// four detail relations (stateattackdef, statemovedef, staterotedef,
// stateprcdef) hold rows for each state. Findings go to the trace; write
// mode stores the computed class and saves the row to its database file.
#include <string>
#include <vector>

#include "item.h"
#include "scrivomembers.h"

class MdbCheck : public Item
{
    LUMO_SCRIPT_CLASS(MdbCheck, "MdbCheck", Item, Item)
    SCRIVO_MEMBER_TABLE(MdbCheck, Item)

public:
    MdbCheck() = default;
    ~MdbCheck() override = default;

    struct Verdict
    {
        int cls = -1;      // the class the relations call for; -1 when none does
        int notes[4] = {}; // A, M, R, P: 1 must have rows but has none, 2 the reverse
    };
    // The class of the present flags, and the notes against the filled class.
    static Verdict Classify(bool a, bool m, bool r, bool p, int filled);

    void SetInfo(const std::string& db, const std::string& table)
    {
        m_db = db;
        m_table = table;
    }
    void AddRelation(const std::string& name) { m_relations.push_back(name); }
    void CheckUserMdb(bool write);

private:
    std::string m_db;
    std::string m_table;
    std::vector<std::string> m_relations;
};
