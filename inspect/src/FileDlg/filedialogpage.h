#pragma once
// FileDialogPage: the open-file dialog on screen. A second top-level native
// window holds a runtime window item running the built-in page
// "RC:/filedlg.lml" (folder line, the entries in a data list with its
// scroll bar, the name box, the file types, Open and Cancel); the page's
// handlers call the dialog item's page members, which land here and move
// the chooser. Run pumps the process's messages and runs the frames of this
// window alone until the page closes the dialog: the other windows get no
// frames meanwhile, and their mouse and key messages are dropped, as under
// a modal dialog of the system.
//
// The page window is a child item of the dialog item, so it shares the
// owner window's drawing (its renderer) and goes with the dialog item.
// Main thread only.
#include <functional>
#include <string>

#include "FileDlg/filechooser.h"
#include "window.h"

class FileDialog;

class FileDialogPage
{
public:
    // The resource that holds the page.
    static constexpr int kPageResource = 2460;
    static constexpr const char* kPageName = "RC:/filedlg.lml";
    // The client size of the dialog window.
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 300;

    FileDialogPage(FileDialog& item, FileChooser& chooser);
    FileDialogPage(const FileDialogPage&) = delete;
    FileDialogPage& operator=(const FileDialogPage&) = delete;
    // Closes the window if it still stands.
    ~FileDialogPage();

    // Makes the window and runs the page in it; false (traced) when the
    // window or the page cannot be made.
    bool Open();
    // Frames until the dialog closes; after each frame the watcher (when
    // given) sees the page. True when a file was chosen.
    using Watcher = std::function<void(FileDialogPage&)>;
    bool Run(const Watcher& watcher);

    // ---- what the page's handlers do ----
    void Up();
    // A click on an entry, by the text its row shows: a file's name goes
    // into the name box.
    void Pick(const std::string& shown);
    // A double click: a folder is entered, a file chosen.
    void OpenEntry(const std::string& shown);
    // A click on a file type, by its row's text.
    void SelectType(const std::string& shown);
    // Open: the name box's text is chosen (a folder typed there is entered).
    void Accept();
    void Cancel();

    // The page shows the chooser's folder, listing and file types again.
    void Show();
    // The text a row shows for an entry ("name/" for a folder) or a type.
    static std::string EntryText(const FileChooser::Entry& e);
    std::string TypeText(size_t index) const;

    bool Closed() const { return m_closed; }
    bool Chosen() const { return m_chosen; }
    HWND NativeWindow() const { return m_hwnd; }
    Window* PageWindow() const;
    // An item of the page by name (the names the page gives: "fdfolder",
    // "fdentries", "fdname", "fdtypes", "fdup", "fdok", "fdcancel").
    Item* PageItem(const char* name) const;
    FileChooser& Chooser() { return m_chooser; }
    // Frames run so far.
    int Frames() const { return m_frames; }

private:
    // Ends the loop at its next step; the window stays until TearDown, as
    // the handler that closed it is still running.
    void Close(bool chosen);
    void TearDown();
    void SetText(const char* name, const std::string& text);
    const FileChooser::Entry* EntryOf(const std::string& shown) const;

    FileDialog& m_item;
    FileChooser& m_chooser;
    HWND m_hwnd = nullptr;
    script::VREFT<Window> m_window;
    HWND m_previousMain = nullptr;
    HWND m_previousForeground = nullptr;
    bool m_closed = false;
    bool m_chosen = false;
    int m_frames = 0;
};
