// MainForm: the program's one top-level window. A popup with a thin border
// and no system caption: the title strip stands in for the caption, the page
// strip on the left switches between the strategy page (tree, toolbar, list
// and code editor in two splitters), the OpenGL view and the web view.
//
// Its constructor builds the window, the program-wide services (pool, HTTP
// connection, WickCenter) and the member's tree, then runs the login dialog;
// WinMain runs the main loop with Update once per pass and deletes the form
// after WM_QUIT. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "asynctask/RefCountable.h"
#include "mainframe/OwnerDrawMenu.h"
#include "plat/widgets.h"
#include "strategytree/StrategyFolder.h"
#include "winform/WinForm.h"

class AsyncTaskScheduler;
class ClosePlan;
class GameForm;
class HTTPRequest;
class PageForm;
class PyFolder;
class PyItem;
class PythonForm;
class SplitterChildWnd;
class SplitterWnd;
class StrategyItem;
class TitleStrip;
class WebViewForm;
class WickCenter;

class MainForm : public WinForm {
public:
    enum Page { kStrategyPage = 0, kBlockPage = 1, kWebPage = 2, kFeedbackButton = 4 };
    static constexpr const char* kCustomFile = "ST_Custom.json";
    static constexpr const char* kFavoriteFile = "ST_Favorite.txt";
    static constexpr const char* kMenuFile = "ST_Menu.json";
    static constexpr const char* kMenuLevel = "A+";
    // WM_COMMAND ids (low word) the window handles; each answers 1.
    enum Command {
        kCodeChanged = 220,
        kNewStrategy = 221,
        kSave = 223,
        kFavourite = 226,
        // A code window's 儲存: lParam is that window's handle; answers 1 when saved.
        kSaveWindowCode = 229,
        kNewFolder = 231,
        kRenameFolder = 232,
        kDeleteFolder = 233,
        kEditorDocked = 234,
        kEditStrategy = 241,
        kDeleteStrategy = 243,
    };
    static constexpr int kStrategyListId = 1001;
    static constexpr int kToolbarId = 1002;

    // How the OpenGL view is made (tests hand in a stand-in surface).
    using GameFormFactory = std::function<GameForm*(plat::WindowId parent)>;
    static GameFormFactory& MakeGameForm();
    // The feedback dialog the page strip's fifth button runs; none until the
    // program's dialogs install one.
    using FeedbackHook = std::function<void(MainForm& form)>;
    static FeedbackHook& FeedbackDialog();
    // Sets an unreadable tree file aside: the name it now has, "" when it
    // could not be moved (tests put in a refusal).
    using SetAsideHook = std::function<std::string(const std::string& path)>;
    static SetAsideHook& SetAsideTreeFile();

    // Builds the window, the services and the data, then runs the login
    // dialog; returns with the window shown (logged in) or closed.
    MainForm();
    ~MainForm() override;

    std::string ClassName() const override { return "MainForm"; }
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override;
    void Close() override;
    // The title strip's caption and the window text.
    void SetTitle(const std::string& utf8) override;

    // The per-frame update of the main loop.
    void Update();
    // Starts the block menu's download (after a successful login).
    void DownloadBlockMenu();
    // The page strip's selection: true when the page changed.
    bool OnPageSelected(int index);
    static void OnPaneResized(SplitterChildWnd* pane);

    // Shows a root of the strategy tree (again) in the main tree.
    void BuildItems(PyFolder& root);
    // Refills "全部" and "最愛" from the menu's and the member's items.
    void RefreshCommonFolders();
    // Makes the item current (null: none) and shows its code; the list's
    // selection follows it.
    void SelectItem(StrategyItem* item);
    // Before the editor's code is replaced: a run going on is asked about
    // first (是 stops it, 否 stays), then unsaved code (ConfirmUnsavedCode).
    bool ConfirmLeaveEditor();
    // With unsaved code in the editor, asks 是/否/取消. 是 saves the code to
    // the editor's own strategy, 否 drops the edits; false (取消, or a save
    // that did not happen) means stay as things are.
    bool ConfirmUnsavedCode();
    // Before the program closes: every window's question about unsaved work,
    // then the saves asked for; false keeps the program open.
    bool AskAndSaveBeforeClose();
    // The editor's save that its 是 at a close asks for: its dialog, if
    // any, and the save, made once the close is certain.
    void AddEditorSave(ClosePlan& plan);
    // The editor's code into its strategy: a member's strategy takes it in
    // place, a menu strategy or none goes through the save-as dialog, whose
    // copy becomes the current strategy (its folder shown) with `showCopy`.
    // A write that fails keeps the save in memory, as the member is told.
    // False when nothing was saved (the save-as dialog cancelled).
    bool SaveEditorCode(bool showCopy);
    // A code window's code as a new strategy, through the save-as dialog
    // (owned by `asking`, the window the code is in, when given).
    bool SaveShownCode(const std::string& code, WinForm* asking = nullptr);
    // A code window's 儲存: the main editor's goes to its strategy, another
    // window's code becomes a new strategy and that window's code counts as
    // saved. False when nothing was saved.
    bool SaveWindowCode(PythonForm* codeWindow);
    void CodeDownloadFailed(StrategyItem& item);
    // What the editor shows while a strategy's code is on its way.
    static constexpr const char* kCodeLoadingNotice = "# 策略程式碼下載中，請稍候……";
    // After each change of the member's tree (a strategy saved, added,
    // renamed or deleted, a folder added, renamed or deleted, a favourite
    // marked or cleared) and at the close: the tree and the favourites reach
    // the disk at once, so an end without the close (a crash, a kill, a
    // logout) loses nothing saved. The one road that writes them, and only
    // a file whose text on disk differs from memory (one deleted or replaced
    // behind the program is written again). The change itself stays in
    // memory whatever the write does: a failed write is told every time (the
    // change is kept in this run and written with the next change or the
    // close); during a close it asks instead (是 tries again, 否 closes
    // without it, 取消 keeps the program open with the change in memory).
    // False when it failed.
    bool StoreTrees();
    // What the member is told when a change could not be written; `files`
    // names what failed.
    static std::string TreeWriteFailedText(const std::string& files);
    // What the close asks when the member's tree cannot be written.
    static constexpr const char* kCloseWriteQuestion =
        "無法寫入自訂策略檔或最愛清單，剛才的變更還不在磁碟上。\n"
        "是：再試一次\n否：不寫入就關閉（這些變更將遺失）\n取消：不關閉，回到程式（變更保留在本次執行中，之後再寫入）";
    // A new strategy saved into a member's folder: appended there and
    // written (a failed write leaves it there, as the member is told). With
    // `show`, (after the unsaved-code question) that folder is shown and the
    // strategy made current.
    struct Placement {
        bool written = false;
        bool shown = false;
    };
    Placement PlaceNewStrategy(PyFolder& folder, StrategyItem* item, bool show);

    // The strategy list: one row per item of the folder shown.
    void AddListRow(StrategyItem* item, int index);
    void UpdateListRow(StrategyItem* item);
    void FitListColumns();
    // The tree's selected folder, or null.
    PyFolder* CurrentFolder() const;
    plat::WindowId GetStrategyList() const { return strategyList_; }
    plat::WindowId GetToolbar() const { return toolbar_; }

    // False when the window could not be made (no display).
    bool WindowCreated() const { return created_; }
    bool IsLoggedIn() const { return loggedIn_; }
    WickCenter* Center() const { return center_; }
    TitleStrip* GetTitleStrip() const { return titleStrip_; }
    PageForm* GetPageForm() const { return pageForm_; }
    SplitterWnd* GetMainSplitter() const { return mainSplitter_; }
    SplitterWnd* GetRightSplitter() const { return rightSplitter_; }
    PythonForm* GetCodeEditor() const { return codeEditor_; }
    GameForm* GetGameForm() const { return gameForm_; }
    WebViewForm* GetWebView() const { return webView_; }
    HTTPRequest* MenuDownload() const { return menuDownload_.Get(); }
    // The temp folder is a private one (the base folder's was not ours).
    bool HasPrivateTempFolder() const { return privateTemp_; }

    // ---- Strategy tree (mainframe/MainFormTree.h) ----
    // The main tree in the main splitter's left pane (labels editable; its
    // context menu is the tree menu: 231 新增資料夾, 232 重新命名, 233 刪除),
    // and the folder chooser of the save-as dialogs.
    class PyTreeViewMain;
    class PyDialogTreeView;
    // Null before the window is made and after it is closed.
    PyTreeViewMain* GetStrategyTree() const { return strategyTree_; }
    // The strategy list and the toolbar, which the tree's hooks drive: the
    // list refilled with a folder's items, the toolbar's buttons updated.
    // The list keeps the array: a folder's own, never a temporary.
    void ShowFolderItems(const std::vector<RefHolder<PyItem>>& items);
    void ShowFolderItems(std::vector<RefHolder<PyItem>>&&) = delete;
    // No folder's strategies: the list is emptied and no strategy is current.
    void ShowNoFolder();
    void UpdateToolbarButtons();

    StrategyFolder menuRoot{FOLDER_ROBOT};
    StrategyFolder customRoot{FOLDER_CUSTOM};
    StrategyFolder commonRoot{FOLDER_COMMON};
    RefHolder<StrategyItem> currentItem;
    OwnerDrawMenu popupMenu;
    // The save-as dialog's folder chooser while that dialog runs.
    PyDialogTreeView* folderChooser = nullptr;

private:
    void OnCreate();
    void CreateChildren(plat::Rect client);
    void Layout();
    void PlaceAtWorkArea();
    void PrepareFolders();
    void StartServices();
    void LoadCustomTree();
    bool LoadBlockMenu();
    void BlockMenuDone(bool read);
    // Writes each file whose text on disk differs from memory; names those
    // that could not be written ("" when all are on disk).
    std::string SaveTrees();
    bool SaveFavourites();
    void CloseChildren();
    void StopServices();
    void CreateStrategyTree(plat::WindowId pane);
    void CloseStrategyTree();
    void CreateToolbar();
    void CreateStrategyList();
    void ApplyListAndToolbarFont();
    void PlaceListAndToolbar(plat::Rect area);
    plat::LResult OnCommand(int command, plat::WParam wParam, plat::LParam lParam);
    plat::LResult OnListNotify(plat::ListNotify& notify);
    plat::LResult CheckSelection(int row);
    // The list's last selection check: the strategy it was about (held, so a new strategy made at
    // a deleted one's address is never taken for it), when its notice came, and the answer.
    struct SelectionAnswer {
        RefHolder<StrategyItem> item;
        std::uint32_t time = 0;
        plat::LResult answer = 0;
    };
    SelectionAnswer lastSelection_;
    StrategyItem* ItemOfRow(int row) const;
    void ClearList();
    void RefillList();
    void ShowCurrentInList();
    bool ConfirmFolderDeletion();
    // A warning box over the window the member works in: the main window, or
    // the code window whose save is under way (tellOver_).
    void TellOnce(const std::string& text);
    bool ShowListMenu(int row, plat::Point screen);
    void NewStrategy();
    void Save(plat::WParam wParam, plat::LParam lParam);
    void EditStrategy();
    void MarkFavourite();
    // 新增資料夾: a new member's folder under the tree's selected one, written, then named.
    void AddFolder();
    void DeleteFolder();
    void CollapseEditorPane();
    void DeleteStrategy();

    TitleStrip* titleStrip_ = nullptr;
    PageForm* pageForm_ = nullptr;
    SplitterWnd* mainSplitter_ = nullptr;
    SplitterWnd* rightSplitter_ = nullptr;
    PythonForm* codeEditor_ = nullptr;
    GameForm* gameForm_ = nullptr;
    WebViewForm* webView_ = nullptr;
    PyTreeViewMain* strategyTree_ = nullptr;
    plat::WindowId toolbar_ = plat::kNoWindow;
    plat::WindowId strategyList_ = plat::kNoWindow;
    // The item array whose rows the list shows (a folder's), null for none.
    const std::vector<RefHolder<PyItem>>* shownItems_ = nullptr;
    RefHolder<HTTPRequest> menuDownload_;
    AsyncTaskScheduler* scheduler_ = nullptr;
    WickCenter* center_ = nullptr;
    bool created_ = false;
    bool loggedIn_ = false;
    bool privateTemp_ = false;
    // The favourites file was read with the first block menu: only then does
    // the favourites folder hold them all and may be written back.
    bool favouritesLoaded_ = false;
    // False when an unreadable tree file could not be set aside: it is kept.
    bool customTreeWritable_ = true;
    // A failed write of the trees: told (outside a close), asked about
    // (during a close's saves), or let go: the member chose to close anyway
    // (kWithout) or to stay (kStay); either way the close's later saves keep
    // their changes in memory without asking again.
    enum class CloseWrite { kTell, kAsk, kWithout, kStay };
    CloseWrite closeWrite_ = CloseWrite::kTell;
    // The code window (Python回測) whose 儲存策略 is under way: what the save
    // tells opens over it, not over the main window.
    plat::WindowId tellOver_ = plat::kNoWindow;
    // A close asked for while a modal loop ran: done once it has returned.
    bool closePending_ = false;
    // What the member is told once the window is shown (a tree file set aside).
    std::string startNotice_;
};

// The main form from its construction to its destruction.
extern MainForm* GlobalMainForm;

// Hands a file to the desktop's default program (never through a shell):
// false for an empty path, a path that is no regular file, or a failed start.
bool RunShellFile(const std::string& path);
