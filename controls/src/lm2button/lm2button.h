#pragma once
// The clickable controls pages build from: a push button, a check box and a
// radio button. Each owns an image child and a text child, turns a left
// press and release on itself into a press, and reports presses, checks and
// state changes by running its own script procedures.
#include "item.h"
#include "lumo2ctrl_api.h"
#include "qfxstring.h"
#include "scrivomembers.h"

class Images;
class Text;

class LUMO2CTRL_API LM2Button : public Item
{
    LUMO_SCRIPT_CLASS(LM2Button, "LM2Button", Item, Item)
    SCRIVO_MEMBER_TABLE(LM2Button, Item)

public:
    // Takes the next number of the plug-in's control counter.
    LM2Button();
    // A copy shares the source's children and keeps its number; it makes
    // nothing and takes no number. The item part is a fresh item: items
    // themselves are not copied.
    LM2Button(const LM2Button& other);
    LM2Button& operator=(const LM2Button& other);
    ~LM2Button() override;

    virtual void SetDisable(unsigned char disable);
    virtual void OnDisable();
    virtual void OnEnable();
    virtual void OnPressed();
    virtual void DefaultView(int style);
    virtual const Text* GetText();
    virtual const Images* GetImg();

    void OnCreat() override;
    void OnCreated() override;
    bool OnDelete() override;
    bool OnMouseDownL(MouseEvent* e, int x, int y) override;
    bool OnMouseUpL(MouseEvent* e, int x, int y) override;
    void OnMouseOver() override;
    void OnMouseOut() override;

    void SetEventToParent(unsigned char on) { m_eventToParent = on != 0; }
    int GetLM2ID() { return m_number; }
    // Pages name a class type; the control keeps none.
    void SetClassType(const char* type) { (void)type; }

    bool isArmed() const { return m_armed; }
    bool isDisabled() const { return m_disabled; }
    int getViewStyle() const { return m_viewStyle; }
    bool getEventToParent() const { return m_eventToParent; }
    Item* getImageChild() const { return m_img.get(); }
    Item* getTextChild() const { return m_text.get(); }

protected:
    // Captions a new control with its class name and number.
    void AutoSetText();
    // Sets the image child's source when the child exists.
    void setImageSource(const char* source);

    script::VREFT<Item> m_img;
    script::VREFT<Item> m_text;
    bool m_armed = false;
    bool m_disabled = false;
    int m_number;
    int m_viewStyle = -1;
    bool m_eventToParent = false;
};

class LUMO2CTRL_API LM2CheckBox : public LM2Button
{
    LUMO_SCRIPT_CLASS(LM2CheckBox, "LM2CheckBox", LM2Button, LM2Button)
    SCRIVO_MEMBER_TABLE(LM2CheckBox, LM2Button)

public:
    LM2CheckBox() = default;
    LM2CheckBox(const LM2CheckBox& other);
    LM2CheckBox& operator=(const LM2CheckBox& other);
    ~LM2CheckBox() override;

    virtual int GetState() { return m_state; }
    virtual void SetGroupName(const char* name);
    virtual void OnCheck();
    virtual void OnUnCheck();

    void OnCreat() override;
    void OnCreated() override;
    void OnPressed() override;
    void DefaultView(int style) override;

    const qfx_singlebyte::XString& getGroupName() const { return m_groupName; }
    int getStartState() const { return m_startState; }
    // "Check" and "UnCheck": a change only from the other state.
    void check();
    void uncheck();

protected:
    // The images of the two states; a radio shows its own.
    virtual const char* uncheckedImage() const { return "RC:/checkbox.tga"; }
    virtual const char* checkedImage() const { return "RC:/checkbox_p.tga"; }
    // Shows the image only when the built-in visuals are on.
    void showStateImage(const char* source);

    qfx_singlebyte::XString m_groupName;
    int m_state = 0;
    int m_startState = 0;
};

class LUMO2CTRL_API LM2Radio : public LM2CheckBox
{
    LUMO_SCRIPT_CLASS(LM2Radio, "LM2Radio", LM2CheckBox, LM2CheckBox)
    SCRIVO_MEMBER_TABLE(LM2Radio, LM2CheckBox)

public:
    LM2Radio() = default;
    LM2Radio(const LM2Radio& other);
    LM2Radio& operator=(const LM2Radio& other);
    ~LM2Radio() override;

    void OnCreat() override;
    void OnPressed() override;
    void DefaultView(int style) override;

    // "lm2radiouncheck": unchecks when the group names match or this
    // radio's is empty.
    void groupUnCheck(const char* group, int pressedNumber);

protected:
    virtual void UnCheck(int pressedNumber);
    const char* uncheckedImage() const override { return "RC:/radio.tga"; }
    const char* checkedImage() const override { return "RC:/radio_p.tga"; }
};
