// ksSelf: the server messages about tasks, campaigns, quiz questions and
// achievements. Task state lives in the Task rows of game.mdb; completed
// tasks are the character's bit array; quest marks and campaign states are
// ksselfquest.cpp's.
//
// Payloads are outside input: fields are read only inside the payload, and
// a payload shorter than its layout is acknowledged (1) and changes nothing.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "ksself.h"
#include "kscutil.h"
#include "netreader.h"
#include "selfitems.h"
#include "tbdata.h"
#include "window.h"

namespace
{
using ksc::NetReader;
using selfitems::inWindow;

constexpr const char* kGameDb = "game.mdb";
// Both numbers are column positions in a Task row. Column 22 is set by netTASKF and
// netTaskComplete, cleared by netISetNetDBRow while a count is below its total, and both set and
// cleared by netEverydayTask. Column 23 takes getUpdateCount() in netSubmitTask and netTASKF.
constexpr int kMarkedColumn = 22;
constexpr int kReportedColumn = 23;
constexpr int kGameUiDepth = 5;

// The task number is the key. The handlers test IsValid() before they read or write the row,
// because the server may name a task that has no row.
TBDATA::CDBRow taskRow(int32_t task)
{
    return TBDATA::CDBRow(kGameDb, "Task", 0, &task, 0);
}

void onWindow(Item* who, const char* name, const script::ARGS& args = script::ARGS())
{
    if (Window* window = who->getWindow())
        window->fun(name, args);
}

// The window's translation of a text key; empty when it answers nothing.
std::string translate(Item* who, const char* key)
{
    Window* window = who->getWindow();
    if (!window || !key)
        return {};
    return selfitems::textResult(window->fun("TranslateLanguage", script::ARGS(key)));
}

// a then a text, both inside the payload.
bool numberAndText(const ksSelf::NetMsg& m, int32_t& a, std::string& text)
{
    NetReader in(m.data, m.size);
    auto first = in.read<int32_t>();
    auto rest = in.text();
    // The test on the text stands for both fields: first is dereferenced below without its own
    // test, which relies on a failed read making the later reads fail too. Nothing is written to a
    // or text before this point, so on false the caller's values are untouched.
    if (!rest)
        return false;
    a = *first;
    text = std::string(*rest);
    return true;
}
} // namespace

long ksSelf::netCampaignInit(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    // The list has no count; it ends when fewer than four bytes remain. A payload of 10 bytes sets
    // two campaigns to state 1 and ignores the last two bytes.
    while (auto id = in.read<int32_t>())
        CampaignChg(*id, 1);
    return 1;
}

long ksSelf::netCampaignChg(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto id = in.read<int32_t>();
    auto state = in.read<int32_t>();
    // The state follows the id, so having the state means having both; an id alone changes
    // nothing.
    if (state)
        CampaignChg(*id, *state);
    return 1;
}

long ksSelf::netSimQuestRet(const NetMsg& m)
{
    // Cleared before the payload is read, so even a truncated answer resets the flag. netQuestRet
    // does the same.
    m_bAskQuest = false;
    int32_t a = 0;
    std::string text;
    if (numberAndText(m, a, text))
        if (Item* ui = inWindow(this, "gameui", kGameUiDepth))
        {
            script::ARGS args{long(a)};
            args.add(text.c_str());
            ui->fun("SimNpcRet", args);
        }
    return 1;
}

long ksSelf::netQuestRet(const NetMsg& m)
{
    m_bAskQuest = false;
    int32_t a = 0;
    std::string text;
    if (!numberAndText(m, a, text))
        return 1;
    // Traced before the interface is looked up, so the answer shows in the trace even when gameui
    // is missing.
    ixprobe::getInstance()->trace("QuestRet %d %s\n", a, text.c_str());
    if (Item* ui = inWindow(this, "gameui", kGameUiDepth))
    {
        script::ARGS args{long(a)};
        args.add(text.c_str());
        ui->fun("NpcChatShow", args);
    }
    return 1;
}

long ksSelf::netSubmitTask(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto id = in.read<int32_t>();
    if (!id)
        return 1;
    // A negative id has no place in the bit array, but the steps below still run for it.
    if (*id >= 0)
    {
        // The array grows to a multiple of 32 bits that includes the new index. For id 40 this is
        // (40 + 1 + 31) / 32 * 32 = 64, for id 31 it is 32. The size must be raised before Set.
        if (m_UserTaskCompleteDt.BitCount() < *id + 1)
            m_UserTaskCompleteDt.SetSize(int((int64_t(*id) + 1 + 31) / 32 * 32));
        m_UserTaskCompleteDt.Set(*id);
    }
    // The script runs before the row is written, so a script that reads column 23 here does not
    // yet see the new value.
    onWindow(this, "OnTaskComplete", script::ARGS(long(*id)));
    TBDATA::CDBRow row = taskRow(*id);
    if (row.IsValid())
    {
        row.SetInt(kReportedColumn, int32_t(getUpdateCount()));
        row.Update();
    }
    // This does not depend on the Task row: the mission is removed from the interface even when
    // the row lookup failed.
    if (Item* gameUi = CGameStatic_3d::GetGameUI())
        gameUi->fun("DelMission", script::ARGS(long(*id)));
    return 1;
}

long ksSelf::netEverydayTask(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto n = in.read<int32_t>();
    auto flag = in.read<uint8_t>();
    // The whole list is checked before any row is touched. Dividing the bytes left avoids an
    // overflowing product: with 11 bytes left, 11 / 4 = 2, so a count of 3 is refused. The
    // negative test must come first, since the cast would turn a negative count into a huge one.
    if (!flag || *n < 0 || size_t(*n) > in.left() / 4)
        return 1;
    char sql[128];
    std::snprintf(sql, sizeof sql, "SELECT * FROM %s WHERE %s=1", "Task", "TaskType");
    TBDATA::CDBTable daily;
    daily.Select(kGameDb, sql, nullptr, true);
    // First all rows with TaskType 1 are marked, then the loop below clears the mark on the listed
    // tasks. Swapping the two loops would mark the listed ones again. With a count of 0 all of
    // them stay marked.
    for (int i = 0; i < daily.GetRowCount(); ++i)
        if (xref<TBDATA::CDBRow> row = daily.GetRow(i))
        {
            row->SetBOOL(kMarkedColumn, true);
            row->Update();
        }
    for (int32_t i = 0; i < *n; ++i)
    {
        // The read needs no test because the count was checked against the payload. It happens
        // before the row test, so an id without a row still uses up its four bytes and the next id
        // is read from the right place.
        TBDATA::CDBRow row = taskRow(*in.read<int32_t>());
        if (row.IsValid())
        {
            row.SetBOOL(kMarkedColumn, false);
            row.Update();
        }
    }
    // The first argument is the count the server sent, not the number of rows that were found.
    onWindow(this, "OnCompletedNum", script::ARGS(long(*n), long(*flag)));
    return 1;
}

long ksSelf::netInceptTaskOK(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto id = in.read<int32_t>();
    if (!id)
        return 1;
    // Runs before the row lookup, so a task without a row is still taken on and loses just its
    // tip.
    InceptTaskOK(*id);
    TBDATA::CDBRow row = taskRow(*id);
    if (!row.IsValid())
        return 1;
    // Column 3 is the text key of the name. When translate has no window, key or answer the name
    // is empty, and the tip is shown with empty text.
    const std::string name = translate(this, row.GetString(3));
    ShowTipByIdText(-40010, name.c_str());
    return 1;
}

long ksSelf::netInceptTaskOK1(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    if (auto id = in.read<int32_t>())
        InceptTaskOK(*id);
    return 1;
}

long ksSelf::netCheckAwardOk(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto text = in.text();
    if (!text)
        return 1;
    std::string message;
    const int r = CGameStatic_3d::OpCheckAwardRes(std::string(*text), message);
    // A result of 0 shows nothing; any other value goes to ShowTipFromId as the tip id, with the
    // message filled in by the call above.
    if (r == 0)
        return 1;
    if (Item* tips = inWindow(this, "UITipManager", 10))
    {
        script::ARGS args{long(r)};
        args.add(message.c_str());
        tips->fun("ShowTipFromId", args);
    }
    return 1;
}

long ksSelf::netTaskQuit(const NetMsg& m)
{
    // netTASKF returns 1 whether or not it could read the id, so the length is tested here;
    // otherwise a short payload would still reach ShowIcon.
    if (m.size < 4)
        return 1;
    netTASKF(m);
    ShowIcon();
    return 1;
}

long ksSelf::netTASKF(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto id = in.read<int32_t>();
    if (!id)
        return 1;
    TBDATA::CDBRow row = taskRow(*id);
    if (row.IsValid())
    {
        row.SetBOOL(kMarkedColumn, true);
        row.SetInt(kReportedColumn, int32_t(getUpdateCount()));
        row.Update();
    }
    return 1;
}

long ksSelf::netTaskComplete(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto id = in.read<int32_t>();
    if (!id)
        return 1;
    TBDATA::CDBRow row = taskRow(*id);
    if (row.IsValid())
    {
        row.SetBOOL(kMarkedColumn, true);
        row.Update();
        // Called after Update, so the script finds the row already marked, and skipped when there
        // is no row. ShowIcon below runs in both cases.
        onWindow(this, "OnTaskOver", script::ARGS(long(*id)));
    }
    ShowIcon();
    return 1;
}

long ksSelf::netISetNetDBRow(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto task = in.read<int32_t>();
    auto k = in.read<uint8_t>();
    auto packed = in.read<int32_t>();
    // The rest of the payload is row data whose length is later passed as int32_t, so a length
    // beyond that range is refused before anything is changed.
    if (!packed || in.left() > size_t(INT32_MAX))
        return 1;
    const int cur = GetDigitPair(*packed, *k);
    TBDATA::CDBRow row = taskRow(*task);
    if (!row.IsValid())
        return 1;
    const std::string names = translate(this, row.GetString(7));
    if (names.empty())
        return 1;
    Window* window = getWindow();
    const std::string suffix =
        window ? selfitems::textResult(window->fun("GetInfoStr", script::ARGS(-1L))) : std::string();
    std::vector<ksc::XString> pieces;
    SplitQuoted(names.c_str(), ',', pieces);
    // k counts from 1: with k = 2 the second name is used. 0 has to be refused because k - 1u
    // would wrap to a huge index.
    if (*k == 0 || *k > pieces.size())
        return 1;
    const std::string name = static_cast<const char*>(pieces[*k - 1u]);
    // Column 12 holds the totals packed in the same way as the counts in the message, so the same
    // k picks the matching pair.
    const int total = GetDigitPair(row.GetInt(12), *k);
    Item* tips = inWindow(this, "UITipManager", 20);
    script::VREFT<Item> keepTips(tips);
    // SetContent gets 3 and the text; a further 1 is added when the count has reached its total.
    auto tip = [&](const std::string& text, bool done)
    {
        if (!tips)
            return;
        script::ARGS args{3L};
        args.add(text.c_str());
        if (done)
            args.add(1L);
        tips->fun("SetContent", args);
    };
    char text[512];
    if (cur < total)
    {
        std::snprintf(text, sizeof text, "%s %d/%d", name.c_str(), cur, total);
        tip(text, false);
        row.SetBOOL(kMarkedColumn, false);
        row.Update();
    }
    else if (cur == total)
    {
        std::snprintf(text, sizeof text, "%s %d/%d %s", name.c_str(), cur, total, suffix.c_str());
        tip(text, true);
    }
    else
    {
        const int32_t key = *task;
        TBDATA::CDBRow sync(kGameDb, "TaskSynData", 0, &key, 0);
        // Here the count is above the total. The tip is shown as total/total, and just while the
        // stored pair is still below the total and column 2 is below 1. With a total of 5 and a
        // count of 6, a stored 4 gives "5/5", a stored 5 gives no tip. The stored row is read
        // before the row data below is applied.
        if (GetDigitPair(sync.GetInt(3), *k) < total && sync.GetInt(2) < 1)
        {
            std::snprintf(text, sizeof text, "%s %d/%d %s", name.c_str(), total, total, suffix.c_str());
            tip(text, true);
        }
    }
    if (in.left())
        TBDATA::SetRowByDataBuf(in.here(), int32_t(in.left()));
    ShowIcon();
    return 1;
}

long ksSelf::netSubject(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto kind = in.read<uint8_t>();
    auto value = in.read<uint32_t>();
    // The value is required for all kinds, although 2 and 3 do not pass it on; a payload under
    // five bytes opens and reports nothing.
    if (!value)
        return 1;
    if (*kind == 1)
        onWindow(this, "OpenQuestion", script::ARGS(long(*value)));
    else if (*kind == 2)
        onWindow(this, "OnAnswerWrong");
    else if (*kind == 3)
        onWindow(this, "OnAnswerRight");
    return 1;
}

long ksSelf::netAchiOk(const NetMsg& m)
{
    if (!m.size)
        return 1;
    const int r = ApplyAchieveData(m.data, m.size);
    // A negative result means there is nothing to announce.
    if (r >= 0)
        onWindow(this, "NewAchievement", script::ARGS(long(r), long(m_RoleId)));
    return 1;
}

long ksSelf::netSetAchi(const NetMsg& m)
{
    // Demands the two numbers and at least one byte after them, which is why the reads below are
    // dereferenced without a test.
    if (m.size <= 8)
        return 1;
    NetReader in(m.data, m.size);
    const int32_t value = *in.read<int32_t>();
    const int32_t role = *in.read<int32_t>();
    if (role == m_RoleId)
        m_ShareDt.rolesvp.SetInt(45, value);
    else
    {
        TBDATA::CDBRow other(CGameStatic::kServerDb, "rolesvp", 0, &role, 0);
        if (other.IsValid())
            other.SetInt(45, value);
    }
    // Skips the value but not the role id: ApplyAchieveData gets a block that starts with the role
    // id, followed by the achievement data.
    ApplyAchieveData(m.data + 4, m.size - 4);
    onWindow(this, "InitAchievementList");
    return 1;
}
