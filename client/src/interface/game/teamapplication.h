#pragma once
// TeamApplication ("TeamApplication"): the requests of other players who ask
// to join the player's team, while they wait for an answer. Each request is
// mirrored into its row of team_application (GameUI.mdb) for the page's
// list; "Agree" and "Refuse" answer the server with "RequestResult"; a
// request without an answer for 30 seconds is dropped. The page hears
// "DelPlayer"(id) when a request leaves and "AvailableApplicationBtn"(0 or
// 1) when the list turns empty or not.
#include <cstdint>
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class TeamApplication : public Item
{
    LUMO_SCRIPT_CLASS(TeamApplication, "TeamApplication", Item, Item)
    SCRIVO_MEMBER_TABLE(TeamApplication, Item)

public:
    static constexpr uint32_t kWaitMs = 30000;

    TeamApplication() = default;
    ~TeamApplication() override = default;

    bool OnDelete() override;
    void OnUpdate(unsigned long count) override;

    void AddData(int32_t applicant, int32_t value);
    void Agree(int32_t selfId, int32_t applicant) { Answer(selfId, applicant, true); }
    void Refuse(int32_t selfId, int32_t applicant) { Answer(selfId, applicant, false); }

    size_t requestCount() const { return m_requests.size(); }
    int buttonState() const { return m_iBtnState; }

private:
    struct Request
    {
        int32_t applicant = 0;
        uint32_t stamp = 0; // timeGetTime at arrival or last renewal
        xref<TBDATA::CDBRow> row;
    };

    void Answer(int32_t selfId, int32_t applicant, bool agreed);
    void Finish(int32_t applicant);
    void UpdateButton();

    std::vector<Request> m_requests;
    int m_iBtnState = 0;
};
