// ChatConfig: the chat layout file and its script methods.
#include "chatconfig.h"

#include <cstring>
#include <string>

#include "gamelib/config/myconfig.h"
#include "kscutil.h"
#include "lumofile.h"

namespace
{
// Keeps the chat frames' settings in one record in memory and gives the page's script access to
// it. Creation tries to read the file into the record; if that fails, a flag stays set until the
// page's LoadDefault has run, which OnCreated and every script method see to before they touch the
// record. The setters change the record alone, so nothing reaches the disk until SaveConfig
// encodes it and writes it to the path it was read from.
std::string chatConfigPath()
{
    return std::string(File::GetLumoDllPath()) + "\\..\\chatconfig.dat";
}

// Frame numbers arrive from script as any long, so both ends are tested before one is used as an
// index: 0 to 9 pass, -1 and 10 do not.
bool validFrame(long f)
{
    return f >= 0 && f < ChatConfigRecord::kFrames;
}
bool validChannel(long c)
{
    return c >= 0 && c < ChatConfigRecord::kChannels;
}
} // namespace

void ChatConfig::OnCreat()
{
    Item::OnCreat();
    // A failed read leaves the record alone, so this reset is what LoadDefault starts from:
    // version 0, empty names and all channels 0.
    m_record = ChatConfigRecord{};
    const std::string path = chatConfigPath();
    const bool loaded = ReadChatLayoutFile(path.c_str(), m_record) != 0;
    m_defaultsPending = !loaded;
}

void ChatConfig::OnCreated()
{
    Item::OnCreated();
    loadDefaultsIfPending();
}

void ChatConfig::loadDefaultsIfPending()
{
    if (!m_defaultsPending)
        return;
    // The flag drops before the call because a LoadDefault that uses the setters comes back here
    // through them; with the flag still set it would start itself again without end.
    m_defaultsPending = false;
    // Holds a reference for the length of the script call, so the object outlives a procedure that
    // drops the last other one.
    script::VREFT<ChatConfig> keep(this);
    scriptprc("LoadDefault");
}

const script::MemberTable& ChatConfig::scriptMemberTable()
{
    using M = script::Members<ChatConfig>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<ChatConfig, Item>({
        M::event("LoadDefault", "() there is no valid settings file: the page fills in the defaults"),
        M::method("GetFrameName",
                  [](ChatConfig& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.loadDefaultsIfPending();
                      const long f = a.toLong(0);
                      if (!validFrame(f))
                          return Ret::text("");
                      const char* name = c.record().frames[f].name;
                      // The name is copied raw from the file and may fill all 256 bytes without a
                      // closing zero, so the length is bounded by the field.
                      return Ret::text(std::string(name, strnlen(name, sizeof c.record().frames[f].name)));
                  }).doc("(frame) the chat frame's name (\"\" for no such frame)"),
        M::method("SetFrameName",
                  [](ChatConfig& c, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      c.loadDefaultsIfPending();
                      const long f = a.toLong(0);
                      if (validFrame(f))
                      {
                          const std::string text(a.text(1));
                          SafeStrcpy(c.record().frames[f].name, int(sizeof c.record().frames[f].name),
                                     text.c_str());
                      }
                      return Ret::ok();
                  }).doc("(frame, name) names the chat frame"),
        M::method("GetFrameChannel",
                  [](ChatConfig& c, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      c.loadDefaultsIfPending();
                      const long f = a.toLong(0), ch = a.toLong(1);
                      if (!validFrame(f) || !validChannel(ch))
                          return Ret::integer(0);
                      // The stored number is returned as it is, not reduced to 0 or 1.
                      return Ret::integer(c.record().frames[f].channels[ch]);
                  }).doc("(frame, channel) whether the frame shows the channel: its value (0 for no such frame or channel)"),
        M::method("SetFrameChannel",
                  [](ChatConfig& c, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      c.loadDefaultsIfPending();
                      const long f = a.toLong(0), ch = a.toLong(1);
                      if (validFrame(f) && validChannel(ch))
                          c.record().frames[f].channels[ch] = int32_t(a.toLong(2));
                      return Ret::ok();
                  }).doc("(frame, channel, value) whether the frame shows the channel"),
        M::method("SaveConfig",
                  [](ChatConfig& c, MemberArgs&)
                  {
                      // Without this, an early save would write the empty record as a valid file,
                      // and LoadDefault would not run at the next start.
                      c.loadDefaultsIfPending();
                      // After a failed read the version is still 0 unless it is stamped here, and
                      // the reader refuses a file whose version is not kVersion.
                      c.record().version = ChatConfigRecord::kVersion;
                      uint8_t bytes[ChatConfigRecord::kFileSize];
                      c.record().Encode(bytes);
                      const std::string path = chatConfigPath();
                      BaseConfig::WriteToFile(path.c_str(), bytes, ChatConfigRecord::kFileSize);
                      return Ret::ok();
                  }).doc("() writes the chat frames' settings into the chat settings file"),
    });
    return t;
}
