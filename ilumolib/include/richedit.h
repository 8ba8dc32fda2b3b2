#pragma once
// RichEdit: the multi-line editor ("RichEdit") on the flow container. Its
// text is a row of character items; a small settings record decides which
// characters may be appended and which one goes when the row is full.
#include <string>

#include "webfont.h"

// What may be appended. password and canctrlenter are kept for other
// libraries and read by nothing here.
struct RichEditSettings
{
    int onlynumber = 0; // only digits, '-' and '+'
    int password = 0;
    int maxsize = 655350; // most character items; 655350: no limit
    int delfirst = 0;     // over the limit the first item goes, else the last but one
    int selectall = 0;
    int canenter = 1; // line breaks may be appended
    int canctrlenter = 1;
};

class LUMO2_API RichEdit : public TypeSet2
{
    LUMO_SCRIPT_CLASS(RichEdit, "RichEdit", TypeSet2, TypeSet2)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(RichEdit, TypeSet2)

public:
    static constexpr int kNoLimit = 655350;

    RichEdit();
    ~RichEdit() override;

    void OnCreat() override;
    void OnCreated() override;
    // Every child goes, then the text is appended as page text.
    void setSrc(const char* text) override;
    // The characters' texts joined, kept until the next call.
    const char* getSrc() override;
    // The filter of appended characters; 1 keeps the child.
    int OnAppend(Item* child) override;

    // Settings for other libraries.
    void setOnlynumber(int on) { m_settings->onlynumber = on; }
    void setPassword(int on) { m_settings->password = on; }
    void setMaxsize(int n) { m_settings->maxsize = n; }
    void setDelfirst(int on) { m_settings->delfirst = on; }
    void setCanenter(int on) { m_settings->canenter = on; }
    void setCanctrlenter(int on) { m_settings->canctrlenter = on; }
    void setSelectall(int on);
    // Accepted and without effect: the flow container draws no selection
    // or caret of its own.
    void setChoicebkcolor(const char*) {}
    void setChoicecolor(const char*) {}
    void setChoicetxtborder(const char*) {}
    void setCursorcolor(const char*) {}
    void setCursordelay(int) {}
    const RichEditSettings& settings() const { return *m_settings; }

private:
    std::string m_text;
    RichEditSettings* m_settings;
};
