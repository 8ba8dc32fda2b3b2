#pragma once
// The game input's test tables, built in memory once for the program: the
// conversion of the 21 function keys (inputconvers), the shortcut keys
// (shortcutkey) and the joystick mouse's keys (JoySimM) of k_g_clinet.mdb,
// and the key sequences (keydef) of a sequence database. KEYSET lives in the
// fixture GameUI.mdb (tests/fixtures/gameui.sql).
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "gamecolumns.h"
#include "gamestatic/gamestatic.h"
#include "tbdata.h"

namespace inputtables
{
inline constexpr char kSequenceDb[] = "gitest.mdb";

// Keyboard code of each function key in inputconvers: W S A D for the
// direction keys, then J K L U I O, the rest unbound (512); the second
// keyboard column uses the arrow keys; joystick: the hat for the
// directions, buttons 0-5, the rest unbound. Function key 20 has no row.
inline constexpr int kKeys[20] = {17,  31,  30,  32,  36,  37,  38,  22,  23,  24,
                                  512, 512, 512, 512, 512, 512, 512, 512, 512, 512};
inline constexpr int kAltKeys[20] = {200, 208, 203, 205, 28,  512, 512, 512, 512, 512,
                                     512, 512, 512, 512, 512, 512, 512, 512, 512, 512};
inline constexpr int kJoyKeys[20] = {128, 129, 130, 131, 0,   1,   2,   3,   4,   5,
                                     512, 512, 512, 512, 512, 512, 512, 512, 512, 512};
inline constexpr int kChordWindow = 40;

inline void define()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       using gamecolumns::columns;
                       using gamecolumns::kText;
                       using tbdatafixture::TableBuilder;
                       TableBuilder conv(columns(8));
                       for (int i = 0; i < 20; ++i)
                           conv.row()
                               .set(0, int32_t(kKeys[i]))
                               .set(1, int32_t(kAltKeys[i]))
                               .set(3, int32_t(kJoyKeys[i]))
                               .set(6, int32_t(i == 0 ? kChordWindow : 0))
                               .set(7, int32_t(i));
                       // id, key text, joystick key.
                       TableBuilder shortcuts(columns(3, {{1, kText}}));
                       shortcuts.row().set(0, int32_t(1)).text(1, "6").set(2, int32_t(-1));
                       shortcuts.row().set(0, int32_t(2)).text(1, "2&6").set(2, int32_t(-1));
                       shortcuts.row().set(0, int32_t(7)).text(1, " 28 ").set(2, int32_t(-1));
                       shortcuts.row().set(0, int32_t(9)).text(1, "1&30").set(2, int32_t(5));
                       shortcuts.row().set(0, int32_t(12)).text(1, "&&").set(2, int32_t(130));
                       // slot, joystick key; slot 7 does not exist.
                       TableBuilder joyMouse(columns(2));
                       joyMouse.row().set(0, int32_t(0)).set(1, int32_t(128));
                       joyMouse.row().set(0, int32_t(4)).set(1, int32_t(0));
                       joyMouse.row().set(0, int32_t(7)).set(1, int32_t(3));
                       // keydef: key text, timing text, priority, block time, number, -, -,
                       // long-press time.
                       TableBuilder keydef(columns(8, {{0, kText}, {1, kText}}));
                       struct Seq
                       {
                           const char* keys;
                           int number;
                       };
                       for (const Seq& s : {Seq{"0a", 100}, Seq{"0d", 101}, Seq{"4a", 104}})
                           keydef.row()
                               .text(0, s.keys)
                               .text(1, "")
                               .set(2, int32_t(0))
                               .set(3, int32_t(0))
                               .set(4, int32_t(s.number))
                               .set(7, int32_t(0));
                       tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
                       ASSERT_NE(store, nullptr);
                       const std::string client = CGameStatic::kClientDb;
                       store->tables.emplace(std::make_pair(client, std::string("inputconvers")), conv);
                       store->tables.emplace(std::make_pair(client, std::string("shortcutkey")), shortcuts);
                       store->tables.emplace(std::make_pair(client, std::string("JoySimM")), joyMouse);
                       store->tables.emplace(std::make_pair(std::string(kSequenceDb), std::string("keydef")),
                                             keydef);
                       CDBSetInterface* set = TBDATA::GetDBSetInterface();
                       tbdatafixture::defineDatabase(CGameStatic::kClientDb);
                       tbdatafixture::defineDatabase(kSequenceDb);
                       set->SetRowKey(CGameStatic::kClientDb, "inputconvers", 7, DBUSETYPE_BUF);
                       set->SetRowKey(CGameStatic::kClientDb, "shortcutkey", 0, DBUSETYPE_BUF);
                       set->SetRowKey(CGameStatic::kClientDb, "JoySimM", 0, DBUSETYPE_BUF);
                       set->SetRowKey(kSequenceDb, "keydef", 4, DBUSETYPE_BUF);
                   });
}
} // namespace inputtables
