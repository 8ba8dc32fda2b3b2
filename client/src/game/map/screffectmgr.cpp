/*
 * Drives a flash through the screen factors of the 3D scene, as a small state machine advanced by
 * the item's update. Scripts first set the scene, the phase lengths and the rates, then start the
 * flash; the updates compare the clock with one shared start time and move the phase from 0
 * (negative) to 1 (rising) to 3 (fading) and back to 0. Every change of phase restarts that clock
 * and clears the length just used. The script table at the top reaches the same fields and methods
 * as C++ callers do.
 */
#include "game/map/screffectmgr.h"

#include <cmath>
#include <type_traits>

#include "interface/itemarg.h"
#include "ixprobe.h"
#include "qfxtrace.h"
#include "lm3dscene.h"

struct ScrEffectMembers
{
    using M = script::Members<ScrEffectMgr>;
    using MemberArgs = script::MemberArgs;
    using Ret = script::Ret;

    // A method that stores one number.
    template <auto Field, class T>
    static Ret store(ScrEffectMgr& e, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        if constexpr (std::is_floating_point_v<T>)
            e.*Field = static_cast<T>(a.toDouble(0));
        else
            e.*Field = static_cast<T>(a.toLong(0));
        return Ret::ok();
    }
    // The property write of the same name.
    template <auto Field, class T>
    static bool write(ScrEffectMgr& e, MemberArgs& a)
    {
        // The result of store is dropped: a write without a value leaves the field alone and still
        // returns true.
        store<Field, T>(e, a);
        return true;
    }

    static const script::MemberTable& table()
    {
        static const script::MemberTable t = script::MemberTable::make<ScrEffectMgr, Item>({
            M::method("SetScrEffect",
                      [](ScrEffectMgr& e, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          // An argument that is no 3D scene clears the stored scene, after which
                          // StartFlash and update do nothing.
                          Item* item = ksc::ItemArgument(a, 0);
                          VREF as = item ? item->QueryInterface("LM3D_Scene") : VREF();
                          e.scene = dynamic_cast<LM3D_Scene*>(as.get());
                          return Ret::ok();
                      })
                .doc("(scene) the 3D scene whose screen factors the flash drives"),
            M::method("SetExp", &store<&ScrEffectMgr::exposure, float>).doc("(level) the peak exposure"),
            M::method("SetFlashDValue",
                      [](ScrEffectMgr& e, MemberArgs& a)
                      {
                          if (a.count() < 3)
                              return Ret::err();
                          e.SetFlashDValue(static_cast<int>(a.toLong(0)), float(a.toDouble(1)), float(a.toDouble(2)));
                          return Ret::ok();
                      })
                .doc("(ms, from, to) the rising phase's length and its rate |to - from| / ms"),
            M::method("SetFlashLValue",
                      [](ScrEffectMgr& e, MemberArgs& a)
                      {
                          if (a.count() < 3)
                              return Ret::err();
                          e.SetFlashLValue(static_cast<int>(a.toLong(0)), float(a.toDouble(1)), float(a.toDouble(2)));
                          return Ret::ok();
                      })
                .doc("(ms, from, to) the fading phase's length and its rate |to - from| / ms"),
            M::method("NegativeTime", &store<&ScrEffectMgr::negativeTime, int32_t>)
                .doc("(ms) the negative phase's length"),
            M::method("ChgFlashTime", &store<&ScrEffectMgr::chgFlashTime, int32_t>)
                .doc("(ms) the rising phase's length"),
            M::method("FlashTime", &store<&ScrEffectMgr::flashTime, int32_t>).doc("(ms) the fading phase's length"),
            M::method("FlashDis", &store<&ScrEffectMgr::flashDis, int32_t>).doc("(integer) stored only"),
            M::method("FlashClamp", &store<&ScrEffectMgr::flashClamp, float>).doc("(number) stored only"),
            M::method("StartFlash",
                      [](ScrEffectMgr& e, MemberArgs&)
                      {
                          e.StartFlash();
                          return Ret::ok();
                      })
                .doc("turns the scene negative and starts the flash"),
            M::method("Reset",
                      [](ScrEffectMgr& e, MemberArgs&)
                      {
                          e.Reset();
                          return Ret::ok();
                      })
                .doc("stops the flash and clears its times and rates; the screen keeps its factors"),
            M::setter("FlashDis", &write<&ScrEffectMgr::flashDis, int32_t>).doc("(integer) as the method"),
            M::setter("NegativeTime", &write<&ScrEffectMgr::negativeTime, int32_t>).doc("(ms) as the method"),
            M::setter("FlashTime", &write<&ScrEffectMgr::flashTime, int32_t>).doc("(ms) as the method"),
            M::setter("ChgFlashTime", &write<&ScrEffectMgr::chgFlashTime, int32_t>).doc("(ms) as the method"),
            M::setter("FlashClamp", &write<&ScrEffectMgr::flashClamp, float>).doc("(number) as the method"),
        });
        return t;
    }
};

const script::MemberTable& ScrEffectMgr::scriptMemberTable()
{
    return ScrEffectMembers::table();
}

ScrEffectMgr::ScrEffectMgr() = default;

ScrEffectMgr::~ScrEffectMgr() = default;

namespace
{
float rateOf(int time, float from, float to)
{
    // The rate is a share of the peak per millisecond: 0 to 1 in 500 ms gives 0.002. The absolute
    // value makes the order of from and to irrelevant, and the zero test avoids a division by
    // zero.
    return time == 0 ? 0.0f : std::fabs((to - from) / static_cast<float>(time));
}
} // namespace

void ScrEffectMgr::SetFlashDValue(int time, float from, float to)
{
    chgFlashTime = time;
    darkRate = rateOf(time, from, to);
}

void ScrEffectMgr::SetFlashLValue(int time, float from, float to)
{
    flashTime = time;
    lightRate = rateOf(time, from, to);
}

void ScrEffectMgr::StartFlash()
{
    // Without a scene nothing changes, not even a flash already marked active.
    if (!scene)
        return;
    active = false;
    LM3D_Scene::set_ScrNegative(1.0f);
    // The negative phase is timed from here, so the start time is taken before the flash becomes
    // active again.
    startTime = currentTimeMillis();
    active = true;
}

void ScrEffectMgr::Reset()
{
    active = false;
    startTime = 0;
    negativeTime = 0;
    flashTime = 0;
    chgFlashTime = 0;
    darkRate = 0;
    lightRate = 0;
    // The negative phase can only end while phase is 0, so a reset in mid-flash must put it back
    // for the next flash. The scene, the peak exposure, flashDis and flashClamp are kept.
    phase = 0;
}

void ScrEffectMgr::update()
{
    xprobescope scope(__FILE__, __LINE__, "ScrEffectMgr::update");
    if (!active || !scene)
        return;
    const int64_t now = currentTimeMillis();
    _qfxTraceA("当前时间:[%I64d],开始时间:[%I64d]\n", now, startTime);
    // The comparison is strict: started at 1000 with a length of 200, the phase still holds at
    // 1200 and ends with the first update after that.
    if (negativeTime > 0 && now - startTime > negativeTime && phase == 0)
    {
        _qfxTraceA("超过颜色反色时间:[%d]\n", negativeTime);
        LM3D_Scene::set_ScrNegative(0.0f);
        negativeTime = 0;
        // The next phase counts from this update, not from the planned end, so late updates
        // lengthen the flash instead of shortening the next phase.
        startTime = now;
        phase = 1;
    }
    // Also reached in the update that ended the negative phase; elapsed is then 0 and the exposure
    // starts from 0. When elapsed equals the length exactly, neither branch runs and a later
    // update ends the phase.
    if (chgFlashTime > 0 && now - startTime < chgFlashTime && phase == 1)
    {
        const int64_t elapsed = now - startTime;
        _qfxTraceA("颜色逐渐变深经过时间:[%I64d]\n", elapsed);
        // With a rate of 0.002 and a peak of 1.5, 250 ms give 250 * 0.002 * 1.5 = 0.75, half of
        // the peak.
        LM3D_Scene::set_ScrExp(static_cast<float>(elapsed) * darkRate * exposure);
    }
    else if (chgFlashTime > 0 && now - startTime > chgFlashTime && phase == 1)
    {
        _qfxTraceA("超过颜色变深时间:[%d]\n", chgFlashTime);
        // Updates rarely fall on the exact end, so the peak is set outright rather than left at
        // the last computed step.
        LM3D_Scene::set_ScrExp(exposure);
        chgFlashTime = 0;
        startTime = now;
        phase = 3;
    }
    if (flashTime > 0 && now - startTime < flashTime && phase == 3)
    {
        const int64_t elapsed = now - startTime;
        _qfxTraceA("颜色逐渐变浅经过时间:[%I64d]\n", elapsed);
        // The fall mirrors the rise: at a rate of 0.002, 250 ms leave (1 - 0.5) of the peak. The
        // first step runs in the update that ended the rise, with elapsed 0 and therefore the full
        // peak.
        LM3D_Scene::set_ScrExp((1.0f - static_cast<float>(elapsed) * lightRate) * exposure);
        return;
    }
    if (flashTime > 0 && now - startTime > flashTime && phase == 3)
    {
        _qfxTraceA("超过颜色回复时间:[%d]\n", flashTime);
        LM3D_Scene::set_ScrExp(0.0f);
        flashTime = 0;
        startTime = now;
        active = false;
        // Back at 0, so that the next StartFlash begins with its negative phase again.
        phase = 0;
    }
}
