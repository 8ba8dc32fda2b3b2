#include "friendsysfriendpart.h"

#include <cstdlib>
#include <cstring>

#include "friendtables.h"
#include "item.h"

using namespace friendtables;

namespace
{
int atoiRule(const std::string& text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}
} // namespace

void FriendSysFriendPart::WriteSimpleFriendDt(const std::string& nickname, const std::string& id,
                                              const std::string& state, int relation, int column3)
{
    xref<TBDATA::CDBRow> row = OpenFriendByName(nickname.c_str(), true);
    if (row->IsValid())
    {
        const int userId = atoiRule(id);
        bool listed = false;
        for (const xref<TBDATA::CDBRow>& r : m_rows)
            listed = listed || r->GetInt(fdUserId) == userId;
        if (!listed)
            m_rows.push_back(row);
        row->SetInt(fdState, atoiRule(state));
        row->SetInt(fdRelation, relation);
        row->SetInt(fdUserId, userId);
        row->SetInt(fdDetail, 0);
        row->SetInt(fdInfo, column3);
        row->SetString(fdNote, "");
        row->SetInt(fdMark, -1);
        row->SetInt(fdDelete, 0);
        row->Update();
    }
    if (m_jidCollector)
    {
        script::ARGS args;
        args.add(nickname.c_str());
        args.add(id.c_str());
        static const int addMap = script::ScrivoObject::hascord("AddMap", -1);
        m_jidCollector->fun(addMap, args, nullptr);
    }
}

void FriendSysFriendPart::RemoveFriend(const std::string& nickname)
{
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
    {
        const char* name = (*it)->GetString(fdNickname);
        if (name && nickname == name)
        {
            xref<TBDATA::CDBRow> row = *it;
            m_rows.erase(it);
            row->SetInt(fdDelete, 1);
            row->Update();
            return;
        }
    }
}
