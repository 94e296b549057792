#include "mainframe/MainForm.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "asynctask/AsyncTaskScheduler.h"
#include "editor/PythonForm.h"
#include "filesystem/FileSystem.h"
#include "gameform/GameForm.h"
#include "gameform/ViewSurface.h"
#include "render/RenderDevice.h"
#include "globals/ProgramValues.h"
#include "http/HTTPConnectionImp.h"
#include "http/HTTPRequest.h"
#include "login/LoginDialog.h"
#include "mainframe/FrameHitTest.h"
#include "mainframe/MainFormTree.h"
#include "mainframe/PageForm.h"
#include "mainframe/ProgramFolders.h"
#include "mainframe/TitleStrip.h"
#include "plat/folders.h"
#include "plat/process.h"
#include "splitter/SplitterChildWnd.h"
#include "splitter/SplitterWnd.h"
#include "strategytree/StrategyFiles.h"
#include "strategytree/StrategyItem.h"
#include "strings/StringLists.h"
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

std::string SaveFile(const char* name) { return SaveFolder + "/" + name; }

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

MainForm::MainForm() {
    GlobalMainForm = this;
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
}

MainForm::~MainForm() {
    if (center_ != nullptr) RunShellFile(center_->patchFilePath.Get());
    StopServices();
    popupMenu.Clear();
    currentItem.Reset();
    menuDownload_.Reset();
    if (window != plat::kNoWindow) CloseChildren();
    menuRoot.Clear();
    customRoot.Clear();
    commonRoot.Clear();
    if (privateTemp_) RemovePrivateTempFolder(TempFolder);
    if (GlobalMainForm == this) GlobalMainForm = nullptr;
}

void MainForm::PlaceAtWorkArea() {
    const plat::Rect work = plat::GetWorkArea();
    int height = work.Height() * 4 / 5;
    int width = height * 16 / 9;
    SetClientSize(width, height);
    SetPosition(work.left, work.top);
}

void MainForm::PrepareFolders() {
    std::string current;
    if (!plat::GetCurrentFolder(current)) current = ".";
    BaseFolder = current;
    PrepareSaveFolder(BaseFolder, SaveFolder);
    TempFolder = PrepareTempFolder(BaseFolder, privateTemp_);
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
    customRoot.Load(SaveFile(kCustomFile));
    EnsureDefaultFolders(customRoot);
    BuildItems(customRoot);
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

void MainForm::LoadBlockMenu() {
    menuRoot.Load(SaveFile(kMenuFile));
    std::string favourites;
    if (LoadTextFile(SaveFile(kFavoriteFile), favourites)) {
        StringList ids;
        SplitString(ids, favourites, ';');
        for (const std::string& id : ids.items) {
            if (StrategyItem* item = menuRoot.FindItemById(id)) item->favorite = true;
        }
    }
    menuRoot.FilterByLevel(kMenuLevel);
    BuildItems(menuRoot);
}

void MainForm::Update() {
    if (menuDownload_.Get() != nullptr && IsDownloadWritten(*menuDownload_.Get())) {
        LoadBlockMenu();
        menuDownload_.Reset();
        RefreshCommonFolders();
    }
    if (StrategyItem* item = currentItem.Get(); item != nullptr && item->IsDownloaded()) {
        SelectItem(item);
        item->DropDownload();
    }
    if (codeEditor_ != nullptr && codeEditor_->IsVisible()) codeEditor_->PollPythonOutput();
    if (gameForm_ != nullptr && gameForm_->IsVisible()) gameForm_->TickPythonForm();
}

// The toolbar and list come with the strategy page's view.
void MainForm::ShowFolderItems(const std::vector<RefHolder<PyItem>>&) {}
void MainForm::UpdateToolbarButtons() {}
void MainForm::RefreshCommonFolders() {}
void MainForm::SelectItem(StrategyItem*) {}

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
    }
    if (form->mainSplitter_ != nullptr && pane == form->mainSplitter_->firstPane && form->strategyTree_ != nullptr)
        form->strategyTree_->SetBounds(0, 0, area.Width(), area.Height());
    // The upper pane's toolbar and list come with the strategy page's view.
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
            Layout();
            return 0;
        case plat::WM_ACTIVATE: {
            const plat::WParam state = wParam & 0xFFFF;
            const bool active = state == plat::WA_ACTIVE || state == plat::WA_CLICKACTIVE;
            if (active && gameForm_ != nullptr && gameForm_->IsVisible()) plat::SetFocus(gameForm_->Handle());
            return 0;
        }
        case plat::WM_NCHITTEST:
            return FrameHitTest(plat::GetWindowRect(window), LParamPoint(lParam));
        case plat::WM_DRAWITEM:
            if (popupMenu.DrawItem(static_cast<int>(wParam), *reinterpret_cast<plat::DrawItem*>(lParam))) return 1;
            break;
        case plat::WM_MEASUREITEM:
            if (popupMenu.MeasureItem(static_cast<int>(wParam), *reinterpret_cast<plat::MeasureItem*>(lParam)))
                return 1;
            break;
        default:
            break;
    }
    return WinForm::WndProc(message, wParam, lParam);
}

// ---- Closing ----

void MainForm::SaveTrees() {
    customRoot.Save(SaveFile(kCustomFile));
    const PyFolder* favourites = commonRoot.FindChildByType(FOLDER_FAVORITE);
    if (favourites == nullptr) return;
    std::vector<std::string> ids;
    favourites->CollectItemIds(ids);
    StringList list;
    list.separator = ';';
    for (const std::string& id : ids) list.items.push_back(id);
    // Through a temporary file, so a failed write keeps the old favourites.
    ReplaceTextFile(SaveFile(kFavoriteFile), JoinStrings(list), false);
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
    CloseStrategyTree();
    CloseChild(codeEditor_);
    CloseChild(rightSplitter_);
    CloseChild(mainSplitter_);
    CloseChild(webView_);
    CloseChild(pageForm_);
    CloseChild(gameForm_);
    CloseChild(titleStrip_);
}

void MainForm::Close() {
    if (window == plat::kNoWindow) return;
    SaveTrees();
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
