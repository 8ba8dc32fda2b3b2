#pragma once
// The character model's interface: the model-and-animation item of a
// character ("ksAction") plays acts, builds the body from a role or from part
// ids, shows parts and attachments, fades, and answers its weapon models.
// The state machine, its states and the effect binding hold it instead of
// the class. Items hand it out through QueryInterface2 with kId, without a
// reference.
//
// Every operation has a default that does nothing: operations with a result
// answer false, 0 or null, and the two that take a table row release it, so
// an implementation overrides only what it serves. Operations in slot order.
#include <cstdint>

#include "tbdata.h"

class Item;

class ActionInterface
{
public:
    // Low word 0x6245F5AF, high word 0x87CBA968.
    static constexpr uint64_t kId = 0x87CBA9686245F5AFull;

    // The number of weapon positions (attachment slots 0 to 4).
    static constexpr int kWeaponSlots = 5;

    // 0: plays the act of a statedef row, blended by the factor.
    virtual void Set_Act(TBDATA::CDBRow* stateRow, float blend)
    {
        (void)blend;
        ReleaseRow(stateRow, "ActionInterface::Set_Act");
    }
    // 1: plays an act file on act part 0 from its start.
    virtual void Set_Act(const char* actFile) { (void)actFile; }
    // 2: plays the act of a state of the model's own user database.
    virtual void PlatAct(int32_t stateId, int32_t gate)
    {
        (void)stateId;
        (void)gate;
    }
    // 3: not used.
    virtual void Unused3(int32_t a, int32_t b)
    {
        (void)a;
        (void)b;
    }
    // 4: hides or shows one skin slot of the body; value is a slot when
    // isSlot is set, else a part id.
    virtual void HidePartSkin(int32_t value, uint8_t hide, uint8_t isSlot)
    {
        (void)value;
        (void)hide;
        (void)isSlot;
    }
    // 5: builds the model from a role_show row.
    virtual void ShowRoleByRow(TBDATA::CDBRow* roleShowRow) { (void)roleShowRow; }
    // 6: builds the model from the role_show row of the role.
    virtual void ShowRoleById(int32_t roleId) { (void)roleId; }
    // 7: builds the model from 15 part ids.
    virtual void ShowRole(const int32_t* partIds) { (void)partIds; }
    // 8: shows one part, recreating its attachment; whether it is shown.
    virtual uint8_t ShowParts(int32_t partId)
    {
        (void)partId;
        return 0;
    }
    // 9: not used; releases the row.
    virtual int Unused9(TBDATA::CDBRow* row)
    {
        ReleaseRow(row, "ActionInterface::Unused9");
        return 0;
    }
    // 10 and 11: the model and act roots.
    virtual void SetUserPath(const char* folder) { (void)folder; }
    virtual void SetActRootPath(const char* folder) { (void)folder; }
    // 12: moves the act to a fraction (0..1) of its length.
    virtual void UpdateAct(float progress) { (void)progress; }
    // 13: shows or hides the model with its shadows, effects, sounds and
    // attachments.
    virtual void SetVisible(uint8_t show) { (void)show; }
    // 14: the attachment (the weapon model) at slot 0..4; null outside
    // that range or when the slot holds no model.
    virtual Item* GetSubModel(int32_t slot)
    {
        (void)slot;
        return nullptr;
    }
    // 15: starts a fade to the alpha over the duration, or sets it at once
    // for a duration of 0.
    virtual uint8_t FadeTo(float alpha, int32_t durationMs)
    {
        (void)alpha;
        (void)durationMs;
        return 0;
    }
    // 16: true once the model has been built.
    virtual uint8_t HasModel() { return 0; }
    // 17: the model's current alpha.
    virtual float GetAlpha() { return 0.0f; }
    // 18: the progress of the act on the act part.
    virtual float GetActProgress(int32_t actPart)
    {
        (void)actPart;
        return 0.0f;
    }

    // The weapon model shown at a weapon position, as the effect code asks
    // for it: slot 14 under the name its callers use.
    Item* GetPartValue(int32_t slot) { return GetSubModel(slot); }

protected:
    ~ActionInterface() = default;

private:
    static void ReleaseRow(TBDATA::CDBRow* row, const char* what)
    {
        if (row)
            row->release(__FILE__, __LINE__, what);
    }
};
