// Item's network and sound members: each checks its count, reads its
// arguments and calls ItemIo's sends or the sound manager. The texts go out
// whole (length -1: the text and its zero).
#include "itemsoundmembers.h"

#include <cstdlib>
#include <string>

#include "item.h"
#include "soundmgr.h"
#include "system.h"
#include "window.h"

namespace
{
using M = script::Members<Item>;
using script::MemberArgs;
using script::Ret;

// Copies argument i into a string of its own, so the c_str() pointers the members below hand on
// stay valid until the member returns, whatever later reads of the argument list do.
std::string textOf(MemberArgs& a, int i)
{
    return std::string(a.text(i));
}

// Network sends.

Ret tos(Item& item, MemberArgs& a)
{
    // A wrong count is an error here, the one member in this group that answers err(); the others
    // answer ok and do nothing, or at most show an alert.
    if (a.count() != 2)
        return Ret::err();
    const std::string function = textOf(a, 0);
    const std::string data = textOf(a, 1);
    item.tos(function.c_str(), data.c_str(), -1, 0);
    return Ret::ok();
}

Ret tos_new(Item& item, MemberArgs& a)
{
    // With any count but four nothing is sent and the script still gets ok, so a forgotten
    // argument leaves no trace.
    if (a.count() != 4)
        return Ret::ok();
    const std::string room = textOf(a, 0);
    const std::string className = textOf(a, 1);
    const std::string function = textOf(a, 2);
    const std::string data = textOf(a, 3);
    item.tos_new(room.c_str(), className.c_str(), function.c_str(), data.c_str(), -1);
    return Ret::ok();
}

Ret too(Item& item, MemberArgs& a)
{
    // A wrong count is shown to the user but still answers ok, unlike tos. Nothing is sent in that
    // case.
    if (a.count() != 2)
    {
        // With no argument at all there is nothing to quote.
        const std::string first = textOf(a, 0);
        // The script's text goes in as the value for %s and not as part of the format, so a
        // percent sign in it does no harm.
        item.alert("脚本too,只支持两个参数:%s\n", first.c_str());
        return Ret::ok();
    }
    const std::string function = textOf(a, 0);
    const std::string data = textOf(a, 1);
    item.too(function.c_str(), data.c_str(), -1, nullptr, 0);
    return Ret::ok();
}

Ret tog(Item& item, MemberArgs& a)
{
    // Same count rule as too: an alert quoting the first argument, no send, and ok as the result.
    if (a.count() != 2)
    {
        const std::string first = textOf(a, 0);
        item.alert("脚本tog,只支持两个参数:%s\n", first.c_str());
        return Ret::ok();
    }
    const std::string function = textOf(a, 0);
    const std::string data = textOf(a, 1);
    item.tog(function.c_str(), data.c_str(), -1, false);
    return Ret::ok();
}

Ret toc(Item& item, MemberArgs& a)
{
    // Any other count is dropped without an alert, as in tos_new.
    if (a.count() != 2)
        return Ret::ok();
    const std::string function = textOf(a, 0);
    const std::string data = textOf(a, 1);
    item.toc(function.c_str(), data.c_str(), -1, nullptr, 0);
    return Ret::ok();
}

// The argument list is left unnamed because it is not looked at: any count is accepted.
Ret outAllShar(Item& item, MemberArgs&)
{
    item.outAllShar();
    return Ret::ok();
}

Ret autoNetFunToAllSub(Item& item, MemberArgs& a)
{
    // Only the low byte decides: 1 and -1 (0xFF) switch it on, 0 and 256 switch it off. With no
    // argument, or more than one, the setting stays as it was.
    if (a.count() == 1)
        item.setAutoNetFunToAllSub((a.toLong(0) & 0xFF) != 0);
    return Ret::ok();
}

// Sound and media.

// The item's window handle into the manager's record, as every play does.
void takeWindow(Item& item)
{
    // An item without a window stores a null handle, so the handle of an earlier play by another
    // item does not stay in the record. The caller must have checked g_SoundMgr, which is used
    // here untested.
    Window* window = item.getWindow();
    g_SoundMgr->GetSndParam()->hWnd = window ? window->getHWnd() : nullptr;
}

// A sound or media id written as decimal text; 0 when it is not a number.
int64_t idOf(MemberArgs& a, int i)
{
    const std::string text = textOf(a, i);
    // Reading stops at the first character that is not a digit: "12abc" gives 12, "abc" and an
    // empty text give 0. The result keeps 64 bits.
    return std::strtoll(text.c_str(), nullptr, 10);
}

// The common guard: false without a sound manager or without a first argument. After it a member
// may use g_SoundMgr and argument 0 freely; further arguments are ignored.
bool soundReady(MemberArgs& a)
{
    return g_SoundMgr && a.count() >= 1;
}

Ret snd(Item& item, MemberArgs& a)
{
    if (!soundReady(a))
        return Ret::ok();
    const std::string file = textOf(a, 0);
    // Must come before PlaySnd, which is not given the window. Volume, pan and loop count are not
    // passed either: snd_volume, snd_pan and snd_loop leave them in the same record beforehand.
    takeWindow(item);
    g_SoundMgr->PlaySnd(file.c_str(), &item, nullptr);
    return Ret::ok();
}

Ret snd_stop(Item& item, MemberArgs& a)
{
    if (soundReady(a))
        g_SoundMgr->StopSnd(idOf(a, 0), &item);
    return Ret::ok();
}

// snd_stop as a property: the loop-end timer's "snd_stop=<id>".
bool snd_stopSet(Item& item, MemberArgs& a)
{
    // Same work as the method. A Timeer given "snd_stop=12" keeps it as a statement because of the
    // "=", and runs it on its parent item, which leads here with the id text "12".
    if (soundReady(a))
        g_SoundMgr->StopSnd(idOf(a, 0), &item);
    // True even when the guard failed and no stop was asked for.
    return true;
}

// The item is unused: the value goes into the manager's record, not the item, so a volume set
// through one item also counts for sounds another item plays next. The number is stored as given,
// without a range check here.
Ret snd_volume(Item&, MemberArgs& a)
{
    if (soundReady(a))
        g_SoundMgr->GetSndParam()->fVolume = static_cast<float>(a.toDouble(0));
    return Ret::ok();
}

Ret snd_pan(Item&, MemberArgs& a)
{
    if (soundReady(a))
        g_SoundMgr->GetSndParam()->fPan = static_cast<float>(a.toDouble(0));
    return Ret::ok();
}

Ret snd_loop(Item&, MemberArgs& a)
{
    if (soundReady(a))
        g_SoundMgr->GetSndParam()->nLoop = static_cast<int32_t>(a.toLong(0));
    return Ret::ok();
}

Ret snd_max_volume(Item&, MemberArgs& a)
{
    // The second argument picks the kind: 1 for sounds here, 0 for music in media_max_volume. The
    // limit goes straight to the manager, not into the record snd_volume writes.
    if (soundReady(a))
        g_SoundMgr->SetMaxVolume(static_cast<float>(a.toDouble(0)), 1);
    return Ret::ok();
}

Ret media_max_volume(Item&, MemberArgs& a)
{
    if (soundReady(a))
        g_SoundMgr->SetMaxVolume(static_cast<float>(a.toDouble(0)), 0);
    return Ret::ok();
}

// PlayMedia with the file, the item and flags, the media id left to the
// manager (-1: only a load gives one).
void playMedia(Item& item, MemberArgs& a, uint32_t flags)
{
    // Callers must have passed soundReady first, since argument 0 and the manager are used
    // unchecked. They differ only in the flags they hand in.
    const std::string file = textOf(a, 0);
    takeWindow(item);
    g_SoundMgr->PlayMedia(file.c_str(), &item, 1, flags, -1);
}

Ret media(Item& item, MemberArgs& a)
{
    if (!soundReady(a))
        return Ret::ok();
    // Taken after the guard, so the printed time covers the argument copy, the window lookup and
    // the PlayMedia call, in milliseconds.
    const int64_t start = System::currentTimeMillis();
    playMedia(item, a, LM3D_MEDIA_LOAD | LM3D_MEDIA_PLAY);
    System::Print("Play media cost time = %d\n", static_cast<int>(System::currentTimeMillis() - start));
    return Ret::ok();
}

Ret media_file(Item& item, MemberArgs& a)
{
    if (soundReady(a))
        playMedia(item, a, LM3D_MEDIA_LOAD);
    return Ret::ok();
}

// Without a load there is no media id, so the manager plays or rewinds
// nothing; the members keep their names, count rule and result.
Ret media_play(Item& item, MemberArgs& a)
{
    if (soundReady(a))
        playMedia(item, a, LM3D_MEDIA_PLAY);
    return Ret::ok();
}

Ret media_resume(Item& item, MemberArgs& a)
{
    if (soundReady(a))
        playMedia(item, a, LM3D_MEDIA_RESET);
    return Ret::ok();
}

Ret media_stop(Item& item, MemberArgs& a)
{
    // Does not use soundReady, because a call without arguments is valid here and passes id 0. A
    // text that is not a number also becomes 0 in idOf, so media_stop("abc") asks for the same as
    // media_stop().
    if (g_SoundMgr)
        g_SoundMgr->StopMedia(a.count() >= 1 ? idOf(a, 0) : 0, &item);
    return Ret::ok();
}
} // namespace

// The functions above are local to this file, so these rows are the way scripts reach them.
// snd_stop has two rows, a method and a setter, to work both as a call and as an assignment.
std::vector<script::MemberEntry> itemNetSoundMemberRows()
{
    return {
        M::method("tos", &tos)
            .doc("(function, data) calls the function of the item of the same name at the other end of the "
                 "group's connection, with the data"),
        M::method("tos_new", &tos_new)
            .doc("(room, class, function, data) asks the server to make an object of the class in the room "
                 "and call its function with the data"),
        M::method("too", &too)
            .doc("(member, data) sends a call over the item's connection: the peer's object runs its member "
                 "with the data text"),
        M::method("tog", &tog)
            .doc("(function, data) calls the function with the data on every other member of the item's "
                 "group"),
        M::method("toc", &toc)
            .doc("(function, data) calls the function of the item of the same name through the item's own "
                 "connection"),
        M::method("outAllShar", &outAllShar)
            .doc("() announces the item to its group, and the group's other shared members to the item's "
                 "connection"),
        M::method("AutoNetFunToAllSub", &autoNetFunToAllSub)
            .doc("(on) network calls this item does not answer go on to the items under it (1) or not (0)"),
        M::method("snd", &snd).doc("(file) plays a sound file (.wav or .ogg) once"),
        M::method("snd_stop", &snd_stop).doc("(id) stops a playing sound"),
        M::setter("snd_stop", &snd_stopSet).doc("(id) stops the sound of that id"),
        M::method("snd_volume", &snd_volume).doc("(volume) the volume of the next sounds played, 0 to 1"),
        M::method("snd_pan", &snd_pan)
            .doc("(pan) the balance of the next sounds played, -1 (left) to 1 (right)"),
        M::method("snd_loop", &snd_loop).doc("(count) how many times the next sounds played repeat"),
        M::method("snd_max_volume", &snd_max_volume).doc("(volume) the loudest any sound plays, 0 to 1"),
        M::method("media_max_volume", &media_max_volume).doc("(volume) the loudest any music plays, 0 to 1"),
        M::method("media", &media).doc("(file) loads the music file and plays it"),
        M::method("media_file", &media_file).doc("(file) loads the music file without playing it"),
        M::method("media_play", &media_play).doc("(file) plays a loaded music file"),
        M::method("media_resume", &media_resume).doc("(file) plays a loaded music file again from the start"),
        M::method("media_stop", &media_stop).doc("(id) stops the music of that id (all music when left out)"),
    };
}
