#include "mainframe/MainForm.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "asynctask/AsyncTaskScheduler.h"
#include "dialogs/StrategyDialogs.h"
#include "editor/PythonForm.h"
#include "filesystem/FileSystem.h"
#include "gameform/GameForm.h"
#include "gameform/ViewSurface.h"
#include "render/RenderDevice.h"
#include "rtcontext/ClosePlan.h"
#include "globals/ProgramValues.h"
#include "globals/Resources.h"
#include "http/HTTPConnectionImp.h"
#include "http/HTTPRequest.h"
#include "login/LoginDialog.h"
#include "mainframe/FrameHitTest.h"
#include "mainframe/MainFormTree.h"
#include "mainframe/PageForm.h"
#include "mainframe/ProgramFolders.h"
#include "mainframe/UpdateOffer.h"
#include "mainframe/MainFormTree.h"
#include "mainframe/TitleStrip.h"
#include "plat/clock.h"
#include "plat/files.h"
#include "plat/folders.h"
#include "plat/process.h"
#include "splitter/SplitterChildWnd.h"
#include "splitter/SplitterWnd.h"
#include "strategytree/StrategyFiles.h"
#include "strategytree/StrategyItem.h"
#include "strings/StringLists.h"
#include "wickcenter/ServiceReplies.h"
#include "text/TextConvert.h"
#include "webview/WebViewForm.h"
#include "wickcenter/ServerTable.h"
#include "wickcenter/WickCenter.h"

MainForm* GlobalMainForm = nullptr;

namespace {

constexpr int kPoolWorkers = 3;
constexpr float kMainBarShare = 0.2f;
constexpr float kRightBarShare = 0.4f;
constexpr int kRoundCorner = 2;
constexpr int kPaneColour = static_cast<int>(plat::Rgb(255, 255, 255));

constexpr plat::ColorRef kTextColour = plat::Rgb(41, 43, 97);
constexpr plat::ColorRef kListBackground = plat::Rgb(249, 249, 249);
constexpr plat::ColorRef kHeaderBackground = plat::Rgb(235, 235, 235);
constexpr plat::ColorRef kToolbarBackground = plat::Rgb(229, 229, 235);
constexpr plat::ColorRef kSelectedText = plat::Rgb(255, 255, 255);
constexpr plat::ColorRef kSelectedRow = plat::Rgb(121, 124, 210);
constexpr plat::ColorRef kMenuBackground = plat::Rgb(255, 255, 255);
constexpr const char* kMenuFace = "微軟正黑體";
constexpr const char* kListFace = "微軟正黑體";
constexpr int kListFontHeight = 20;
constexpr int kMenuHeight = 18;
constexpr const char* kLongRename = "策略名稱最多 254 個字，請縮短後按 Enter（按 Esc 維持原名稱）。";

// The toolbar's buttons: command, text as created, text shown, the normal
// and the disabled icon.
struct ToolbarEntry {
    int command;
    const char* created;
    const char* shown;
    int icon;
    int disabledIcon;
};
constexpr ToolbarEntry kToolbarEntries[] = {
    {MainForm::kNewStrategy, "New", "新增", 121, 122},
    {MainForm::kSave, "Save", "儲存", 131, 132},
    {MainForm::kFavourite, "Like", "最愛", 133, 134},
};

// Every strategy row shows this icon, 32 pixels square.
constexpr int kStrategyIcon = 112;
constexpr int kStrategyIconSize = 32;

constexpr int kColumnWidth = 200;
constexpr const char* kColumnTitles[] = {"名稱", "多空  ", "策略標籤  ", "描述"};
// The list fits columns 1 to 3 only while more than this is left beside column 0.
constexpr int kFitThreshold = 200;
// Repeated selection notifications of one click within this time get the first answer.
constexpr std::uint32_t kSelectionRepeatMs = 100;

std::string SaveFile(const char* name) { return SaveFolder + "/" + name; }

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Only a regular file holds what was written: none there, or a folder in its
// place, differs from any text.
bool IsStoredFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder of `root`'s tree that holds the item, or null.
PyFolder* FolderHolding(PyFolder& root, const PyItem* item) {
    std::vector<PyFolder*> folders;
    root.CollectFolders(folders);
    for (PyFolder* folder : folders)
        for (const RefHolder<PyItem>& held : folder->items)
            if (held.Get() == item) return folder;
    return nullptr;
}

plat::Point LParamPoint(plat::LParam lParam) {
    const auto bits = static_cast<std::uint32_t>(lParam);
    return plat::Point{static_cast<std::int16_t>(bits & 0xFFFF), static_cast<std::int16_t>(bits >> 16)};
}

}  // namespace

MainForm::GameFormFactory& MainForm::MakeGameForm() {
    static GameFormFactory factory = [](plat::WindowId parent) { return new GameForm(parent); };
    return factory;
}

MainForm::FeedbackHook& MainForm::FeedbackDialog() {
    static FeedbackHook hook;
    return hook;
}

MainForm::SetAsideHook& MainForm::SetAsideTreeFile() {
    static SetAsideHook hook = &SetAsideUnreadableFile;
    return hook;
}

MainForm::MainForm() {
    GlobalMainForm = this;
    InstallStrategyDialogs();
    // The children made at creation read their tables and icons from the
    // base folder, so the folders come first.
    PrepareFolders();
    if (!Create(plat::kNoWindow, 2)) return;
    created_ = true;
    isMainForm = true;
    deleteOnClose = false;
    PlaceAtWorkArea();
    StartServices();
    LoadCustomTree();
    menuRoot.showCount = false;
    commonRoot.showCount = false;
    SetTitle(ProgramTitleUtf8() + " v" + ProgramVersion);
    LoginDialog login(this, center_, [this] { DownloadBlockMenu(); });
    loggedIn_ = login.Run();
    // The service's page loads while the login runs, with the window hidden:
    // only a member who logged in is asked about its downloads.
    if (loggedIn_ && webView_ != nullptr) webView_->AllowDownloads(true);
    // A close asked for inside the dialog (a cancelled login) happens now
    // that its loop has returned.
    if (closePending_) {
        Close();
        return;
    }
    if (loggedIn_ && !startNotice_.empty()) TellOnce(std::exchange(startNotice_, std::string()));
}

MainForm::~MainForm() {
    // The opener runs on its own after we exit: a folder holding an update it
    // was given stays.
    const bool updateHandedOver = center_ != nullptr && OfferUpdateFile(center_->patchFilePath.Get());
    StopServices();
    popupMenu.Clear();
    currentItem.Reset();
    shownItems_ = nullptr;
    menuDownload_.Reset();
    if (window != plat::kNoWindow) CloseChildren();
    menuRoot.Clear();
    customRoot.Clear();
    commonRoot.Clear();
    if (privateTemp_ && !updateHandedOver) RemovePrivateTempFolder(TempFolder);
    if (GlobalMainForm == this) GlobalMainForm = nullptr;
}

// The client area 16:9 at four fifths of the work area's height, at its top-left corner; never
// below the window's least size where the work area holds it (on a 1000 by 650 screen four fifths
// gave 924 by 520, and the pages laid out for the least size had controls over each other), and
// never beyond the work area.
void MainForm::PlaceAtWorkArea() {
    const plat::Rect work = plat::GetWorkArea();
    const plat::Rect outer = plat::GetWindowRect(window);
    const plat::Rect inner = plat::GetClientRect(window);
    const plat::Point frame{outer.Width() - inner.Width(), outer.Height() - inner.Height()};
    const plat::Point least = FrameMinimumSize(dpi);
    int height = work.Height() * 4 / 5;
    int width = height * 16 / 9;
    width = std::min(std::max(width + frame.x, least.x), work.Width()) - frame.x;
    height = std::min(std::max(height + frame.y, least.y), work.Height()) - frame.y;
    SetClientSize(width, height);
    SetPosition(work.left, work.top);
}

void MainForm::PrepareFolders() {
    std::string current;
    if (!plat::GetCurrentFolder(current)) current = ".";
    BaseFolder = current;
    PrepareSaveFolder(BaseFolder, SaveFolder);
    TempFolder = PrepareTempFolder(BaseFolder, privateTemp_);
    SetBodyStagingFolder(TempFolder);
}

void MainForm::StartServices() {
    scheduler_ = new AsyncTaskScheduler();
    GlobalScheduler = scheduler_;
    scheduler_->Start(kPoolWorkers);
    GlobalHttpConnection = HTTPConnectionImp::Create();
    center_ = new WickCenter(GlobalHttpConnection);
    center_->LoadSettings(SaveFile("tarnwick.xml"));
    // The service's page comes from the active server table, which the
    // settings may have changed.
    if (webView_ != nullptr) webView_->Navigate(ActiveServerTable()[SERVER_WEB_PAGE_URL]);
}

void MainForm::StopServices() {
    if (scheduler_ != nullptr) {
        scheduler_->Stop();
        delete scheduler_;
        scheduler_ = nullptr;
        GlobalScheduler = nullptr;
    }
    delete center_;
    center_ = nullptr;
    if (GlobalHttpConnection != nullptr) {
        GlobalHttpConnection->Release();
        GlobalHttpConnection = nullptr;
    }
}

void MainForm::LoadCustomTree() {
    const std::string path = SaveFile(kCustomFile);
    if (!customRoot.Load(path) && FileExists(path)) {
        // An unreadable tree is set aside before the defaults could replace
        // it at close; the member is told where it went.
        customRoot.Clear();
        const std::string aside = SetAsideTreeFile()(path);
        if (aside.empty()) {
            customTreeWritable_ = false;
            startNotice_ = "無法讀取自訂策略檔「" + path + "」，本次不會覆寫它。";
        } else {
            startNotice_ = "無法讀取自訂策略檔，已將它另存為「" + aside + "」，並以預設資料夾重新開始。";
        }
    }
    EnsureDefaultFolders(customRoot);
    BuildItems(customRoot);
}

void MainForm::TellOnce(const std::string& text) {
    const bool overCodeWindow = tellOver_ != plat::kNoWindow && plat::IsWindowVisible(tellOver_);
    plat::MessageBox(overCodeWindow ? tellOver_ : window, text, ProgramTitleUtf8(), plat::MB_OK | plat::MB_ICONWARNING);
}

void MainForm::SetTitle(const std::string& utf8) {
    if (titleStrip_ != nullptr) titleStrip_->SetCaption(utf8);
    WinForm::SetTitle(utf8);
}

// ---- Per-frame update ----

void MainForm::DownloadBlockMenu() {
    auto* request = new HTTPRequest(center_ != nullptr ? center_->GetMenuUrl() : std::string(), true, true, false);
    request->savePath = SaveFile(kMenuFile);
    request->SetCallback(&WriteDownloadedFile);
    menuDownload_ = RefHolder<HTTPRequest>(request);
    if (GlobalHttpConnection == nullptr || !GlobalHttpConnection->Add(request)) request->Release();
}

// False when the downloaded menu could not be read: the favourites file then
// stays as it is, as its menu strategies are not there to be marked.
bool MainForm::LoadBlockMenu() {
    if (!menuRoot.Load(SaveFile(kMenuFile))) return false;
    std::string favourites;
    if (LoadTextFile(SaveFile(kFavoriteFile), favourites)) {
        StringList ids;
        SplitString(ids, favourites, ';');
        for (const std::string& id : ids.items) {
            if (StrategyItem* item = menuRoot.FindItemById(id)) item->favorite = true;
        }
    }
    favouritesLoaded_ = true;
    menuRoot.FilterByLevel(kMenuLevel);
    BuildItems(menuRoot);
    return true;
}

// The block menu arrived (or never will): "全部" and "最愛" show what there
// is; without the menu the member hears of it once.
void MainForm::BlockMenuDone(bool read) {
    menuDownload_.Reset();
    RefreshCommonFolders();
    if (!read) TellOnce("無法載入機器人策略選單，本次只顯示您的自訂策略。");
}

void MainForm::Update() {
    if (closePending_ && plat::ModalLoopDepth() == 0) {
        Close();
        if (window == plat::kNoWindow) return;
    }
    if (HTTPRequest* menu = menuDownload_.Get()) {
        if (IsDownloadWritten(*menu))
            BlockMenuDone(LoadBlockMenu());
        else if (menu->State() == HTTP_FAILED || menu->State() == HTTP_CANCELLED)
            BlockMenuDone(false);
    }
    if (StrategyItem* item = currentItem.Get(); item != nullptr && item->IsDownloaded()) {
        SelectItem(item);
        item->DropDownload();
    } else if (item != nullptr && item->codeRequest.Get() != nullptr &&
               (item->codeRequest->State() == HTTP_FAILED || item->codeRequest->State() == HTTP_CANCELLED)) {
        CodeDownloadFailed(*item);
    }
    // Backtest code that came while a dialog was up is shown now. (Each code
    // window reads its own run, by a timer that dialogs' loops fire too.)
    if (gameForm_ != nullptr) gameForm_->ShowWaitingBacktestCode();
}

// ---- Strategy page ----

PyFolder* MainForm::CurrentFolder() const {
    return strategyTree_ != nullptr ? strategyTree_->CurrentFolder() : nullptr;
}

void MainForm::RefreshCommonFolders() {
    std::vector<PyItem*> all;
    menuRoot.CollectItems(all);
    customRoot.CollectItems(all);
    commonRoot.RefreshCommon(all);
    BuildItems(commonRoot);
    // "全部" and "最愛" were refilled: the list shows their new items.
    const PyFolder* folder = CurrentFolder();
    if (folder != nullptr && shownItems_ == &folder->items && (folder->type == FOLDER_ALL ||
                                                                folder->type == FOLDER_NEWEST ||
                                                                folder->type == FOLDER_FAVORITE))
        RefillList();
    UpdateToolbarButtons();
}

void MainForm::SelectItem(StrategyItem* item) {
    if (item != currentItem.Get()) currentItem = RefHolder<StrategyItem>(item);
    ShowCurrentInList();
    if (codeEditor_ != nullptr) codeEditor_->SetStrategyName(item != nullptr ? item->name : std::string());
    if (item == nullptr) {
        if (codeEditor_ != nullptr) codeEditor_->SetCode(std::string());
        UpdateToolbarButtons();
        return;
    }
    // A menu strategy's code may still be on its way: the editor says so and
    // takes no input (nothing of the strategy shown before stays to be edited
    // or run), and the per-frame update comes back here once it has arrived.
    if (!item->OpenCode()) {
        // No download could start (a source refused, no connection): nothing will come, so the
        // strategy stays unopened as after a failed download, not shown over the code before.
        if (item->codeRequest.Get() == nullptr) {
            CodeDownloadFailed(*item);
            return;
        }
        if (codeEditor_ != nullptr) {
            codeEditor_->ShowLoading(kCodeLoadingNotice);
            codeEditor_->SetTitle(item->name);
        }
        UpdateToolbarButtons();
        return;
    }
    if (codeEditor_ != nullptr) {
        codeEditor_->SetCode(item->data);
        codeEditor_->SetTitle(item->name);
    }
    UpdateToolbarButtons();
}

// The strategy stays unopened: no current strategy, an empty editor, and a
// word to the member. The next click on it downloads again.
void MainForm::CodeDownloadFailed(StrategyItem& item) {
    RefHolder<StrategyItem> keep(&item);
    item.DropDownload();
    SelectItem(nullptr);
    plat::MessageBox(window, "無法下載策略「" + item.name + "」的程式碼，請稍後再試。", ProgramTitleUtf8(),
                     plat::MB_OK | plat::MB_ICONWARNING);
}

void MainForm::ShowFolderItems(const std::vector<RefHolder<PyItem>>& items) {
    ClearList();
    shownItems_ = &items;
    RefillList();
    SelectItem(nullptr);
}

void MainForm::ShowNoFolder() {
    ClearList();
    SelectItem(nullptr);
}

void MainForm::ClearList() {
    plat::ListDeleteAll(strategyList_);
    shownItems_ = nullptr;
}

// The rows again from the shown items, the current strategy's row selected.
void MainForm::RefillList() {
    if (shownItems_ == nullptr) return;
    plat::ListDeleteAll(strategyList_);
    for (std::size_t i = 0; i < shownItems_->size(); ++i)
        AddListRow(static_cast<StrategyItem*>((*shownItems_)[i].Get()), static_cast<int>(i));
    ShowCurrentInList();
    FitListColumns();
}

void MainForm::ShowCurrentInList() {
    if (strategyList_ == plat::kNoWindow) return;
    const StrategyItem* item = currentItem.Get();
    const int row = item != nullptr ? plat::ListFindRow(strategyList_, reinterpret_cast<plat::LParam>(item)) : -1;
    if (plat::ListSelectedRow(strategyList_) != row) plat::ListSelectRow(strategyList_, row);
}

namespace {

// The row's texts: name, direction, tags, description.
std::vector<std::string> RowTexts(const StrategyItem& item) {
    std::string trade;
    WideToUtf8(item.TradeText(), trade);
    return {item.name, trade, item.tag, item.description};
}

}  // namespace

void MainForm::AddListRow(StrategyItem* item, int index) {
    if (item == nullptr) return;
    // The row comes with all its texts, which UpdateListRow then finds in place.
    plat::ListInsertRow(strategyList_, index, RowTexts(*item), reinterpret_cast<plat::LParam>(item));
    UpdateListRow(item);
}

void MainForm::UpdateListRow(StrategyItem* item) {
    const int row = plat::ListFindRow(strategyList_, reinterpret_cast<plat::LParam>(item));
    if (row < 0) return;
    const std::vector<std::string> texts = RowTexts(*item);
    for (std::size_t column = 0; column < texts.size(); ++column)
        plat::ListSetCell(strategyList_, row, static_cast<int>(column), texts[column]);
}

void MainForm::FitListColumns() {
    if (strategyList_ == plat::kNoWindow) return;
    int available = plat::GetClientRect(strategyList_).Width() - plat::ListColumnWidth(strategyList_, 0);
    for (int column = 1; column <= 3 && available > kFitThreshold; ++column) {
        if (column == 3) {
            plat::ListSetColumnWidth(strategyList_, column, available);
            break;
        }
        plat::ListAutoSizeColumn(strategyList_, column);
        available = std::max(0, available - plat::ListColumnWidth(strategyList_, column));
    }
}

void MainForm::UpdateToolbarButtons() {
    if (toolbar_ == plat::kNoWindow) return;
    PyFolder* folder = CurrentFolder();
    StrategyItem* item = currentItem.Get();
    for (const ToolbarEntry& entry : kToolbarEntries) {
        bool enabled = false;
        switch (entry.command) {
            case kNewStrategy: enabled = folder != nullptr && folder->type == FOLDER_CUSTOM; break;
            case kSave: enabled = codeEditor_ != nullptr && codeEditor_->IsDirty(); break;
            case kFavourite: enabled = item != nullptr && !item->favorite; break;
            default: break;
        }
        plat::ToolbarSetButtonText(toolbar_, entry.command, entry.shown);
        plat::ToolbarEnableButton(toolbar_, entry.command, enabled);
    }
}

// The row keeps its item as its parameter; only an item still among the
// shown ones counts, so a stale row never reaches a freed item.
StrategyItem* MainForm::ItemOfRow(int row) const {
    if (shownItems_ == nullptr || row < 0) return nullptr;
    const plat::LParam param = plat::ListRowParam(strategyList_, row);
    for (const RefHolder<PyItem>& held : *shownItems_) {
        auto* item = static_cast<StrategyItem*>(held.Get());
        if (param != 0 && reinterpret_cast<plat::LParam>(item) == param) return item;
    }
    return nullptr;
}

// One click may send several selection notifications: the prompt is shown
// once. The answer is kept for the strategy, not the row: a save from the
// prompt may have refilled the list. The repeats of one click come together,
// so the window counts from the notification's arrival: a new click on the
// same row just after the prompt was answered is asked about again.
plat::LResult MainForm::CheckSelection(int row) {
    StrategyItem* item = ItemOfRow(row);
    const std::uint32_t now = plat::TimeGetTime();
    if (item != nullptr && item == lastSelection_.item.Get() && now - lastSelection_.time <= kSelectionRepeatMs)
        return lastSelection_.answer;
    plat::LResult answer = 1;
    if (item != nullptr && item != currentItem.Get())
        answer = ConfirmLeaveEditor() ? 0 : 1;
    lastSelection_.item = RefHolder<StrategyItem>(item);
    lastSelection_.time = now;
    lastSelection_.answer = answer;
    return answer;
}

plat::LResult MainForm::OnListNotify(plat::ListNotify& notify) {
    StrategyItem* item = currentItem.Get();
    // Only the current strategy's own row is renamed.
    if ((notify.hdr.code == plat::LVN_BEGINLABELEDITW || notify.hdr.code == plat::LVN_ENDLABELEDITW) &&
        ItemOfRow(notify.row) != item)
        item = nullptr;
    switch (notify.hdr.code) {
        case plat::LVN_BEGINLABELEDITW:
            return item == nullptr || item->HasSource() ? 1 : 0;
        case plat::LVN_ENDLABELEDITW:
        {
            std::string name = notify.text;
            if (!notify.hasText || item == nullptr) return 0;
            const NameCheck check = CheckTypedName(name);
            // A name too long to keep is refused with a word and goes back to
            // the row's editor as typed, which has the keyboard again; the
            // old name stays until one is taken.
            if (check == NameCheck::kTooLong) {
                TellOnce(kLongRename);
                if (item == currentItem.Get())
                    plat::ListEditLabel(strategyList_,
                                        plat::ListFindRow(strategyList_, reinterpret_cast<plat::LParam>(item)),
                                        notify.text);
            }
            if (check != NameCheck::kOk) return 0;
            item->name = name;
            if (item == currentItem.Get() && codeEditor_ != nullptr) codeEditor_->SetTitle(item->name);
            StoreTrees();
            if (name == notify.text) return 1;
            // Only its first line was kept: the row shows that, not the typed text.
            UpdateListRow(item);
            return 0;
        }
        case plat::LVN_ITEMCHANGING:
            return CheckSelection(notify.row);
        case plat::LVN_ITEMCHANGED:
            SelectItem(ItemOfRow(notify.row));
            return 0;
        case plat::NM_RCLICK:
            return ShowListMenu(notify.row, notify.screen) ? 1 : 0;
        default:
            return 0;
    }
}

// The list selected the clicked row before this (a refused selection shows
// no menu), so the menu's commands, which act on the current strategy, act
// on the clicked row. Empty space gets no menu.
bool MainForm::ShowListMenu(int row, plat::Point screen) {
    StrategyItem* item = currentItem.Get();
    const PyFolder* folder = CurrentFolder();
    if (item == nullptr || ItemOfRow(row) != item) return false;
    if (item->HasSource() && (folder == nullptr || folder->type != FOLDER_FAVORITE)) return false;
    popupMenu.Begin(kMenuFace, kMenuHeight, kTextColour, kMenuBackground, 0);
    // A menu strategy (only in 最愛) is read only: nothing to edit.
    if (!item->HasSource()) popupMenu.AddItem("編輯", kEditStrategy);
    popupMenu.AddItem("刪除", kDeleteStrategy);
    return popupMenu.Show(window, screen.x, screen.y);
}

// ---- Commands ----

void MainForm::NewStrategy() {
    // Only a member's folder keeps what is added to it.
    PyFolder* folder = CurrentFolder();
    if (folder == nullptr || folder->type != FOLDER_CUSTOM) return;
    auto item = RefHolder<PyItem>::Adopt(new StrategyItem());
    auto* strategy = static_cast<StrategyItem*>(item.Get());
    strategy->name = "新策略";
    strategy->description = "策略內容";
    folder->items.push_back(item);
    strategyTree_->FolderLabel(*folder);
    AddListRow(strategy, static_cast<int>(folder->items.size()) - 1);
    // "全部" counts it too.
    RefreshCommonFolders();
    StoreTrees();
}

// The toolbar's 儲存 saves the shown page's work. (A code window's 儲存 has a
// command of its own, kSaveWindowCode.)
void MainForm::Save(plat::WParam wParam, plat::LParam lParam) {
    if (mainSplitter_ != nullptr && mainSplitter_->IsVisible()) {
        SaveEditorCode(true);
        UpdateToolbarButtons();
    } else if (gameForm_ != nullptr && gameForm_->IsVisible()) {
        plat::SendMessage(gameForm_->Handle(), plat::WM_COMMAND, wParam, lParam);
    }
}

bool MainForm::SaveEditorCode(bool showCopy) {
    if (codeEditor_ == nullptr) return false;
    if (StrategyItem* item = currentItem.Get(); item != nullptr && !item->HasSource()) {
        // The strategy holds the code from now on; a write that fails says
        // so, and the next change or the close writes it.
        codeEditor_->GetCode(item->data);
        codeEditor_->SetDirty(false);
        StoreTrees();
        UpdateToolbarButtons();
        return true;
    }
    // A menu strategy (read-only) or none: the code becomes a new strategy.
    // One folder chooser at a time.
    if (folderChooser != nullptr || (gameForm_ != nullptr && gameForm_->folderChooser != nullptr)) return false;
    const bool saved = SaveAsStrategyDialog(*this, showCopy) == plat::IDOK;
    UpdateToolbarButtons();
    return saved;
}

bool MainForm::SaveShownCode(const std::string& code, WinForm* asking) {
    if (code.empty() || gameForm_ == nullptr) return false;
    if (folderChooser != nullptr || gameForm_->folderChooser != nullptr) return false;
    const bool saved =
        SaveBacktestCodeDialog(*gameForm_, code, asking != nullptr ? asking->Handle() : plat::kNoWindow) ==
        plat::IDOK;
    UpdateToolbarButtons();
    return saved;
}

// A code window's code is read from the window itself: a command that names
// no code window saves nothing.
bool MainForm::SaveWindowCode(PythonForm* codeWindow) {
    if (codeWindow == nullptr) return false;
    if (codeWindow == codeEditor_) return SaveEditorCode(true);
    std::string code;
    if (!codeWindow->GetCode(code)) return false;
    const plat::WindowId before = std::exchange(tellOver_, codeWindow->Handle());
    const bool saved = SaveShownCode(code, codeWindow);
    tellOver_ = before;
    if (!saved) return false;
    codeWindow->SetDirty(false);
    return true;
}

// The run question, then the unsaved-code question: the run stops only once
// both answers let the code go (取消, or a save that did not happen, keeps it).
bool MainForm::ConfirmLeaveEditor() {
    return codeEditor_ == nullptr || codeEditor_->ConfirmLeaveWithRun([this] { return ConfirmUnsavedCode(); });
}

bool MainForm::ConfirmUnsavedCode() {
    if (codeEditor_ == nullptr || !codeEditor_->IsDirty()) return true;
    switch (codeEditor_->AskToSave()) {
        case plat::IDYES:
            // A copy made here stays in its folder: the member is on the way
            // to what they clicked.
            return SaveEditorCode(false);
        case plat::IDNO:
            // Dropped: later steps of the same move do not ask again.
            codeEditor_->SetDirty(false);
            UpdateToolbarButtons();
            return true;
        default:
            return false;
    }
}

// The code editor's question, then the building-block page's (its backtest
// window's, then its screens'). Every question, and then every dialog a 是
// opens (the save-as dialog, the backtest window's save dialog, the block
// strategy's name dialog), comes before any answer takes effect: 取消 at any
// of them leaves every window as it was, unsaved marks included. Then the
// saves asked for; one that did not happen keeps the program open. A run
// going on simply ends with the close.
//
// The saves and the last write of the trees (what changed without a save: a
// strategy opened) ask when the tree file cannot be written: 是 tries again,
// 否 closes without it, 取消 keeps the program open. Either way the saves
// stay made in memory (the strategies hold the code, the windows show it
// saved), as after a failed write outside a close.
bool MainForm::AskAndSaveBeforeClose() {
    ClosePlan plan;
    if (codeEditor_ != nullptr && codeEditor_->IsDirty()) {
        const int answer = codeEditor_->AskToSave();
        if (answer != plat::IDYES && answer != plat::IDNO) return false;
        if (answer == plat::IDYES) AddEditorSave(plan);
    }
    if (gameForm_ != nullptr && !gameForm_->AskClose(plan)) return false;
    if (!plan.AskAll()) return false;
    closeWrite_ = CloseWrite::kAsk;
    const bool saved = plan.SaveAll() && (StoreTrees() || closeWrite_ == CloseWrite::kWithout);
    closeWrite_ = CloseWrite::kTell;
    return saved;
}

// 是 to the editor's question at a close: a member's strategy takes the code
// in place; a menu strategy or none gets the save-as dialog, and its copy
// stays in its folder (the program is on its way out).
void MainForm::AddEditorSave(ClosePlan& plan) {
    const StrategyItem* item = currentItem.Get();
    if (item != nullptr && !item->HasSource()) {
        plan.Add(nullptr, [this] { return SaveEditorCode(false); });
        return;
    }
    auto chosen = std::make_shared<ChosenStrategy>();
    plan.Add(
        [this, chosen] {
            // One folder chooser at a time.
            if (folderChooser != nullptr || (gameForm_ != nullptr && gameForm_->folderChooser != nullptr))
                return false;
            *chosen = AskSaveAsStrategy(*this);
            return static_cast<bool>(*chosen);
        },
        [this, chosen] {
            if (!*chosen) return false;
            if (codeEditor_ != nullptr) codeEditor_->SetDirty(false);
            chosen->Place(*this, false);
            UpdateToolbarButtons();
            return true;
        });
}

MainForm::Placement MainForm::PlaceNewStrategy(PyFolder& folder, StrategyItem* item, bool show) {
    Placement placed;
    if (item == nullptr) return placed;
    folder.items.emplace_back(item);
    if (strategyTree_ != nullptr) strategyTree_->FolderLabel(folder);
    const bool shownHere = shownItems_ == &folder.items;
    if (shownHere) AddListRow(item, static_cast<int>(folder.items.size()) - 1);
    RefreshCommonFolders();
    // A write that fails leaves the strategy where the member put it, as the
    // member is told: the next change or the close writes it.
    placed.written = StoreTrees();
    if (!show || !ConfirmLeaveEditor()) return placed;
    if (!shownHere && strategyTree_ != nullptr) {
        strategyTree_->SelectNode(folder);
        if (CurrentFolder() != &folder) return placed;
    }
    SelectItem(item);
    placed.shown = true;
    return placed;
}

// The properties may have changed the row's texts: the columns fit them again.
void MainForm::EditStrategy() {
    if (!currentItem || currentItem->HasSource()) return;
    if (StrategyPropertiesDialog(*this) != plat::IDOK) return;
    FitListColumns();
    StoreTrees();
}

void MainForm::MarkFavourite() {
    StrategyItem* item = currentItem.Get();
    if (item == nullptr || item->favorite) return;
    item->favorite = true;
    RefreshCommonFolders();
    StoreTrees();
}

// A folder holding strategies goes only when the member confirms, naming
// how many go with it; unsaved code is asked about first, as the editor is
// emptied with the folder.
bool MainForm::ConfirmFolderDeletion() {
    PyFolder* folder = CurrentFolder();
    if (folder == nullptr || folder->type != FOLDER_CUSTOM || folder == &customRoot) return false;
    std::vector<PyItem*> items;
    folder->CollectItems(items);
    if (!items.empty()) {
        const std::string text = "資料夾「" + folder->name + "」內有 " + std::to_string(items.size()) +
                                 " 個策略，刪除後將一併移除。確定要刪除嗎？";
        if (plat::MessageBox(window, text, ProgramTitleUtf8(), plat::MB_YESNO | plat::MB_ICONWARNING) !=
            plat::IDYES)
            return false;
    }
    return ConfirmLeaveEditor();
}

void MainForm::DeleteFolder() {
    if (strategyTree_ == nullptr || !ConfirmFolderDeletion()) return;
    // The list's rows point at the shown folder's items, which may go with it.
    const PyFolder* folder = CurrentFolder();
    const bool shown = folder != nullptr && shownItems_ == &folder->items;
    const bool deleted = strategyTree_->DeleteCurrentFolder();
    if (deleted && shown) ClearList();
    // No folder is current any more: 新增 has nowhere to add.
    UpdateToolbarButtons();
    if (deleted) StoreTrees();
}

void MainForm::CollapseEditorPane() {
    if (rightSplitter_ == nullptr || codeEditor_ == nullptr || rightSplitter_->secondPane == nullptr) return;
    rightSplitter_->secondPane->collapsed = codeEditor_->IsDetached();
    rightSplitter_->LayoutPanes();
}

// In 最愛 the mark goes; anywhere else a member's strategy leaves the
// member's tree (and so "全部" too). The list is refilled from the folder, so
// rows and items stay in step.
void MainForm::DeleteStrategy() {
    PyFolder* folder = CurrentFolder();
    StrategyItem* item = currentItem.Get();
    if (folder == nullptr || item == nullptr || shownItems_ != &folder->items) return;
    const auto& items = folder->items;
    if (std::none_of(items.begin(), items.end(), [item](const RefHolder<PyItem>& held) { return held.Get() == item; }))
        return;
    if (!ConfirmLeaveEditor()) return;
    // Keeps the item alive until the list and the editor have let go of it.
    RefHolder<StrategyItem> keep(item);
    if (folder->type == FOLDER_FAVORITE) {
        item->favorite = false;
    } else if (PyFolder* owner = FolderHolding(customRoot, item)) {
        customRoot.RemoveItem(item);
        strategyTree_->FolderLabel(*owner);
    }
    SelectItem(nullptr);
    RefreshCommonFolders();
    RefillList();
    StoreTrees();
}

// The tree is written before the new folder's name editor opens: a failed
// write's box runs a loop of its own, and an editor open beneath it went with
// the box taking the keyboard (GTK then used the editor's freed widgets). So
// the editor opens once the box is answered, on the folder it was made for.
void MainForm::AddFolder() {
    if (strategyTree_ == nullptr) return;
    // The tree takes its own reference when it adds the folder.
    auto folder = RefHolder<StrategyFolder>::Adopt(new StrategyFolder(FOLDER_CUSTOM));
    if (!strategyTree_->AddFolder(folder.Get(), false)) return;
    StoreTrees();
    if (strategyTree_ != nullptr && strategyTree_->CurrentFolder() == folder.Get())
        strategyTree_->RenameCurrentFolder();
}

plat::LResult MainForm::OnCommand(int command, plat::WParam wParam, plat::LParam lParam) {
    switch (command) {
        case kCodeChanged: UpdateToolbarButtons(); break;
        case kNewStrategy: NewStrategy(); break;
        case kSave: Save(wParam, lParam); break;
        case kSaveWindowCode:
            return SaveWindowCode(dynamic_cast<PythonForm*>(FromHandle(static_cast<plat::WindowId>(lParam)))) ? 1 : 0;
        case kFavourite: MarkFavourite(); break;
        case kNewFolder: AddFolder(); break;
        case kRenameFolder:
            if (strategyTree_ != nullptr) strategyTree_->RenameCurrentFolder();
            break;
        case kDeleteFolder: DeleteFolder(); break;
        case kEditorDocked: CollapseEditorPane(); break;
        case kEditStrategy: EditStrategy(); break;
        case kDeleteStrategy: DeleteStrategy(); break;
        default: return -1;
    }
    return 1;
}

// ---- Window ----

void MainForm::OnCreate() {
    titleStrip_ = new TitleStrip();
    if (titleStrip_->CreateIn(window)) {
        plat::ShowWindow(titleStrip_->Handle(), plat::SW_SHOWNOACTIVATE);
    } else {
        delete titleStrip_;
        titleStrip_ = nullptr;
    }
    plat::Rect client = plat::GetClientRect(window);
    if (titleStrip_ != nullptr) client.top += plat::GetWindowRect(titleStrip_->Handle()).Height();
    CreateChildren(client);
    CreateStrategyTree(mainSplitter_->firstPane->Handle());
    codeEditor_ = new PythonForm(rightSplitter_->secondPane->Handle());
    codeEditor_->Show(true);
    CreateToolbar();
    CreateStrategyList();
    ApplyListAndToolbarFont();
    OnPaneResized(mainSplitter_->firstPane);
    OnPaneResized(rightSplitter_->firstPane);
}

void MainForm::CreateToolbar() {
    plat::CreateParams params;
    params.kind = plat::NativeKind::Toolbar;
    params.controlId = kToolbarId;
    params.parent = rightSplitter_->firstPane->Handle();
    params.style = plat::WS_CHILD | plat::WS_VISIBLE;
    toolbar_ = plat::CreateWindow(params);
    if (toolbar_ == plat::kNoWindow) return;
    const int size = static_cast<int>(ScaleForDpi(40));
    for (const ToolbarEntry& entry : kToolbarEntries) {
        // No tooltip: the buttons show their texts.
        plat::ToolbarAddButton(toolbar_, plat::ToolbarButton{entry.command, "", IconFile(entry.icon),
                                                             IconFile(entry.disabledIcon), size});
        plat::ToolbarSetButtonText(toolbar_, entry.command, entry.created);
    }
    plat::SetControlColors(toolbar_, kTextColour, kToolbarBackground);
    UpdateToolbarButtons();
}

void MainForm::CreateStrategyList() {
    plat::CreateParams params;
    params.kind = plat::NativeKind::List;
    params.controlId = kStrategyListId;
    params.parent = rightSplitter_->firstPane->Handle();
    params.style = plat::WS_CHILD | plat::WS_VISIBLE | plat::LVS_EDITLABELS;
    strategyList_ = plat::CreateWindow(params);
    if (strategyList_ == plat::kNoWindow) return;
    plat::ListSetImage(strategyList_, IconFile(kStrategyIcon), kStrategyIconSize);
    for (int column = 0; column < 4; ++column)
        plat::ListInsertColumn(strategyList_, column, kColumnTitles[column], kColumnWidth);
    plat::ListSetColors(strategyList_, plat::ListColors{kTextColour, kListBackground, kTextColour, kHeaderBackground,
                                                        kSelectedText, kSelectedRow});
}

// One font for the strategy list and the toolbar.
void MainForm::ApplyListAndToolbarFont() {
    const int height = static_cast<int>(ScaleForDpi(kListFontHeight));
    for (plat::WindowId control : {toolbar_, strategyList_})
        if (control != plat::kNoWindow) plat::SetControlFont(control, kListFace, height);
}

// The toolbar across the top of the upper pane at its own height, the list
// below it.
void MainForm::PlaceListAndToolbar(plat::Rect area) {
    int toolbarHeight = 0;
    if (toolbar_ != plat::kNoWindow) {
        toolbarHeight = std::min(area.Height(), plat::ToolbarIdealSize(toolbar_).y);
        plat::SetWindowPos(toolbar_, 0, 0, area.Width(), toolbarHeight, plat::SWP_NOZORDER);
    }
    if (strategyList_ != plat::kNoWindow) {
        plat::SetWindowPos(strategyList_, 0, toolbarHeight, area.Width(), area.Height() - toolbarHeight,
                           plat::SWP_NOZORDER);
        FitListColumns();
    }
}

void MainForm::CreateChildren(plat::Rect client) {
    pageForm_ = new PageForm(window);
    plat::Point strip;
    pageForm_->GetStripSize(strip, true);
    pageForm_->SetBounds(client.left, client.top, strip.x, client.Height());
    pageForm_->selectionCallback = [this](int index) { return OnPageSelected(index); };
    plat::ShowWindow(pageForm_->Handle(), plat::SW_SHOWNOACTIVATE);
    client.left += strip.x;

    mainSplitter_ = new SplitterWnd(0);
    mainSplitter_->Create(window, client, static_cast<int>(static_cast<float>(client.Width()) * kMainBarShare),
                          kPaneColour, kPaneColour);
    mainSplitter_->firstPane->onResize = &MainForm::OnPaneResized;
    mainSplitter_->secondPane->onResize = &MainForm::OnPaneResized;

    rightSplitter_ = new SplitterWnd(1);
    rightSplitter_->Create(mainSplitter_->secondPane->Handle(), client,
                           static_cast<int>(static_cast<float>(client.Height()) * kRightBarShare), kPaneColour,
                           kPaneColour);
    rightSplitter_->firstPane->onResize = &MainForm::OnPaneResized;
    rightSplitter_->secondPane->onResize = &MainForm::OnPaneResized;
    OnPaneResized(mainSplitter_->secondPane);

    webView_ = new WebViewForm();
    webView_->Create(window, 2);
    webView_->Show(false);
    webView_->SetBounds(client.left, client.top, client.Width(), client.Height());

    gameForm_ = MakeGameForm()(window);
    if (gameForm_ != nullptr) {
        gameForm_->Show(false);
        gameForm_->SetBounds(client.left, client.top, client.Width(), client.Height());
    }
}

void MainForm::OnPaneResized(SplitterChildWnd* pane) {
    MainForm* form = GlobalMainForm;
    if (form == nullptr || pane == nullptr) return;
    const plat::Rect area = plat::GetClientRect(pane->Handle());
    if (form->mainSplitter_ != nullptr && pane == form->mainSplitter_->secondPane) {
        if (form->rightSplitter_ != nullptr) form->rightSplitter_->SetBounds(0, 0, area.Width(), area.Height());
    } else if (form->rightSplitter_ != nullptr && pane == form->rightSplitter_->secondPane) {
        PythonForm* editor = form->codeEditor_;
        if (editor != nullptr && !editor->IsDetached()) editor->SetBounds(0, 0, area.Width(), area.Height());
    } else if (form->rightSplitter_ != nullptr && pane == form->rightSplitter_->firstPane) {
        form->PlaceListAndToolbar(area);
    } else if (form->mainSplitter_ != nullptr && pane == form->mainSplitter_->firstPane) {
        if (form->strategyTree_ != nullptr) form->strategyTree_->SetBounds(0, 0, area.Width(), area.Height());
    }
}

void MainForm::Layout() {
    plat::Rect client = plat::GetClientRect(window);
    if (titleStrip_ != nullptr) {
        const int height = plat::GetWindowRect(titleStrip_->Handle()).Height();
        plat::SetWindowPos(titleStrip_->Handle(), 0, 0, client.Width(), height, plat::SWP_NOZORDER);
        client.top += height;
    }
    if (pageForm_ != nullptr) {
        plat::Point strip;
        pageForm_->GetStripSize(strip, true);
        pageForm_->SetBounds(client.left, client.top, strip.x, client.Height());
        client.left += strip.x;
    }
    for (WinForm* page : {static_cast<WinForm*>(mainSplitter_), static_cast<WinForm*>(webView_),
                          static_cast<WinForm*>(gameForm_)}) {
        if (page != nullptr) page->SetBounds(client.left, client.top, client.Width(), client.Height());
    }
    SetRoundRegion(window, kRoundCorner);
}

bool MainForm::OnPageSelected(int index) {
    if (index == kFeedbackButton) {
        if (FeedbackDialog()) FeedbackDialog()(*this);
        return false;
    }
    if (index != kStrategyPage && index != kBlockPage && index != kWebPage) return false;
    if (mainSplitter_ != nullptr) mainSplitter_->Show(index == kStrategyPage);
    // The docked editor's running dialog goes and comes back with its page.
    if (codeEditor_ != nullptr && !codeEditor_->IsDetached()) codeEditor_->ShowRunningDialog(index == kStrategyPage);
    if (webView_ != nullptr) webView_->Show(index == kWebPage);
    if (gameForm_ != nullptr) gameForm_->Show(index == kBlockPage);
    return true;
}

plat::LResult MainForm::WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    switch (message) {
        case plat::WM_CREATE:
            OnCreate();
            return 0;
        case plat::WM_SIZE:
            // The base hands the new size on to the windows that follow this one.
            Layout();
            break;
        case plat::WM_ACTIVATE: {
            const plat::WParam state = wParam & 0xFFFF;
            const bool active = state == plat::WA_ACTIVE || state == plat::WA_CLICKACTIVE;
            if (active && gameForm_ != nullptr && gameForm_->IsVisible()) plat::SetFocus(gameForm_->Handle());
            return 0;
        }
        case plat::WM_NCHITTEST:
            return FrameHitTest(plat::GetWindowRect(window), LParamPoint(lParam));
        case plat::WM_GETMINMAXINFO:
            reinterpret_cast<plat::MinMaxInfo*>(lParam)->minTrackSize = FrameMinimumSize(dpi);
            return 0;
        case plat::WM_DRAWITEM:
            if (popupMenu.DrawItem(static_cast<int>(wParam), *reinterpret_cast<plat::DrawItem*>(lParam))) return 1;
            break;
        case plat::WM_MEASUREITEM:
            if (popupMenu.MeasureItem(static_cast<int>(wParam), *reinterpret_cast<plat::MeasureItem*>(lParam)))
                return 1;
            break;
        case plat::WM_COMMAND:
            if (const plat::LResult handled = OnCommand(plat::LowWord(wParam), wParam, lParam); handled >= 0)
                return handled;
            break;
        case plat::WM_NOTIFY: {
            auto* header = reinterpret_cast<plat::NotifyHeader*>(lParam);
            if (header != nullptr && header->from == strategyList_ && strategyList_ != plat::kNoWindow)
                return OnListNotify(*reinterpret_cast<plat::ListNotify*>(lParam));
            break;
        }
        case MSG_AUTH_DONE:
            // A failed token reply asks as well: the service client refuses
            // locally while it holds no token.
            if (center_ != nullptr) center_->RequestStrategyTypeList(1, 0, window);
            break;
        case MSG_STRATEGY_TYPES:
            // The block list's reply goes to the building-block screen.
            if (center_ != nullptr)
                center_->RequestBlockList(1, 0, 1, false, gameForm_ != nullptr ? gameForm_->Handle() : plat::kNoWindow);
            break;
        default:
            break;
    }
    return WinForm::WndProc(message, wParam, lParam);
}

// ---- Closing ----

// Each file is written only when what is on disk differs from memory, so a
// close or a dialog that changed nothing writes nothing, and a file deleted
// or replaced behind the program is written again.
std::string MainForm::SaveTrees() {
    std::vector<std::string> failed;
    // A tree file kept unread for the member is not written (it was told at the start).
    if (customTreeWritable_) {
        const std::string path = SaveFile(kCustomFile);
        const std::string text = customRoot.JsonText();
        const bool same = IsStoredFile(path) && LoadEncryptedText(path) == text;
        if (!same && !SaveEncryptedText(path, text)) failed.push_back("自訂策略檔");
    }
    if (!SaveFavourites()) failed.push_back("最愛清單");
    std::string names;
    for (const std::string& name : failed) names += (names.empty() ? "" : "與") + name;
    return names;
}

// Before the block menu was loaded the favourites folder holds none of the
// stored ones: the file stays as it is. A favourites file that is not there
// holds no text, so the first save writes it, empty as it may be.
bool MainForm::SaveFavourites() {
    const PyFolder* favourites = commonRoot.FindChildByType(FOLDER_FAVORITE);
    if (favourites == nullptr || !favouritesLoaded_) return true;
    std::vector<std::string> ids;
    favourites->CollectItemIds(ids);
    StringList list;
    list.separator = ';';
    for (const std::string& id : ids) list.items.push_back(id);
    const std::string text = JoinStrings(list);
    const std::string path = SaveFile(kFavoriteFile);
    std::string stored;
    if (IsStoredFile(path) && LoadTextFile(path, stored) && stored == text) return true;
    // Owner-only, through a temporary file, so a failed write keeps the old favourites.
    return plat::ReplaceFile(path, text.data(), text.size());
}

std::string MainForm::TreeWriteFailedText(const std::string& files) {
    return "無法寫入「" + SaveFolder + "」中的" + files +
           "，剛才的變更只保留在本次執行中，尚未存到磁碟；下次變更或關閉程式時會再寫入。請確認磁碟空間與資料夾權限。";
}

bool MainForm::StoreTrees() {
    for (;;) {
        const std::string failed = SaveTrees();
        if (failed.empty()) return true;
        switch (closeWrite_) {
            case CloseWrite::kTell:
                TellOnce(TreeWriteFailedText(failed));
                return false;
            case CloseWrite::kWithout:
            case CloseWrite::kStay:
                return false;
            case CloseWrite::kAsk:
                break;
        }
        const int answer = plat::MessageBox(window, kCloseWriteQuestion, ProgramTitleUtf8(),
                                            plat::MB_YESNOCANCEL | plat::MB_ICONWARNING);
        if (answer == plat::IDYES) continue;
        closeWrite_ = answer == plat::IDNO ? CloseWrite::kWithout : CloseWrite::kStay;
        return false;
    }
}

namespace {

// Closes a child form and forgets it; forms that stay after their window is
// gone are deleted here, the others delete themselves.
template <typename Form>
void CloseChild(Form*& form) {
    if (form == nullptr) return;
    const bool deletesItself = form->deleteOnClose;
    form->Close();
    if (!deletesItself) delete form;
    form = nullptr;
}

}  // namespace

void MainForm::CloseChildren() {
    // The editor lives in the right splitter, which lives in the main one:
    // each closes before the window that holds it.
    ClearList();
    CloseStrategyTree();
    CloseChild(codeEditor_);
    toolbar_ = plat::kNoWindow;
    strategyList_ = plat::kNoWindow;
    CloseChild(rightSplitter_);
    CloseChild(mainSplitter_);
    CloseChild(webView_);
    CloseChild(pageForm_);
    CloseChild(gameForm_);
    CloseChild(titleStrip_);
}

void MainForm::Close() {
    if (window == plat::kNoWindow) return;
    // Inside a modal loop the handlers below it still run on this window's
    // children: the program's own close (a cancelled login, the window still
    // hidden) waits until the loop has returned. The member's close (✕,
    // Alt+F4) reaches a shown window that takes input only while the dialog
    // open is another window's (the main window's own hold it): kept for
    // later, it would close the program or ask its questions out of nowhere
    // once that dialog is answered. That dialog comes to the front instead,
    // and the close is dropped.
    if (plat::ModalLoopDepth() > 0) {
        if (IsVisible() && plat::IsWindowEnabled(window)) {
            plat::RaiseInnermostModal();
            return;
        }
        closePending_ = true;
        return;
    }
    const bool mayClose = AskAndSaveBeforeClose();
    closePending_ = false;
    if (!mayClose) return;
    currentItem.Reset();
    CloseChildren();
    customRoot.Clear();
    menuRoot.Clear();
    commonRoot.Clear();
    WinForm::Close();
}

// ---- Shell ----

bool RunShellFile(const std::string& path) {
    if (path.empty()) return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return plat::OpenWithShell(path);
}
