// Owners and users of effects: registration by construction, the walks from
// the last user to the first, users that delete themselves or one another
// inside a walk (clean under the sanitizers), users added inside a walk,
// and owners that go before their users.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "effect/effuser.h"

namespace
{
class Recorder : public EffUserInterface
{
public:
    Recorder(EffUserMgr* owner, std::string* log, char name)
        : EffUserInterface(owner), m_pLog(log), m_cName(name)
    {
    }
    void Update(int tick, unsigned now) override
    {
        *m_pLog += m_cName;
        lastTick = tick;
        lastNow = now;
        if (onUpdate)
        {
            // The hook may delete this object: take it out first.
            std::function<void()> hook = std::move(onUpdate);
            hook();
        }
    }
    void SetAlpha(float alpha) override
    {
        *m_pLog += m_cName;
        this->alpha = alpha;
    }

    std::function<void()> onUpdate;
    float alpha = -1;
    int lastTick = 0;
    unsigned lastNow = 0;

private:
    std::string* m_pLog;
    char m_cName;
};
} // namespace

TEST(EffUsers, UsersRegisterWithTheirOwnerAndLeaveItWhenTheyGo)
{
    EffUserMgr owner;
    std::string log;
    auto a = std::make_unique<Recorder>(&owner, &log, 'a');
    auto b = std::make_unique<Recorder>(&owner, &log, 'b');
    Recorder loose(nullptr, &log, 'x');
    EXPECT_EQ(a->m_nKind, -1);
    EXPECT_EQ(a->m_nKey, -1);
    ASSERT_EQ(owner.GetUsers().size(), 2u);
    owner.AddUser(a.get());
    EXPECT_EQ(owner.GetUsers().size(), 2u) << "listed once";
    owner.RemoveUser(&loose);
    EXPECT_EQ(owner.GetUsers().size(), 2u) << "removing one not listed changes nothing";
    a.reset();
    ASSERT_EQ(owner.GetUsers().size(), 1u);
    EXPECT_EQ(owner.GetUsers()[0], b.get());
    b->SetOwner(nullptr);
    EXPECT_TRUE(owner.GetUsers().empty());
    EXPECT_EQ(b->GetOwner(), nullptr);
}

TEST(EffUsers, TheWalksRunFromTheLastUserToTheFirst)
{
    EffUserMgr owner;
    std::string log;
    Recorder a(&owner, &log, 'a'), b(&owner, &log, 'b'), c(&owner, &log, 'c');
    owner.UpdateUsers(16, 1234u);
    EXPECT_EQ(log, "cba");
    EXPECT_EQ(a.lastTick, 16);
    EXPECT_EQ(a.lastNow, 1234u);
    log.clear();
    owner.SetUsersAlpha(0.25f);
    EXPECT_EQ(log, "cba");
    EXPECT_EQ(b.alpha, 0.25f);
}

TEST(EffUsers, AUserThatDeletesItselfAndAnotherInsideTheWalkLeavesTheWalkClean)
{
    struct Case
    {
        const char* name;
        int self;         // the user whose update deletes
        int other;        // the other user it deletes, or -1
        const char* walk; // the users visited, in order
    };
    // Users a b c d e; the walk starts at e.
    const Case cases[] = {
        {"the last deletes itself", 4, -1, "edcba"},
        {"the first deletes itself", 0, -1, "edcba"},
        {"a middle one deletes itself and the one before it", 2, 1, "edca"},
        {"a middle one deletes itself and the first", 2, 0, "edcb"},
        {"the last deletes itself and the first", 4, 0, "edcb"},
        {"the first deletes itself and the last (already visited)", 0, 4, "edcba"},
    };
    for (const Case& c : cases)
    {
        EffUserMgr owner;
        std::string log;
        std::unique_ptr<Recorder> users[5];
        for (int i = 0; i < 5; ++i)
            users[i] = std::make_unique<Recorder>(&owner, &log, char('a' + i));
        users[c.self]->onUpdate = [&users, &c]
        {
            if (c.other >= 0)
                users[c.other].reset();
            users[c.self].reset();
        };
        owner.UpdateUsers(1, 1);
        EXPECT_EQ(log, c.walk) << c.name;
        const size_t left = 5 - (c.other >= 0 ? 2 : 1);
        EXPECT_EQ(owner.GetUsers().size(), left) << c.name;
        log.clear();
        owner.UpdateUsers(1, 2);
        EXPECT_EQ(log.size(), left) << c.name << ": the next walk visits the rest";
    }
}

TEST(EffUsers, AUserAddedDuringAWalkIsFirstVisitedByTheNextWalk)
{
    EffUserMgr owner;
    std::string log;
    Recorder a(&owner, &log, 'a'), b(&owner, &log, 'b');
    std::unique_ptr<Recorder> late;
    a.onUpdate = [&] { late = std::make_unique<Recorder>(&owner, &log, 'n'); };
    owner.UpdateUsers(0, 0);
    EXPECT_EQ(log, "ba");
    log.clear();
    owner.UpdateUsers(0, 0);
    EXPECT_EQ(log, "nba");
}

TEST(EffUsers, AnOwnerThatGoesFirstDetachesItsUsers)
{
    std::string log;
    auto owner = std::make_unique<EffUserMgr>();
    auto user = std::make_unique<Recorder>(owner.get(), &log, 'u');
    owner.reset();
    EXPECT_EQ(user->GetOwner(), nullptr);
    // Its later deletion has nothing to leave (the sanitizers watch).
    user.reset();

    EffUserMgr kept;
    Recorder r(&kept, &log, 'r');
    kept.DetachUsers();
    EXPECT_EQ(r.GetOwner(), nullptr);
    EXPECT_TRUE(kept.GetUsers().empty());
}
