// The weapon effects by their tables: the weapon_p_index decoding, the
// scales of a role's weapon, the effects and trails of a particle id, the
// weapon change, showing and hiding positions, the role_show listener, the
// debug names and the developer tool, and managers deleted by script.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "effect/effectgroup.h"
#include "effect/weaponpini.h"
#include "inireader.h"
#include "lm3dblade.h"
#include "weffworld.h"

namespace
{
using weff::WeffWorld;

script::ARGS Longs(std::initializer_list<long> values)
{
    script::ARGS args;
    for (long v : values)
        args.add(v);
    return args;
}
// Empty texts still count as arguments, which SetDebugIni needs: it takes eight, and several of
// them may be empty.
script::ARGS Texts(std::initializer_list<const char*> values)
{
    script::ARGS args;
    for (const char* v : values)
        args.add(v);
    return args;
}

TEST(WeaponIndexValues, TheTensGiveTheTrailAndTheRestTimesTenModHundredTheScale)
{
    struct Case
    {
        float stored;
        int blade;
        float scale;
    };
    // 12.5 times ten is 125: the hundred gives the trail and the remaining 25 the scale 2.5. 23.7
    // still gives a trail of 1, since only the presence of tens counts, and a negative number has
    // no trail but keeps its sign in the scale. What is cut off is lost: 0.04 becomes 0.4, then 0.
    // NaN, infinity and 3.0e9, too large for an int, give 0 for both.
    const Case cases[] = {
        {12.5f, 1, 2.5f},
        {5.3f, 0, 5.3f},
        {10.0f, 1, 0.0f},
        {0.04f, 0, 0.0f},
        // 2.3 is stored as 2.2999999…: times ten in double precision is 22.99…
        {2.3f, 0, 2.2f},
        {23.7f, 1, 3.7f},
        {-12.5f, 0, -2.5f},
        {0.0f, 0, 0.0f},
        {NAN, 0, 0.0f},
        {INFINITY, 0, 0.0f},
        {3.0e9f, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        const WeaponIndexValue v = weaponp::DecodeIndexValue(c.stored);
        EXPECT_EQ(v.iBlade, c.blade) << c.stored;
        EXPECT_NEAR(v.fScale, c.scale, 1e-6f) << c.stored;
    }
}

TEST(WeaponIniNames, TheLastExtensionBecomesTheVariantsIni)
{
    struct Case
    {
        int variant;
        const char* name;
        const char* ini;
    };
    // The variant goes between the name and "ini" for 3 and above here, while 0, 1 and negative
    // ones leave it out. Only the last extension is replaced, so "a.b.k3f" becomes "a.b.4.ini"; a
    // name without a dot stays whole.
    const Case cases[] = {
        {0, "base.ext", "base.ini"},
        {1, "base.ext", "base.ini"},
        {3, "base.ext", "base.3.ini"},
        {4, "a.b.k3f", "a.b.4.ini"},
        {4, "whole", "whole"},
        {9, ".k3f", ".9.ini"},
        {-2, "neg.k3f", "neg.ini"},
        {2147483647, "big.k3f", "big.2147483647.ini"},
        {5, "", ""},
        {5, "dot.", "dot.5.ini"},
    };
    // Each name written over the last one's, as the weapon reuses its names.
    std::string out = "a name longer than any of the cases above";
    for (const Case& c : cases)
    {
        EXPECT_EQ(weaponp::MakeIniName(c.variant, c.name), c.ini) << c.name << " " << c.variant;
        weaponp::MakeIniName(c.variant, c.name, out);
        EXPECT_EQ(out, c.ini) << c.name << " " << c.variant;
    }
    EXPECT_EQ(weaponp::MakeIniName(4, nullptr), "");
    // A null name empties the text instead of leaving the previous case's "dot.5.ini" in it.
    weaponp::MakeIniName(4, nullptr, out);
    EXPECT_EQ(out, "");
}

TEST(WeaponOffsets, MissingKeysCountAsMinusOneAndTheBoneAsEmpty)
{
    const std::string dir = effectworld::world().work;
    effectworld::writeFile(dir + "full.ini", "[all]\nposx=1.5\nposy=2\nposz=-3\nrotatex=0.25\nrotatey=0.5\n"
                                             "rotatez=0.75\nbone=hezi02\n");
    // The posx here is in another section than [all] and must not be picked up: the result is -1,
    // as for the file that does not exist.
    effectworld::writeFile(dir + "empty.ini", "[other]\nposx=9\n");
    const WeaponOffsetIni full = weaponp::ReadOffsetIni((dir + "full.ini").c_str());
    EXPECT_FLOAT_EQ(full.vPos.x, 1.5f);
    EXPECT_FLOAT_EQ(full.vPos.y, 2.0f);
    EXPECT_FLOAT_EQ(full.vPos.z, -3.0f);
    EXPECT_FLOAT_EQ(full.vRot.x, 0.25f);
    EXPECT_FLOAT_EQ(full.vRot.y, 0.5f);
    EXPECT_FLOAT_EQ(full.vRot.z, 0.75f);
    EXPECT_EQ(full.sBone, "hezi02");
    for (const char* file : {"empty.ini", "missing.ini"})
    {
        const WeaponOffsetIni none = weaponp::ReadOffsetIni((dir + file).c_str());
        for (float v : {none.vPos.x, none.vPos.y, none.vPos.z, none.vRot.x, none.vRot.y, none.vRot.z})
            EXPECT_FLOAT_EQ(v, -1.0f) << file;
        EXPECT_EQ(none.sBone, "") << file;
    }
}

TEST(WeaponOffsets, ThePlacementRotatesAndMovesThenScalesEverything)
{
    WeaponOffsetIni offset;
    offset.vPos = K3Vector3(1, 2, 3);
    offset.vRot = K3Vector3(0, float(M_PI) / 2, 0); // a quarter turn of yaw
    // The scale comes last and so stretches the offset too: the origin lands at (2, 4, 6), not at
    // (1, 2, 3).
    const K3Matrix4 m = weaponp::Placement(offset, 2.0f);
    // The point (1, 0, 0): yaw turns it to (0, 0, -1), moved to (1, 2, 2),
    // scaled to (2, 4, 4).
    D3DXVECTOR3 out;
    const D3DXVECTOR3 in(1, 0, 0);
    // Points are row vectors here, so a matrix carries its translation in row 3, which the effect
    // tests below read as m[3][0] to m[3][2].
    D3DXVec3TransformCoord(&out, &in, &m);
    EXPECT_NEAR(out.x, 2.0f, 1e-5f);
    EXPECT_NEAR(out.y, 4.0f, 1e-5f);
    EXPECT_NEAR(out.z, 4.0f, 1e-5f);
}

TEST_F(WeffWorld, AWeaponChangeReadsTheScalesOfTheRolesGoodsAndTellsBothManagers)
{
    // Role 1: definition 57 (index 7), its weapon models those of goods 9001.
    weff->PrepareChangeWeapon(1);
    // The change stays open from here until ChangeWeaponOk, and no effects are made in between.
    EXPECT_EQ(weff->GetChanging(), 1);
    EXPECT_EQ(weff->GetWeaponIndex(), 7);
    EXPECT_EQ(effMgr->prepared, 1);
    EXPECT_EQ(sndMgr->prepared, 1);
    EXPECT_EQ(Traced("Weapon_P_Effect::PrepareChangeWeapon iRoleId 1"), 1);
    EXPECT_EQ(Traced("武器的entryid 9001"), 1);
    EXPECT_EQ(Traced("应用entryid 的缩放"), 1);
    // A reference to the weapon's own slots: the checks after each later call see the new values
    // through it.
    const auto& s = weff->GetSlots();
    ASSERT_EQ(s.size(), 10u);
    // Only positions whose own scale is above 0.05 take the goods' scale.
    const float scales[10] = {3.0f, 4.0f, 0, 0, 8.0f, 0, 0, 0, 0, 0};
    // Trail and scale are independent: position 2 has a trail flag although its scale is 0.
    const int blades[8] = {1, 0, 1, 0, 0, 0, 0, 0};
    for (int p = 0; p < 10; ++p)
        EXPECT_FLOAT_EQ(s[size_t(p)].fScale, scales[p]) << p;
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(s[size_t(p)].iBlade, blades[p]) << p;

    // Without matching goods the index's own scales hold: a stored 2.3 gives 2.2.
    weff->PrepareChangeWeapon(2);
    weff->ResetWeaponInfoByRDefId(57);
    // These are the scales before the goods' ones replace them: 2.5, 5.3 and 2.2 became 3, 4 and 8
    // above, while the zeros stayed zero.
    const float own[5] = {2.5f, 5.3f, 0, 0, 2.2f};
    for (int p = 0; p < 5; ++p)
        EXPECT_NEAR(s[size_t(p)].fScale, own[p], 1e-6f) << p;

    // No weapon_p_index row, no rolescp row: every scale 0.
    weff->PrepareChangeWeapon(4);
    for (const WeaponEffectSlot& slot : s)
        EXPECT_EQ(slot.fScale, 0.0f);
    // No rolescp row: the weapon is not read again.
    weff->PrepareChangeWeapon(2);
    weff->PrepareChangeWeapon(9);
    // Position 0 keeps the scale 1 it got from role 2, because the call for role 9 stops before
    // touching the slots.
    EXPECT_FLOAT_EQ(s[0].fScale, 1.0f);
    EXPECT_EQ(Traced("表ROLEDT中没有[9]记录"), 1);
}

TEST_F(WeffWorld, AParticleIdMakesItsGroupsEffectsAndTheVariantsTrailOnEveryScaledPosition)
{
    // The particle id 1234 ends in variant 4, so the offset name of its group turns into
    // off.4.ini.
    effectworld::writeFile(path + "weapon_p_ini/off.4.ini", "[all]\nposx=1\nposy=2\nposz=3\nrotatex=0\n"
                                                            "rotatey=0\nrotatez=0\nbone=hezi02\n");
    // Role 2: positions 0 (scale 1, trail) and 1 (scale 2, trail, but a model
    // without the trail bones).
    weff->PrepareChangeWeapon(2);
    EXPECT_EQ(AllEffects(), 0);
    // The effects are made here and not by the preparation; the id comes from column 24 of the
    // role's role_show row.
    weff->ChangeWeaponOk(0);
    EXPECT_EQ(HeroLong("selects"), 1);
    EXPECT_EQ(weff->GetCurEffId(), 1234);
    ASSERT_FALSE(effMgr->bladeOn.empty());
    // bladeOn lists what the effect manager was told: 0 while the particle id supplies the trails,
    // 1 when the manager should make its own.
    EXPECT_EQ(effMgr->bladeOn.back(), 0);
    EXPECT_EQ(Effects(0), 2);
    EXPECT_EQ(Effects(1), 2);
    // The group names two effects and two positions have a scale, which makes 2 x 2.
    EXPECT_EQ(AllEffects(), 4);
    EXPECT_EQ(Traced("strOffsetIni off.4.ini , strComIni base.4.ini"), 2);
    // The second effect has no offset file and a name without an extension, so the variant changes
    // neither.
    EXPECT_EQ(Traced("strOffsetIni  , strComIni second"), 2);

    // The effects are users of the group, made on behalf of this object.
    ComposeEff* first = weff->GetSlots()[0].pEffects[0];
    EXPECT_EQ(first->GetOwner(), group);
    EXPECT_EQ(first->GetUsers().size(), 1u);
    // Placed by the offset, scaled by the position; without an offset unscaled.
    const K3Matrix4& at0 = first->GetParentMatrix();
    EXPECT_NEAR(at0.m[3][0], 1.0f, 1e-5f);
    EXPECT_NEAR(at0.m[3][1], 2.0f, 1e-5f);
    EXPECT_NEAR(at0.m[3][2], 3.0f, 1e-5f);
    const K3Matrix4& at1 = weff->GetSlots()[1].pEffects[0]->GetParentMatrix();
    // The offset has no rotation, so the diagonal is the bare scale 2, and the position (1, 2, 3)
    // becomes (2, 4, 6).
    EXPECT_NEAR(at1.m[0][0], 2.0f, 1e-5f);
    EXPECT_NEAR(at1.m[3][0], 2.0f, 1e-5f);
    EXPECT_NEAR(at1.m[3][2], 6.0f, 1e-5f);
    const K3Matrix4& bare = weff->GetSlots()[1].pEffects[1]->GetParentMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(bare.m[i / 4][i % 4], K3Matrix4::IDENTITY.m[i / 4][i % 4]) << i;

    // The trail: pooled, at work, the colour of column 2 + 4, group type 8.
    KSBlade* trail = Trail(0);
    ASSERT_NE(trail, nullptr);
    EXPECT_TRUE(trail->IsWorking());
    EXPECT_EQ(trail->get_CustomColor(), 0xff00ff00u);
    EXPECT_EQ(trail->get_GroupType(), 8u);
    EXPECT_EQ(Trail(1), nullptr);
    EXPECT_EQ(Working(EffectGroup::kBlade), 1);

    // Id 7: group 0, variant 7, the colour of column 9.
    ASSERT_FALSE(Call("CreateParticleFromInfoById", script::ARGS(7L)).isError());
    EXPECT_EQ(Effects(0), 1);
    // Id 7 has a single effect, made once on each of the two positions.
    EXPECT_EQ(Traced("strComIni seven.7.ini"), 2);
    ASSERT_NE(Trail(0), nullptr);
    // The colour column is 2 plus the variant: 2 + 7 = 9.
    EXPECT_EQ(Trail(0)->get_CustomColor(), 0xff0000ffu);
    // Still one blade at work: the trail of the previous id went back to the pool.
    EXPECT_EQ(Working(EffectGroup::kBlade), 1);

    // Id 0: bare weapon, the effect manager makes its own trails again.
    ASSERT_FALSE(Call("CreateParticleFromInfoById", script::ARGS(0L)).isError());
    EXPECT_EQ(AllEffects(), 0);
    EXPECT_EQ(Trail(0), nullptr);
    EXPECT_EQ(Working(EffectGroup::kBlade), 0);
    EXPECT_EQ(effMgr->bladeOn.back(), 1);
    // A negative id also means a bare weapon, but it is remembered as given and not turned into 0.
    ASSERT_FALSE(Call("CreateParticleFromInfoById", script::ARGS(-3L)).isError());
    EXPECT_EQ(effMgr->bladeOn.back(), 1);
    EXPECT_EQ(weff->GetCurEffId(), -3);
}

TEST_F(WeffWorld, ARepeatedIdMakesNothingUnlessTheWeaponWasReadAgain)
{
    weff->PrepareChangeWeapon(2);
    weff->ChangeWeaponOk(0);
    ComposeEff* made = weff->GetSlots()[0].pEffects[0];
    ASSERT_NE(made, nullptr);
    // Drops the traces of the first making, so the counts below belong to the calls that follow.
    keepingprobe::g_traced.clear();
    ASSERT_FALSE(Call("CreateParticleFromInfoById", script::ARGS(1234L)).isError());
    EXPECT_EQ(Traced("CreateParticleFromInfo index"), 0);
    EXPECT_EQ(weff->GetSlots()[0].pEffects[0], made);
    EXPECT_EQ(effMgr->bladeOn.back(), 0);

    // Reading the weapon again removes the effects and sets the current id to -1, so the same 1234
    // counts as new afterwards.
    ASSERT_FALSE(Call("ResetWeaponInfoByRDefId", script::ARGS(3L)).isError());
    EXPECT_EQ(AllEffects(), 0);
    EXPECT_EQ(weff->GetCurEffId(), -1);
    ASSERT_FALSE(Call("CreateParticleFromInfoById", script::ARGS(1234L)).isError());
    // One trace for each effect made, two on each of two positions.
    EXPECT_EQ(Traced("CreateParticleFromInfo index"), 4);
    EXPECT_EQ(AllEffects(), 4);

    // (1, 2, 7) is id 1021: a group without a row makes nothing.
    ASSERT_FALSE(Call("CreateWEffFromInfo", Longs({1, 2, 7})).isError());
    // The id is recorded and the old effects are gone, even though nothing new could be made.
    EXPECT_EQ(weff->GetCurEffId(), 1021);
    EXPECT_EQ(AllEffects(), 0);
    // The goods quality's particle id, or an error without its row.
    ASSERT_FALSE(Call("CreateParticleFromInfo", script::ARGS(9001L, 2L)).isError());
    EXPECT_EQ(weff->GetCurEffId(), 1234);
    EXPECT_EQ(AllEffects(), 4);
    // Quality 3 has no row. The error leaves the previous id in place.
    EXPECT_TRUE(Call("CreateParticleFromInfo", script::ARGS(9001L, 3L)).isError());
    EXPECT_EQ(weff->GetCurEffId(), 1234);
}

TEST_F(WeffWorld, DuringAWeaponChangeNothingIsMadeButTheEffectManagerStillFollows)
{
    weff->PrepareChangeWeapon(2);
    ASSERT_FALSE(Call("CreateParticleFromInfoById", script::ARGS(7L)).isError());
    ASSERT_FALSE(Call("CreateParticleFromInfoById", script::ARGS(0L)).isError());
    EXPECT_EQ(AllEffects(), 0);
    // Neither request was remembered: the current id is still the -1 of a weapon just read.
    EXPECT_EQ(weff->GetCurEffId(), -1);
    EXPECT_EQ(effMgr->bladeOn, (std::vector<int>{0, 1}));
    ASSERT_FALSE(Call("ChangeWeaponOk").isError());
    // Without an argument the goods id counts as -1.
    EXPECT_EQ(Traced("ChangeWeaponOk iGoodsId -1"), 1);
    EXPECT_EQ(weff->GetChanging(), 0);
    // The four effects are those of the role's own id 1234, not of the ids asked for during the
    // change.
    EXPECT_EQ(AllEffects(), 4);
}

TEST_F(WeffWorld, AHiddenPositionStaysHiddenThroughAWeaponChangeAndItsTrailStartsAfresh)
{
    weff->PrepareChangeWeapon(2);
    weff->ChangeWeaponOk(0);
    weff->SetWeaponPartShow(0, 0);
    weff->SetWeaponPartShow(12, 0); // no such position
    ASSERT_NE(Trail(0), nullptr);
    EXPECT_FALSE(Trail(0)->isVisible());
    // Answers true while the effect's element has no model yet, so GroupFrame must have run for a
    // hidden position to be seen as hidden.
    auto visible = [&](int p)
    {
        ComposeEff* e = weff->GetSlots()[size_t(p)].pEffects[0];
        auto* element = dynamic_cast<SubComposeEff*>(e->GetUsers()[0]);
        return element && element->GetModel() ? element->GetModel()->isVisible() : e != nullptr;
    };
    GroupFrame();
    EXPECT_FALSE(visible(0));
    EXPECT_TRUE(visible(1));

    weff->PrepareChangeWeapon(2);
    weff->ChangeWeaponOk(0);
    GroupFrame();
    ASSERT_NE(Trail(0), nullptr);
    // The hiding belongs to the position and not to the trail or effects, which are new after the
    // change.
    EXPECT_FALSE(Trail(0)->isVisible());
    EXPECT_FALSE(visible(0));

    // A sample taken while hidden is forgotten when shown.
    k3d::_BladeStrip* strip = Trail(0)->get_Strip();
    ASSERT_NE(strip, nullptr);
    strip->impl.PushP4(K3Vector3(0, 0, 0), K3Vector3(0, 1, 0));
    strip->impl.PushP4(K3Vector3(5, 0, 0), K3Vector3(5, 1, 0));
    weff->SetWeaponPartShow(0, 1);
    EXPECT_TRUE(Trail(0)->isVisible());
    EXPECT_TRUE(visible(0));

    // Everything hidden, then shown again where the model shows it.
    ASSERT_FALSE(Call("SetAllShow", script::ARGS(0L)).isError());
    EXPECT_FALSE(Trail(0)->isVisible());
    EXPECT_FALSE(visible(1));
    // Set while everything is hidden. It must outlast SetAllShow(1), which brings back position 0
    // but not this one.
    weff->SetWeaponPartShow(1, 0);
    ASSERT_FALSE(Call("SetAllShow", script::ARGS(1L)).isError());
    EXPECT_TRUE(Trail(0)->isVisible());
    EXPECT_TRUE(visible(0));
    EXPECT_FALSE(visible(1));
}

// New effects are made visible and hidden only where the position is
// hidden, so models given back hidden and handed out again must show where
// the position shows.
TEST_F(WeffWorld, RemadeEffectsShowWhereThePositionShowsWhateverTheirPooledModelsWere)
{
    weff->PrepareChangeWeapon(2);
    weff->ChangeWeaponOk(0);
    // Counts the visible and the hidden models over all effects of a position; elements without a
    // model count for neither.
    auto shown = [&](int p)
    {
        int visible = 0, hidden = 0;
        for (ComposeEff* e : weff->GetSlots()[size_t(p)].pEffects)
            if (e)
                for (EffUserInterface* user : e->GetUsers())
                    if (auto* element = dynamic_cast<SubComposeEff*>(user))
                        if (Item* model = element->GetModel())
                            ++(model->isVisible() ? visible : hidden);
        return std::make_pair(visible, hidden);
    };
    GroupFrame(); // the elements make their models
    // Without models at this point the zero counts in the loop would prove nothing.
    ASSERT_GT(shown(0).first, 0);
    ASSERT_GT(shown(1).first, 0);
    // The ids alternate because a repeated one makes nothing; the first is 7 since 1234 is already
    // current.
    for (long id : {7L, 1234L, 7L, 1234L})
    {
        // Each round hides the other position first, so the models given
        // back hidden are handed to the position that shows.
        const int hiddenAt = id == 7L ? 0 : 1;
        weff->SetWeaponPartShow(hiddenAt, 0);
        weff->SetWeaponPartShow(1 - hiddenAt, 1);
        ASSERT_FALSE(Call("CreateParticleFromInfoById", script::ARGS(id)).isError()) << id;
        GroupFrame();
        const auto showing = shown(1 - hiddenAt);
        const auto hiding = shown(hiddenAt);
        EXPECT_GT(showing.first, 0) << id;
        EXPECT_EQ(showing.second, 0) << id;
        EXPECT_EQ(hiding.first, 0) << id;
        // Hidden models can only be asked for where the position has effects at all.
        if (Effects(hiddenAt) > 0)
            EXPECT_GT(hiding.second, 0) << id;
    }
}

TEST_F(WeffWorld, TheParticleIdColumnOfTheWatchedRowRemakesTheEffects)
{
    weff->PrepareChangeWeapon(2);
    weff->ChangeWeaponOk(0);
    ASSERT_NE(weff->GetWatchedRow(), nullptr);
    // Writing column 24 is enough: the listener on the row makes the effects without a call from
    // the test.
    SetRowInt(effectworld::kServerDb, "role_show", 2, 24, 7);
    EXPECT_EQ(weff->GetCurEffId(), 7);
    EXPECT_EQ(Traced("OnFieldDataChang iEffId 7"), 1);
    // One effect for id 7 on each of two positions.
    EXPECT_EQ(AllEffects(), 2);
    // Another column of the same row, so the id stays 7.
    SetRowInt(effectworld::kServerDb, "role_show", 2, 8, 99);
    EXPECT_EQ(weff->GetCurEffId(), 7);

    // Another role: the old row is no longer heard.
    weff->PrepareChangeWeapon(3);
    weff->ChangeWeaponOk(0);
    // The id of role 3's own row. The writes to role 2's row that follow must leave it alone.
    EXPECT_EQ(weff->GetCurEffId(), 555);
    SetRowInt(effectworld::kServerDb, "role_show", 2, 24, 1234);
    EXPECT_EQ(weff->GetCurEffId(), 555);
    // Leaves role 2's row with the id 1234 that the other tests count on.
    SetRowInt(effectworld::kServerDb, "role_show", 2, 24, 1234);
    SetRowInt(effectworld::kServerDb, "role_show", 2, 8, 0);
}

TEST_F(WeffWorld, DebugNamesReplaceTheFirstFourEffectsOfEveryPosition)
{
    // The eight texts are four pairs of offset file and effect file. The first two pairs name an
    // effect, the last two are empty.
    ASSERT_FALSE(
        Call("SetDebugIni", Texts({"none.ini", "dbg0.ini", "", "dbg1.ini", "", "", "", ""})).isError());
    ASSERT_FALSE(Call("SetDebug", script::ARGS(1L)).isError());
    weff->PrepareChangeWeapon(2);
    weff->ChangeWeaponOk(0);
    for (int p : {0, 1})
    {
        const auto& e = weff->GetSlots()[size_t(p)].pEffects;
        // One effect for each pair that names one; the table's own effects for id 1234 are not
        // made beside them.
        EXPECT_TRUE(e[0] && e[1]) << p;
        for (int i = 2; i < 7; ++i)
            EXPECT_EQ(e[size_t(i)], nullptr) << p << " " << i;
    }
    EXPECT_EQ(Traced("strOffsetIni none.ini , strComIni dbg0.ini"), 2);
    // An offset file without keys: rotation and position (-1, -1, -1), times
    // the position's scale (2 at position 1), on "hezi01".
    const K3Matrix4& m = weff->GetSlots()[1].pEffects[0]->GetParentMatrix();
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(m.m[3][c], -2.0f, 1e-5f) << c;
    // A fresh offset holds -1 in each number, the same as one read from a missing file.
    WeaponOffsetIni minus;
    const K3Matrix4 want = weaponp::Placement(minus, 2.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i / 4][i % 4], want.m[i / 4][i % 4], 1e-5f) << i;
    // The rotation part is a rotation times 2: its rows are 2 long.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]), 2.0f,
                    1e-5f);
    // Without rotation this element would be 0, so the -1 values really are used as angles.
    EXPECT_GT(std::fabs(m.m[0][1]), 0.1f) << "rotated";

    // Debug names only count while the first offset name is set.
    ASSERT_FALSE(Call("SetDebugIni", Texts({"", "dbg0.ini", "", "", "", "", "", ""})).isError());
    ASSERT_FALSE(Call("ResetWeaponInfoByRDefId", script::ARGS(3L)).isError());
    ASSERT_FALSE(Call("CreateParticleFromInfoById", script::ARGS(1234L)).isError());
    // The table's effects are back, two on each of two positions, although debugging is still
    // switched on.
    EXPECT_EQ(AllEffects(), 4);
}

TEST_F(WeffWorld, TheDeveloperToolDressesTheRoleShowRowAndDescribesTheWeapon)
{
    // The tool asks the screen's script for the weapon's name, so the function has to exist there
    // before the call.
    Screen::screen->scripttxt("void TranslateRDefIdToWeaponName(k) { return \"双刀\"; }");
    script::CFUNRESULT res = Call("SetDebugWeapon", script::ARGS(9001L));
    ASSERT_TRUE(res.hasValue());
    EXPECT_EQ(std::string(res.value()->to_string()), "武器序号是9001 武器类别为双刀");
    // The goods' display values 11 to 16 go into columns 8 to 13 of the role_show row 77.
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(RowInt(effectworld::kServerDb, "role_show", 77, 8 + c), 11 + c) << c;
    // These columns started out holding their own number, so a stray write to one of them would
    // show.
    for (int c : {1, 7, 14, 23, 24})
        EXPECT_EQ(RowInt(effectworld::kServerDb, "role_show", 77, c), c) << c;
    EXPECT_EQ(HeroLong("dressed"), 77);

    res = Call("SetDebugWeapon", script::ARGS(9002L));
    ASSERT_TRUE(res.hasValue());
    EXPECT_EQ(std::string(res.value()->to_string()), "武器序号是9002 ITEMDISPLAY或ROLE_SHOW表没有相应的记录");
    // Row 78 is still reported to the character, although the answer says that a record is
    // missing.
    EXPECT_EQ(HeroLong("dressed"), 78);
    res = Call("SetDebugWeapon", script::ARGS(9999L));
    ASSERT_TRUE(res.hasValue());
    EXPECT_EQ(std::string(res.value()->to_string()), "武器序号是9999 itemextend表没有相应的记录");
    // Goods 9999 fail at the first table already, so the character is not dressed again and keeps
    // 78.
    EXPECT_EQ(HeroLong("dressed"), 78);
}

TEST_F(WeffWorld, TooFewArgumentsAreAnErrorAndChangeNothing)
{
    struct Case
    {
        const char* method;
        int needs;
    };
    const Case cases[] = {{"SetAction", 1},
                          {"SetPath", 1},
                          {"SetSndMgr", 1},
                          {"SetEffMgr", 1},
                          {"ResetWeaponInfoByRDefId", 1},
                          {"CreateParticleFromInfoById", 1},
                          {"CreateWEffFromInfo", 3},
                          {"CreateParticleFromInfo", 2},
                          {"SetAllShow", 1},
                          {"SetDebug", 1},
                          {"SetDebugIni", 8},
                          {"SetDebugWeapon", 1}};
    for (const Case& c : cases)
    {
        script::ARGS args;
        // Passes one argument fewer than needed: none for a method that needs 1, seven for
        // SetDebugIni.
        for (int i = 0; i + 1 < c.needs; ++i)
            args.add(long(1));
        EXPECT_TRUE(Call(c.method, args).isError()) << c.method;
    }
    // From here on everything must be as the fixture set it up; a refused call may not store part
    // of its arguments.
    EXPECT_EQ(weff->GetEffMgr(), effMgr);
    EXPECT_EQ(weff->GetSndMgr(), sndMgr);
    EXPECT_EQ(weff->GetAction(), body);
    EXPECT_EQ(weff->GetCurEffId(), -1);
    EXPECT_EQ(weff->m_bDebug, 0);
    EXPECT_EQ(weff->m_sResPath, path);
}

TEST_F(WeffWorld, ItAnswersItsNameAndItsInterfaceId)
{
    EXPECT_EQ(std::string(weff->getClassName()), "Weapon_P_Effect");
    EXPECT_EQ(weff->QueryInterface("Weapon_P_Effect").get(), weff);
    void* out = reinterpret_cast<void*>(1);
    // The id is written out as a number, so a change to the interface's constant would fail here.
    EXPECT_EQ(weff->QueryInterface2(0x9C8A0AEFD0A34D7Aull, &out), 1);
    EXPECT_EQ(out, static_cast<Weapon_P_EffectInterface*>(weff));
    EXPECT_EQ(weff->QueryInterface2(EffectManagerInterface::kId, &out), 0);
    // An unknown interface also clears the pointer, which still held the one from the successful
    // query.
    EXPECT_EQ(out, nullptr);
}

TEST_F(WeffWorld, ManagersDeletedByScriptAreNoLongerCalled)
{
    weff->PrepareChangeWeapon(2);
    EXPECT_EQ(effMgr->prepared, 1);
    effMgr->del();
    EXPECT_EQ(weff->GetEffMgr(), nullptr);
    weff->PrepareChangeWeapon(2);
    weff->ChangeWeaponOk(0);
    // The count stays at 1 through the second preparation while the sound manager, still alive,
    // goes up to 2: losing one manager does not stop calls to the other.
    EXPECT_EQ(effMgr->prepared, 1);
    EXPECT_TRUE(effMgr->bladeOn.empty());
    EXPECT_EQ(sndMgr->prepared, 2);
    sndMgr->del();
    weff->PrepareChangeWeapon(2);
    EXPECT_EQ(sndMgr->prepared, 2);
    EXPECT_EQ(weff->GetSndMgr(), nullptr);
    // The character's model deleted: requests only record the id.
    weff->ChangeWeaponOk(0);
    // The effects are attached to this model, so without it a new id has nothing to be made on.
    body->del();
    ASSERT_FALSE(Call("CreateParticleFromInfoById", script::ARGS(7L)).isError());
    EXPECT_EQ(weff->GetCurEffId(), 7);
    EXPECT_EQ(AllEffects(), 0);
}

TEST_F(WeffWorld, DeletingItGivesEverythingBackAndStopsListening)
{
    weff->PrepareChangeWeapon(2);
    weff->ChangeWeaponOk(0);
    EXPECT_EQ(Working(EffectGroup::kBlade), 1);
    // The group may have other users, so the test compares counts: exactly the weapon's four
    // effects must leave it.
    const size_t users = group->GetUsers().size();
    EXPECT_GE(users, 4u);
    weff->del();
    EXPECT_EQ(Working(EffectGroup::kBlade), 0);
    EXPECT_EQ(group->GetUsers().size(), users - 4);
    // The row is written after the listener is gone, which must reach nothing; the second write
    // puts 1234 back for the other tests.
    SetRowInt(effectworld::kServerDb, "role_show", 2, 24, 7);
    SetRowInt(effectworld::kServerDb, "role_show", 2, 24, 1234);
}
} // namespace
