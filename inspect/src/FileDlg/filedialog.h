#pragma once
// FileDialog ("FileDlg"): a tool page's open-file dialog. The page sets the
// start folder ("initdir") and the file types ("filter": description and
// patterns, each entry followed by '|'), calls "domodal", and hears the
// result on the item: "OnSelectFile"(folder, name) with the folder ending
// in '/', or "OnCancel"(). "isopen" is kept; the dialog always opens files.
// Texts are GBK.
//
// The dialog is answered by the hook when one is set (tests, tools run
// without a screen). Without a hook, on a desktop (or when a page watcher
// asks for it) the dialog shows its page in a window of its own and runs
// that window's frames until the page closes it (FileDialogPage); without
// a display the answer is a cancellation. The page calls the item's page
// members ("pageup", "pagepick", ...), which only act while it is open.
// Main thread only: "domodal" returns after the event has run.
#include <functional>
#include <string>

#include "FileDlg/filechooser.h"
#include "item.h"

class FileDialogPage;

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
    // Shows the page even without a display, and runs after every frame of
    // its loop (tests drive the page from it). An empty watcher restores
    // the default; returns the watcher replaced.
    using PageWatcher = std::function<void(FileDialogPage&)>;
    static PageWatcher SetPageWatcher(PageWatcher watcher);
    // Whether "domodal" without a hook shows the page: a desktop back-end
    // is in use, or a page watcher is set.
    static bool ShowsPage();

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
    // The page while it is open, else null.
    FileDialogPage* Page() const { return m_page; }

private:
    // The dialog shown as its page; false (a cancellation) when the page
    // cannot be shown.
    bool RunPage(FileChooser& chooser);

    std::string m_strInitDir;
    std::string m_strFilter;
    bool m_bOpen = true;
    FileDialogPage* m_page = nullptr;
};
