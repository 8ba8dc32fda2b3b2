#pragma once
// An integer shown as a row of digit items, one child per character, that
// counts from the old value to a new one over a given time. By default each
// digit is a picture cut from one strip of ten frames; a page may create and
// place the digits itself through its "NEWNUM" and "NUMSET" procedures.
#include <cstdint>

#include "item.h"
#include "lumo2ctrl_api.h"
#include "qfxstring.h"
#include "scrivomembers.h"

class LUMO2CTRL_API LM2NumShow : public Item
{
    LUMO_SCRIPT_CLASS(LM2NumShow, "LM2NumShow", Item, Item)
    SCRIVO_MEMBER_TABLE(LM2NumShow, Item)

public:
    LM2NumShow() = default;
    // Items themselves are not copied: a copy is a fresh item with the
    // source's values.
    LM2NumShow(const LM2NumShow& other);
    LM2NumShow& operator=(const LM2NumShow& other);
    ~LM2NumShow() override = default;

    // Lays out character c at position i.
    virtual void ShowDigit(int position, char c);

    void update() override;
    // The digit strip's image file; nothing loads on the control itself.
    void setSrc(const char* source) override;
    const char* getSrc() override { return m_digitImage; }

    // The most digits a minimum may ask for: a 64-bit value has at most 20
    // characters, and every digit is a child item laid out each change.
    static constexpr int kMaxMinDigits = 64;

    // Starts counting from the last target towards value; a duration or
    // minimum of 0 or less keeps the stored one, a minimum above
    // kMaxMinDigits is held at it. A value that is not finite is refused and
    // changes nothing.
    void SetNum(double value, int duration, int minDigits);

    int getDuration() const { return m_duration; }
    int getMinDigits() const { return m_minDigits; }
    double getTarget() const { return m_target; }
    const qfx_singlebyte::XString& getShownText() const { return m_shown; }

private:
    int m_duration = -1;
    int m_minDigits = -1;
    qfx_singlebyte::XString m_digitImage;
    double m_start = 0;
    double m_target = 0;
    int64_t m_startTime = 0;
    qfx_singlebyte::XString m_shown;
};
