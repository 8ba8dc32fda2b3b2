#pragma once
// JidCollector ("JidCollector"): a map from a text key (a friend's name) to
// the chat address (JID) that the friends-and-chat pages fill and query.
#include <map>
#include <string>

#include "item.h"
#include "scrivomembers.h"

class JidCollector : public Item
{
    LUMO_SCRIPT_CLASS(JidCollector, "JidCollector", Item, Item)
    SCRIVO_MEMBER_TABLE(JidCollector, Item)

public:
    JidCollector() = default;
    ~JidCollector() override = default;

    // Stores the JID under the key, replacing an earlier one.
    void AddMap(const std::string& key, const std::string& jid) { m_jids[key] = jid; }
    // The JID under the key; empty when none was stored.
    std::string GetJid(const std::string& key) const
    {
        auto it = m_jids.find(key);
        return it == m_jids.end() ? std::string() : it->second;
    }

private:
    std::map<std::string, std::string> m_jids;
};
