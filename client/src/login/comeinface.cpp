// ComeInFace: settings file to record to page and back, the "login" record,
// the server's texts.
#include "comeinface.h"

#include <cstdlib>
#include <cstring>

#include "kscutil.h"
#include "toolset.h"
#include "winprofile.h"

namespace
{
using M = script::Members<ComeInFace>;
using script::MemberArgs;
using script::Ret;

constexpr int kTFMsg = script::idOf("TFMsg");
constexpr int kAccountsOk = script::idOf("AccountsOk");
// The ids netFunIds hands out, the same as the cases in netFun; keep the two in step.
constexpr int kIds[] = {kTFMsg, kAccountsOk};
constexpr const char* kSection = "Info";

// Writes v low byte first whatever the machine's order: 100001 (0x186A1) becomes A1 86 01 00. The
// unsigned cast keeps the shifts well defined for negative values. out must reach at least to at +
// 4.
void putWord(std::string& out, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}
} // namespace

std::span<const int> ComeInFace::netFunIds()
{
    return kIds;
}

std::string ComeInFace::IniPath()
{
    qfx_singlebyte::XString path;
    Toolset::GetIniPath(kIniName, path);
    const char* text = path;
    std::string out = text ? text : kIniName;
    // One separator on this system, so the name also serves plain file calls.
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string ComeInFace::Encode(const Record& r)
{
    // The nickname fills bytes 4 to 33, and bytes 34 and 35 stay zero so that map starts at 36.
    // The offsets are written out here and do not depend on how the compiler lays out Record.
    std::string out(48, '\0');
    putWord(out, 0, r.userId);
    std::memcpy(out.data() + 4, r.nickname, sizeof r.nickname);
    putWord(out, 36, r.map);
    putWord(out, 40, r.role1);
    putWord(out, 44, r.role2);
    return out;
}

// A field: the item a script variable of that name holds, else the face's
// child item of that name (the page's markup form).
Item* ComeInFace::fieldItem(const char* name, script::VREF& hold)
{
    // A variable of that name wins; if it holds something other than an item, the child is tried.
    // hold belongs to the caller and keeps the item referenced while it is used.
    hold = getVar(name);
    if (auto* item = hold ? dynamic_cast<Item*>(hold.get()) : nullptr)
        return item;
    hold = script::VREF(find(name, 10));
    return dynamic_cast<Item*>(hold.get());
}

// A missing item and a null text both read as empty, which pageToRecord's atoi turns into 0.
std::string ComeInFace::field(const char* name)
{
    script::VREF hold;
    Item* item = fieldItem(name, hold);
    const char* text = item ? item->getSrc() : nullptr;
    return text ? text : "";
}

void ComeInFace::setField(const char* name, const std::string& text)
{
    script::VREF hold;
    if (Item* item = fieldItem(name, hold))
        item->setSrc(text.c_str());
}

void ComeInFace::pageToRecord()
{
    // Encode sends all 30 bytes, so without the clearing the tail of a longer earlier name would
    // go out behind a shorter one.
    std::memset(m_record.nickname, 0, sizeof m_record.nickname);
    SafeStrcpy(m_record.nickname, sizeof m_record.nickname, field("_useNknameE").c_str());
    m_record.userId = std::atoi(field("user11").c_str());
    m_record.map = std::atoi(field("map11").c_str());
    m_record.role1 = std::atoi(field("_role1E").c_str());
    m_record.role2 = std::atoi(field("_role2E").c_str());
}

void ComeInFace::recordToPage()
{
    // One byte longer than the field, so the text ends in a zero even if the name fills all 30
    // bytes.
    char nickname[sizeof m_record.nickname + 1] = {};
    std::memcpy(nickname, m_record.nickname, sizeof m_record.nickname);
    setField("_useNknameE", nickname);
    setField("user11", std::to_string(m_record.userId));
    setField("map11", std::to_string(m_record.map));
    setField("_role1E", std::to_string(m_record.role1));
    setField("_role2E", std::to_string(m_record.role2));
}

void ComeInFace::OnCreated()
{
    const std::string ini = IniPath();
    m_record.userId = static_cast<int32_t>(GetPrivateProfileIntA(kSection, "userid", 0, ini.c_str()));
    m_record.role1 = static_cast<int32_t>(GetPrivateProfileIntA(kSection, "role1", 1, ini.c_str()));
    m_record.role2 = static_cast<int32_t>(GetPrivateProfileIntA(kSection, "role2", 3, ini.c_str()));
    m_record.map = static_cast<int32_t>(GetPrivateProfileIntA(kSection, "map", 0, ini.c_str()));
    char buffer[30] = {};
    GetPrivateProfileStringA(kSection, "nkname", kDefaultNickname, buffer, sizeof buffer, ini.c_str());
    std::memset(m_record.nickname, 0, sizeof m_record.nickname);
    SafeStrcpy(m_record.nickname, sizeof m_record.nickname, buffer);
    // Needs the record complete. "ip11" is set separately below because the address is not part of
    // the record.
    recordToPage();
    char ip[30] = {};
    GetPrivateProfileStringA(kSection, "ip", kDefaultAddress, ip, sizeof ip, ini.c_str());
    setField("ip11", ip);
}

void ComeInFace::CheckInfo()
{
    // Takes the record as the connection starts. OnConnected sends this copy, so later edits on
    // the page are not in it.
    pageToRecord();
    // Read at each call, so a port changed in the settings file counts from the next connect on.
    const int port = static_cast<int>(GetPrivateProfileIntA(kSection, "port", 2007, IniPath().c_str()));
    this->open(("socket:://" + field("ip11") + ":" + std::to_string(port)).c_str()); // the connection's open
}

void ComeInFace::OnConnected()
{
    XIo::OnConnected();
    // Without a positive user id the connection stays open but no login record is sent.
    if (m_record.userId > 0)
    {
        const std::string bytes = Encode(m_record);
        too("login", bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    }
}

bool ComeInFace::del()
{
    // The page's fields go before the face's OnDelete: read them first.
    if (!isDestroyed())
    {
        pageToRecord();
        m_closingIp = field("ip11");
        // Tells OnDelete, which runs inside XIo::del, that the values were already taken and the
        // page must not be read again.
        m_pageRead = true;
    }
    const bool done = XIo::del();
    m_pageRead = false;
    return done;
}

bool ComeInFace::OnDelete()
{
    // Reached when the deletion did not come through del: the values are then read now, as far as
    // the fields still exist.
    if (!m_pageRead)
    {
        pageToRecord();
        m_closingIp = field("ip11");
    }
    const std::string ini = IniPath();
    char nickname[sizeof m_record.nickname + 1] = {};
    std::memcpy(nickname, m_record.nickname, sizeof m_record.nickname);
    // "port" is not among the keys written back, so a port entered in the file by hand survives.
    WritePrivateProfileStringA(kSection, "ip", m_closingIp.c_str(), ini.c_str());
    WritePrivateProfileStringA(kSection, "nkname", nickname, ini.c_str());
    WritePrivateProfileStringA(kSection, "userid", std::to_string(m_record.userId).c_str(), ini.c_str());
    WritePrivateProfileStringA(kSection, "role1", std::to_string(m_record.role1).c_str(), ini.c_str());
    WritePrivateProfileStringA(kSection, "role2", std::to_string(m_record.role2).c_str(), ini.c_str());
    WritePrivateProfileStringA(kSection, "map", std::to_string(m_record.map).c_str(), ini.c_str());
    return XIo::OnDelete();
}

long ComeInFace::netFun(int id, const char* data, IOMSG* msg)
{
    switch (id)
    {
    case kTFMsg:
    {
        // A message gives its own length; without one the data must end in a zero. Null data
        // counts as length 0.
        const int length = data ? (msg ? msg->length : static_cast<int>(std::strlen(data))) : 0;
        // The text ends at its first zero or at the end of the payload, so an unterminated payload
        // is not read past its end: the six bytes "ab", zero, "cde" add just "ab".
        const void* end = length > 0 ? std::memchr(data, 0, static_cast<size_t>(length)) : nullptr;
        if (length > 0)
            m_received.append(data, end ? static_cast<const char*>(end) - data : static_cast<size_t>(length));
        m_received += "\n";
        // Prints all the text received so far, not only the new line. Passing it through "%s"
        // keeps percent signs in the server's text from being read as formats.
        print("%s", m_received.c_str());
        return 1;
    }
    case kAccountsOk:
    {
        // The script run below may drop the last reference to this face; hold keeps it alive until
        // the case is done.
        script::VREFT<ComeInFace> hold(this);
        // Id 42 becomes 100042, and a second AccountsOk leaves it there. Since the page field is
        // updated too, closing the face saves the raised id for the next run.
        if (m_record.userId < 100000)
            m_record.userId += 100000;
        setField("user11", Toolset::_ITOA_(m_record.userId));
        scriptprc("myOnBegin");
        return 1;
    }
    default:
        return XIo::netFun(id, data, msg);
    }
}

const script::MemberTable& ComeInFace::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<ComeInFace, XIo>({
        M::event("myOnBegin", "() the test server accepted the login"),
        M::method("CheckInfo",
                  [](ComeInFace& f, MemberArgs&)
                  {
                      f.CheckInfo();
                      return Ret::ok();
                  })
            .doc("() connects to the test server and sends the login record made from the page's fields"),
    });
    return t;
}
