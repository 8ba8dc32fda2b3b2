#pragma once
// FileDialog ("FileDlg"): a tool page's open-file dialog. The page sets the
// start folder ("initdir") and the file types ("filter": description and
// patterns, each entry followed by '|'), calls "domodal", and hears the
// result on the item: "OnSelectFile"(folder, name) with the folder ending
// in '/', or "OnCancel"(). "isopen" is kept; the dialog always opens files.
// Texts are GBK.
//
// The dialog is answered by the hook when one is set (tests, tools run
// without a screen); without a hook there is no dialog to show here, and
// the answer is a cancellation. Main thread only: "domodal" returns after
// the event has run.
#include <functional>
#include <string>

#include "FileDlg/filechooser.h"
#include "item.h"

class FileDialog : public Item
{
    LUMO_SCRIPT_CLASS(FileDialog, "FileDialog", Item, Item)
    SCRIVO_MEMBER_TABLE(FileDialog, Item)

public:
    // Gets the chooser opened on the settings; answers true when it holds a
    // choice (Chooser::Chosen), false to cancel.
    using Hook = std::function<bool(FileChooser&)>;
    // An empty hook restores the default; returns the hook replaced.
    static Hook SetHook(Hook hook);

    FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;
    ~FileDialog() override;

    virtual void DoModal();
    virtual void OnSelectFile(const char* folder, const char* name);
    virtual void OnCancel();

    void SetInitialFolder(std::string folder) { m_strInitDir = std::move(folder); }
    // The script's text: every '|' becomes a zero character.
    void SetFilter(std::string filter);
    void SetOpenMode(bool open) { m_bOpen = open; }
    const std::string& InitialFolder() const { return m_strInitDir; }
    // The zero-separated list, always closed by two zero characters.
    std::string FilterList() const;
    bool OpenMode() const { return m_bOpen; }

private:
    std::string m_strInitDir;
    std::string m_strFilter;
    bool m_bOpen = true;
};
