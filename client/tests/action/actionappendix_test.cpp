// Attachments and visibility: the five sub-models, the two visibility
// layers, body skin slots by index, fashion matching of the upper and lower
// body, and the player mark.
#include "actionfixture.h"
#include "lm3dmodellink_bone.h"

namespace
{
using namespace actionfixture;

// The tests put parts on a built character and compare what each slot holds with what is drawn.
// Attachments are sub-models with two visibility flags, one following the body and one of their
// own; body parts are skins in numbered slots, where the part worn and the part shown may differ.
class ActionAppendix : public ActionTree
{
protected:
    // A slot counts as filled when its skin has at least one material; a model without a skin
    // player has none.
    static bool hasSkin(ksAction* a, unsigned slot)
    {
        return a->get_SkinPlayer() && a->get_SkinPlayer()->get_MtlCount(slot) > 0;
    }
};

TEST_F(ActionAppendix, AttachmentsAreSkinnedOrStaticModelsOnTheirBones)
{
    Character c = built(1);
    auto* weapon = dynamic_cast<LM3D_SkinModel*>(c.action->GetSubModel(0));
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(weapon->getParent(), c.action);
    EXPECT_EQ(weapon->get_BoneCount(), 2u);
    EXPECT_EQ(weapon->get_ActDuration(0), kWeaponLength);
    EXPECT_EQ(weapon->get_BoneQuality(), 2u);
    EXPECT_NE(dynamic_cast<LM3D_ModelLink_Bone*>(weapon->get_Link()), nullptr) << "on \"upper\"";
    // The kind is 1 for a skinned attachment and 2 for a static one, as slot 2 shows below.
    EXPECT_EQ(c.action->SubModelKind(0), 1);
    EXPECT_EQ(c.action->m_subShown[0], 1);
    EXPECT_EQ(c.action->m_subVisible[0], 1);

    EXPECT_TRUE(c.action->ShowPartEx(203, 0));
    auto* box = dynamic_cast<LM3D_FModel*>(c.action->GetSubModel(2));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(c.action->SubModelKind(2), 2);

    // ShowPartEx keeps an attachment in its slot; ShowParts makes a new one.
    Item* kept = c.action->GetSubModel(0);
    EXPECT_TRUE(c.action->ShowPartEx(201, 0));
    EXPECT_EQ(c.action->GetSubModel(0), kept);
    EXPECT_TRUE(c.action->ShowParts(201));
    EXPECT_NE(c.action->GetSubModel(0), kept);
    EXPECT_TRUE(kept->isDestroyed());

    // Takes the part's id, not its slot: 202 is the attachment in slot 1.
    EXPECT_TRUE(c.action->RemovePart(202));
    EXPECT_EQ(c.action->GetSubModel(1), nullptr);
}

TEST_F(ActionAppendix, AttachmentRowsOutsideTheFiveSlotsAreRefusedWithAnAlert)
{
    Character c = built(1);
    struct Case
    {
        int32_t part;
        bool reuse;
        // The texts are compared to the character. Part 209 gets an exclamation mark from
        // ShowParts but none from ShowPartEx, and RemovePart puts a space before partsid, so a
        // changed message fails only its own case.
        const char* text;
    } cases[] = {
        {209, false, "数据库定义超过附件最大数目!partsid = 209"},
        {210, false, "数据库定义超过附件最大数目partsid = 210"},
        {209, true, "数据库定义超过附件最大数目partsid = 209"},
    };
    for (const Case& k : cases)
    {
        // Emptied each round, so that the count of one covers this call alone.
        boxes.clear();
        EXPECT_EQ(k.reuse ? c.action->ShowPartEx(k.part, 0) : c.action->ShowParts(k.part), 0) << k.part;
        ASSERT_EQ(boxes.size(), 1u) << k.part;
        EXPECT_EQ(boxes[0].text, k.text);
    }
    boxes.clear();
    EXPECT_EQ(c.action->RemovePart(209), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "数据库定义超过附件最大数目 partsid = 209");
    // Only the attachments in slots 0 and 1 that the character was built with are left: the
    // refused rows neither added nor removed one.
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(c.action->GetSubModel(slot) != nullptr, slot < 2) << slot;
}

TEST_F(ActionAppendix, HidingTheBodyHidesEveryAttachmentAndShowingRestoresTheirOwnFlags)
{
    Character c = built(1);
    Item* weapon = c.action->GetSubModel(0);
    Item* shield = c.action->GetSubModel(1);
    ASSERT_TRUE(weapon && shield);
    // Clears the shield's own flag while the body is still shown, so that it differs from the
    // weapon's when the body comes back.
    c.action->SetAppendixVisible(1, 0);
    EXPECT_FALSE(shield->isVisible());
    c.action->SetVisible(0);
    EXPECT_FALSE(c.action->isVisible());
    EXPECT_FALSE(weapon->isVisible());
    EXPECT_EQ(c.action->m_subShown[0], 0);
    EXPECT_EQ(c.action->m_subShown[1], 0);
    // Not shown with the body: an attachment's own flag waits.
    c.action->SetAppendixVisible(0, 1);
    EXPECT_FALSE(weapon->isVisible());
    c.action->SetVisible(1);
    EXPECT_TRUE(weapon->isVisible());
    EXPECT_FALSE(shield->isVisible());
    // The body's flag is back at 1 though the shield stays hidden: an attachment is seen only when
    // both flags are set.
    EXPECT_EQ(c.action->m_subShown[1], 1);
}

TEST_F(ActionAppendix, ShowPartByIndexActsOnBodySlotsUpTo6AndOnAttachmentSlots1To4Above)
{
    Character c = built(1);
    // Indexes above 6 are attachment slots plus 6, so 7 is slot 1 and 10 is slot 4. Slot 0 cannot
    // be reached this way, and 11 would be a sixth slot.
    c.action->ShowPartByIndex(7, 0);
    EXPECT_FALSE(c.action->GetSubModel(1)->isVisible()) << "7 is attachment slot 1";
    EXPECT_EQ(c.action->m_subVisible[1], 0);
    c.action->ShowPartByIndex(7, 1);
    EXPECT_TRUE(c.action->GetSubModel(1)->isVisible());
    c.action->ShowPartByIndex(11, 0);
    EXPECT_TRUE(c.action->GetSubModel(0)->isVisible());
    EXPECT_TRUE(c.action->GetSubModel(1)->isVisible()) << "11 does nothing";
    // The second argument works the other way round here: 1 hides a body slot, while for an
    // attachment slot 1 shows it.
    c.action->ShowPartByIndex(6, 1);
    EXPECT_EQ(c.action->get_HideSkin(6), 1);
    c.action->ShowPartByIndex(2, 1);
    EXPECT_EQ(c.action->get_HideSkin(2), 1);
    // An attachment slot hidden with the body stays hidden.
    c.action->m_subShown[1] = 0;
    c.action->ShowPartByIndex(7, 1);
    EXPECT_FALSE(c.action->GetSubModel(1)->isVisible());
}

TEST_F(ActionAppendix, HidePartSkinFindsTheSlotOfAShownPartId)
{
    Character c = built(1);
    ActionInterface* a = c.action;
    a->HidePartSkin(110, 1, 0);
    EXPECT_EQ(c.action->get_HideSkin(2), 1) << "part 110 shows in slot 2";
    // With a last argument of 1 the number given is not looked up as a shown part id; skin slot 1
    // itself is hidden.
    a->HidePartSkin(1, 1, 1);
    EXPECT_EQ(c.action->get_HideSkin(1), 1);
}

TEST_F(ActionAppendix, FashionCodesOfUpperAndLowerFileNames)
{
    struct Case
    {
        const char* upper;
        const char* lower;
        // 1 means a V2 upper over a plain lower, 2 a plain upper over a lower with B. Pairs with
        // both marks or with neither give -1, as do a lower with V1, an upper without the F and a
        // name with no folder before it.
        int32_t code;
    } cases[] = {
        {"a\\FP3V2.k3skn", "a\\FP4.k3skn", 1},    {"a\\FP3.k3skn", "a\\FP4B.k3skn", 2},
        {"a\\FP3V2.k3skn", "a\\FP4B.k3skn", -1},  {"a\\FP3.k3skn", "a\\FP4.k3skn", -1},
        {"a\\FP3V2.k3skn", "a\\FP4V1.k3skn", -1}, {"a\\P3V2.k3skn", "a\\FP4.k3skn", -1},
        {"FP3V2.k3skn", "a\\FP4.k3skn", -1},      {"ab", "a\\FP4.k3skn", -1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ksAction::MetchCheck(k.upper, k.lower), k.code) << k.upper << " " << k.lower;
    // The table above already traced this refusal, so the count of one needs an empty list.
    clearTraces();
    ksAction::MetchCheck("FP3V2.k3skn", "a\\FP4.k3skn");
    EXPECT_EQ(tracesWith("ksAction::MetchCheck 不是时装").size(), 1u);
}

TEST_F(ActionAppendix, InTheFashionViewTheUpperPartPicksTheLowerPartAndALowerPartNeedsAnUpperOne)
{
    Character c = built(1);
    c.action->m_nShowType = 2;
    // A lower part while slot 3 shows nothing: not shown.
    EXPECT_TRUE(c.action->ShowParts(104));
    EXPECT_EQ(c.action->m_shownSkinParts.count(4), 0u);
    EXPECT_FALSE(hasSkin(c.action, 4));
    // An upper P3V2 over the plain P4: the next part.
    c.action->m_curParts[4] = 104;
    EXPECT_TRUE(c.action->ShowParts(103));
    EXPECT_EQ(c.action->m_shownSkinParts[3], 103);
    EXPECT_EQ(c.action->m_shownSkinParts[4], 105);
    EXPECT_TRUE(hasSkin(c.action, 4));
    // An upper P3 over a P4 with B: the previous part for the lower one.
    c.action->m_shownSkinParts.clear();
    // The upper part is entered as worn only, and that is enough for the lower one to be matched
    // to it.
    c.action->m_curParts[3] = 106;
    EXPECT_TRUE(c.action->ShowParts(108));
    EXPECT_EQ(c.action->m_shownSkinParts[4], 107);
}

TEST_F(ActionAppendix, ThePlayerMarkGoesOnTheModelAndEveryAttachmentPresent)
{
    Character c = built(1);
    EXPECT_FALSE(c.action->get_IsPlayer());
    // The mark can be set through this property but not taken off: a 0 is ignored.
    c.action->setvalue("setIsPlayer", VREF(new script::LongObject(0)).get());
    EXPECT_FALSE(c.action->get_IsPlayer()) << "0 changes nothing";
    c.action->setvalue("setIsPlayer", VREF(new script::LongObject(1)).get());
    EXPECT_TRUE(c.action->get_IsPlayer());
    for (int slot : {0, 1})
        EXPECT_TRUE(dynamic_cast<LM3D_RenderAble*>(c.action->GetSubModel(slot))->get_IsPlayer()) << slot;
    // A later attachment takes the mark when it is shown by ShowPartEx.
    EXPECT_TRUE(c.action->ShowPartEx(203, 0));
    // Slot 2 is checked only after this second call, so the mark is proved to be there by now, not
    // straight after 203 was shown.
    c.action->ShowPartEx(201, 0);
    EXPECT_TRUE(dynamic_cast<LM3D_RenderAble*>(c.action->GetSubModel(2))->get_IsPlayer());
}

TEST_F(ActionAppendix, SkinColoursAndTexturesOfASlot)
{
    Character c = built(1);
    // Slots outside the range, below or above, are refused with 0 and no colour is set.
    EXPECT_EQ(c.action->SetSkinColour(-1, 0xFF00FF00u), 0);
    EXPECT_EQ(c.action->SetSkinColour(15, 0xFF00FF00u), 0);
    // The colour is read as alpha, red, green, blue from the top byte down: 0x80 is 128 / 255
    // alpha, 0xFF full red, 0x40 is 64 / 255 green and 0x00 no blue.
    ASSERT_EQ(c.action->SetSkinColour(0, 0x80FF4000u), 1);
    k3d::_MtlAtom* mtl = c.action->get_SkinPlayer()->get_Mtl(0, 0);
    ASSERT_NE(mtl, nullptr);
    EXPECT_FLOAT_EQ(mtl->Mtl.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(mtl->Mtl.Diffuse.g, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(mtl->Mtl.Diffuse.b, 0.0f);
    EXPECT_FLOAT_EQ(mtl->Mtl.Diffuse.a, 128.0f / 255.0f);
}

TEST_F(ActionAppendix, ChildrenNamedMySubModelBecomeAttachmentsAndLinkToTheFixedBones)
{
    Character c = character();
    // Number 1 is left out on purpose: the slot must come from the digit in the name, not from the
    // order of the children, or the second child would land in slot 1.
    for (int i : {0, 2})
    {
        auto* sub = new LM3D_FModel();
        sub->setName(("MySubModel" + std::to_string(i)).c_str());
        sub->setParent(c.action, nullptr);
    }
    c.action->InitSubModels();
    ASSERT_NE(c.action->GetSubModel(0), nullptr);
    EXPECT_EQ(c.action->GetSubModel(1), nullptr);
    EXPECT_NE(c.action->GetSubModel(2), nullptr);
    // A child taken over as an attachment starts hidden.
    EXPECT_FALSE(c.action->GetSubModel(0)->isVisible());
    // The fixture's skeleton has neither "Bip01 qiang" nor "Bip01 dun".
    c.action->Link_Appendix();
    EXPECT_EQ(dynamic_cast<LM3D_Movable*>(c.action->GetSubModel(0))->get_Link(), nullptr);
}
} // namespace
