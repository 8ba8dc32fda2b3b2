// Received chat blocks: the frame-end finder, the parser and the stanza
// readers on any bytes, and the text decoders on what they read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "xmpp/xmppnode.h"
#include "tikotext.h"
#include "xmpp/xmpptextcodec.h"
#include "xmpp/xmppuser.h"
#include "xprobenull.h"

XPROBE_DEFINE_GETTER_FROM("tikoclml-fuzz-no-probe.dll")

namespace
{
struct Sink : TikoXmppCommunicateInterface
{
    size_t seen = 0;
    void DisposeXmppFriendsPart(XmppFriendsParam& p) override { seen += p.nkname.size() + p.text.size(); }
    void DisposeXmppMessagePart(XmppMsgParam& p) override { seen += p.body.size() + p.kind.size(); }
    void DisposeXmppResultPart(XmppIqParam& p) override { seen += p.text.size(); }
    void DisposeXmppFriendListPart(XmppFriendListParam& p) override { seen += p.jid.size(); }
    void DisposeXmppNewFriendPart(XmppNewFriendParam& p) override { seen += p.values.size(); }
    void QuitToLogin(int32_t code) override { seen += static_cast<size_t>(code & 1); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFF)
        return 0;
    // An exact-size copy, so that any read past the block is caught.
    std::string block(reinterpret_cast<const char*>(data), size);
    const char* p = block.data();
    const uint32_t end = FindXmppFrameEnd(p, static_cast<int32_t>(size));
    if (end > size)
        __builtin_trap();

    CXmppNode root;
    const int32_t parsed = ParseXmppBlock(root, p, static_cast<uint32_t>(size));
    if (parsed > 0 && static_cast<uint32_t>(parsed) != end)
        __builtin_trap();

    Sink sink;
    CXmppUserClient user;
    user.SetCommunicate(&sink);
    if (size > 0)
    {
        const uint32_t used = user.OnRecv(p, static_cast<uint32_t>(size));
        if (used > size)
            __builtin_trap();
    }

    std::string text(block.c_str());
    std::string out;
    DecodePercentText(text.c_str(), out);
    UnEncodeInPlace(text);
    std::string enc(block.c_str());
    xmpptext::EncodeStanzaText(enc);
    std::string back = enc;
    UnEncodeInPlace(back);
    return 0;
}
