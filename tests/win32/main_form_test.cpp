// The main window on the in-memory backend against the local services: the
// constructor builds the whole program (pool, connection, WickCenter, every
// child window) and runs the real login dialog, which each test plays through
// steps that run while the dialog's modal loop idles.
#include "mainframe/MainForm.h"
#include "mainframe/UpdateOffer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CountingSurface.h"
#include "MainFormFixture.h"
#include "app/WinMain.h"
#include "plat/clock.h"
#include "plat/debug.h"
#include "plat/fake.h"
#include "plat/sysinfo.h"
#include "ModalSteps.h"
#include "mainframe/FrameHitTest.h"
#include "ServiceTestSupport.h"
#include "ViewTestSupport.h"
#include "asynctask/AsyncTaskScheduler.h"
#include "editor/PythonForm.h"
#include "filesystem/FileSystem.h"
#include "gameform/GameForm.h"
#include "mainframe/InterpreterCheck.h"
#include "globals/ProgramValues.h"
#include "globals/Resources.h"
#include "http/HTTPConnectionImp.h"
#include "image/Image.h"
#include "dialogs/StrategyDialogs.h"
#include "login/LoginDialog.h"
#include "mainframe/PageForm.h"
#include "mainframe/ProgramFolders.h"
#include "mainframe/PthFiles.h"
#include "mainframe/EditableFinders.h"
#include "mainframe/TitleStrip.h"
#include "plat/webview.h"
#include "plat/editor.h"
#include "plat/widgets.h"
#include "render/RecordingRenderDevice.h"
#include "splitter/SplitterChildWnd.h"
#include "splitter/SplitterWnd.h"
#include "strategytree/StrategyItem.h"
#include "support/ElfProgram.h"
#include "support/TempFolder.h"
#include "support/ScopedSetting.h"
#include "support/LoadRule.h"
#include "support/ScopedSetting.h"
#include "support/ScopedCurrentFolder.h"
#include "webview/WebViewForm.h"
#include "wickcenter/ServerTable.h"

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MainFormTest : public MainFormFixture {
protected:
    // Twenty passes of the main loop with nothing done: a close or a question kept for after an
    // answer would come here.
    void RunMainLoopIdle() {
        for (int pass = 0; pass < 20; ++pass) {
            plat::PumpMessages();
            form_->Update();
        }
    }
};

TEST_F(MainFormTest, CancelledLoginEndsTheProgramAndShutsEverythingDown) {
    Start({Cancel()});
    EXPECT_FALSE(form_->IsLoggedIn());
    EXPECT_EQ(form_->Handle(), plat::kNoWindow);
    EXPECT_TRUE(plat::PumpMessages()) << "WM_QUIT waits for the main loop";
    // The pool was started before the login and is stopped by the shut-down.
    ASSERT_NE(GlobalScheduler, nullptr);
    EXPECT_TRUE(GlobalScheduler->IsStarted());
    form_.reset();
    EXPECT_EQ(GlobalScheduler, nullptr);
    EXPECT_EQ(GlobalHttpConnection, nullptr);
    EXPECT_EQ(GlobalMainForm, nullptr);
    // Closing saved the member's tree with its default folders.
    StrategyFolder saved(FOLDER_CUSTOM);
    ASSERT_TRUE(saved.Load(Saved(MainForm::kCustomFile)));
    ASSERT_EQ(saved.folders.size(), 3u);
    EXPECT_EQ(saved.folders[0]->name, "自訂1");
}

// The service's page loads behind the login: its downloads are asked about
// only once a member has logged in.
TEST_F(MainFormTest, TheServicePageOffersDownloadsOnlyAfterLogin) {
    bool allowedDuringLogin = true;
    Start({[&] {
               if (!plat::IsWindowVisible(Login())) return false;
               allowedDuringLogin = plat::WebViewDownloadsAllowed(GlobalMainForm->GetWebView()->Handle());
               return true;
           },
           LogIn()});
    ASSERT_TRUE(form_->IsLoggedIn());
    EXPECT_FALSE(allowedDuringLogin);
    EXPECT_TRUE(plat::WebViewDownloadsAllowed(form_->GetWebView()->Handle()));
}

TEST_F(MainFormTest, LoginShowsTheFrameWithTitleFoldersAndStrips) {
    StartLoggedIn();
    const plat::WindowId main = form_->Handle();
    EXPECT_TRUE(plat::IsWindowVisible(main));
    EXPECT_EQ(plat::GetClassName(main), "MainForm");
    EXPECT_EQ(plat::GetWindowText(main), "霽嵐策略 v1.0.0");
    EXPECT_EQ(plat::GetWindowText(GetDlgItem(form_->GetTitleStrip()->Handle(), TitleStrip::kCaption)),
              "霽嵐策略 v1.0.0");
    EXPECT_EQ(BaseFolder, fs::current_path().string());
    EXPECT_EQ(SaveFolder, BaseFolder + "/save");
    EXPECT_EQ(TempFolder, BaseFolder + "/temp");
    EXPECT_TRUE(fs::is_regular_file(TempFolder + "/" + kTempFolderMarker));
    // Client 16:9 at 4/5 of the work area's height, at its top-left corner.
    const plat::Rect work = plat::GetWorkArea();
    const plat::Rect client = plat::GetClientRect(main);
    EXPECT_EQ(client.Height(), work.Height() * 4 / 5);
    EXPECT_EQ(client.Width(), client.Height() * 16 / 9);
    EXPECT_EQ(plat::GetWindowRect(main).left, work.left);
    EXPECT_EQ(plat::GetWindowRect(main).top, work.top);
    // Page 0 shows; the other pages wait hidden.
    EXPECT_TRUE(form_->GetMainSplitter()->IsVisible());
    EXPECT_TRUE(form_->GetCodeEditor()->IsVisible());
    EXPECT_FALSE(form_->GetWebView()->IsVisible());
    EXPECT_FALSE(form_->GetGameForm()->IsVisible());
    EXPECT_FALSE(form_->menuRoot.showCount);
    EXPECT_FALSE(form_->commonRoot.showCount);
    EXPECT_NE(form_->MenuDownload(), nullptr);
}

// Visible children of `window`, at every depth, that lie over a sibling: "A over B" each.
void CollectOverlaps(plat::WindowId window, std::vector<std::string>& overlaps) {
    std::vector<plat::WindowId> shown;
    for (int i = 0; i < plat::GetChildCount(window); ++i)
        if (const plat::WindowId child = plat::GetChild(window, i); plat::IsWindowVisible(child)) shown.push_back(child);
    for (std::size_t a = 0; a < shown.size(); ++a) {
        const plat::Rect ra = plat::GetWindowRect(shown[a]);
        for (std::size_t b = a + 1; b < shown.size(); ++b) {
            const plat::Rect rb = plat::GetWindowRect(shown[b]);
            if (ra.left < rb.right && rb.left < ra.right && ra.top < rb.bottom && rb.top < ra.bottom)
                overlaps.push_back(plat::GetClassName(shown[a]) + " over " + plat::GetClassName(shown[b]));
        }
        CollectOverlaps(shown[a], overlaps);
    }
}

// On a small screen the window opens at its least size where the work area holds it (a 1000 by
// 650 screen gave four fifths of its height, below the least size the pages are laid out for),
// and within the work area where it does not; the login dialog and every page's controls lie
// side by side there.
TEST_F(MainFormTest, OnASmallScreenTheWindowOpensAtItsLeastSizeWithNoControlOverAnother) {
    const plat::Rect work{0, 0, 1000, 650};
    plat::fake::SetWorkArea(work);
    const plat::Point least = FrameMinimumSize(96);
    plat::Rect login;
    Start({[&] {
               if (plat::IsWindowVisible(Login())) login = plat::GetWindowRect(Login());
               return login.Width() > 0;
           },
           LogIn()});
    ASSERT_TRUE(form_->IsLoggedIn());
    EXPECT_TRUE(login.left >= work.left && login.top >= work.top && login.right <= work.right &&
                login.bottom <= work.bottom)
        << "the login dialog lies at " << login.left << "," << login.top << " to " << login.right << ","
        << login.bottom;
    const plat::Rect main = plat::GetWindowRect(form_->Handle());
    EXPECT_EQ(main, (plat::Rect{work.left, work.top, work.left + least.x, work.top + least.y}));
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        form_->OnPageSelected(page);
        std::vector<std::string> overlaps;
        CollectOverlaps(form_->Handle(), overlaps);
        EXPECT_TRUE(overlaps.empty()) << overlaps.front();
    }
    plat::fake::SetWorkArea({0, 0, 1920, 1040});
}

// Every picture file the window's toolbars, trees and lists name, from the
// main window down.
void CollectNamedPictures(plat::WindowId window, std::set<std::string>& pictures) {
    switch (plat::GetNativeKind(window)) {
    case plat::NativeKind::Toolbar:
        for (const auto& button : plat::fake::ControlOf(window)->buttons) {
            pictures.insert(button.button.image);
            pictures.insert(button.button.disabledImage);
        }
        break;
    case plat::NativeKind::Tree:
        for (const std::string& picture : plat::TreeGetImages(window)) pictures.insert(picture);
        break;
    case plat::NativeKind::List:
        if (!plat::ListGetImage(window).empty()) pictures.insert(plat::ListGetImage(window));
        break;
    default:
        break;
    }
    for (int i = 0; i < plat::GetChildCount(window); ++i) CollectNamedPictures(plat::GetChild(window, i), pictures);
}

TEST_F(MainFormTest, EveryIconTheWindowNamesIsAPictureThatDecodes) {
    StartLoggedIn();
    std::set<std::string> pictures;
    CollectNamedPictures(form_->Handle(), pictures);
    // The strategy page's toolbar (new, save, favourite; normal and disabled)
    // and the strategy rows' icon are among them.
    for (int icon : {121, 122, 131, 132, 133, 134, 112})
        EXPECT_TRUE(pictures.count(IconFile(icon))) << "not named: " << IconFile(icon);
    EXPECT_EQ(plat::ListGetImage(form_->GetStrategyList()), IconFile(112));

    RecordingRenderDevice device;
    RenderDevice::SetCurrent(&device);
    for (const std::string& picture : pictures) {
        Image image;
        EXPECT_TRUE(image.Load(picture, ImageFormatPng, TextureAndPixels)) << "no picture: " << picture;
        EXPECT_GT(image.GetWidth(), 0) << picture;
    }
    RenderDevice::SetCurrent(nullptr);
}

TEST_F(MainFormTest, ResizeKeepsTheStripsAndGivesTheRestToThePages) {
    StartLoggedIn();
    plat::Point strip;
    form_->GetPageForm()->GetStripSize(strip, true);
    const int titleHeight = plat::GetWindowRect(form_->GetTitleStrip()->Handle()).Height();
    ASSERT_GT(titleHeight, 0);
    // The bars start at 20 % of the width beside the page strip and 40 % of
    // the right pane's height.
    {
        const plat::Rect client = plat::GetClientRect(form_->Handle());
        const int restWidth = client.Width() - strip.x;
        EXPECT_EQ(form_->GetMainSplitter()->barPosition, static_cast<int>(static_cast<float>(restWidth) * 0.2f));
        const int paneHeight = plat::GetClientRect(form_->GetMainSplitter()->secondPane->Handle()).Height();
        EXPECT_NEAR(form_->GetRightSplitter()->barPosition, paneHeight * 0.4, 1.0);
    }
    for (const auto& [width, height] : {std::pair{900, 500}, std::pair{640, 300}, std::pair{1400, 900}}) {
        SCOPED_TRACE(width);
        int w = width, h = height;
        form_->SetClientSize(w, h);
        const plat::Rect client = plat::GetClientRect(form_->Handle());
        EXPECT_EQ(Bounds(form_->GetTitleStrip()), (plat::Rect{0, 0, client.Width(), titleHeight}));
        EXPECT_EQ(Bounds(form_->GetPageForm()), (plat::Rect{0, titleHeight, strip.x, client.Height()}));
        const plat::Rect rest{strip.x, titleHeight, client.Width(), client.Height()};
        EXPECT_EQ(Bounds(form_->GetMainSplitter()), rest);
        EXPECT_EQ(Bounds(form_->GetWebView()), rest);
        EXPECT_EQ(Bounds(form_->GetGameForm()), rest);
        // The docked editor fills the lower pane.
        const plat::Rect lower = plat::GetClientRect(form_->GetRightSplitter()->secondPane->Handle());
        EXPECT_EQ(Bounds(form_->GetCodeEditor()), (plat::Rect{0, 0, lower.Width(), lower.Height()}));
    }
}

TEST_F(MainFormTest, PagesSwitchAndTheFeedbackButtonLeavesThePage) {
    StartLoggedIn();
    int feedbackRuns = 0;
    MainForm::FeedbackDialog() = [&](MainForm&) { ++feedbackRuns; };
    PageForm* strip = form_->GetPageForm();
    struct Case {
        int index;
        bool changes;
        bool splitter, game, web;
    };
    const Case cases[] = {
        {MainForm::kBlockPage, true, false, true, false},       {MainForm::kFeedbackButton, false, false, true, false},
        {3, false, false, true, false},                         {MainForm::kWebPage, true, false, false, true},
        {MainForm::kStrategyPage, true, true, false, false},
    };
    int marked = strip->SelectedPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(strip->SelectPage(c.index), c.changes);
        if (c.changes) marked = c.index;
        EXPECT_EQ(strip->SelectedPage(), marked);
        EXPECT_EQ(form_->GetMainSplitter()->IsVisible(), c.splitter);
        EXPECT_EQ(form_->GetGameForm()->IsVisible(), c.game);
        EXPECT_EQ(form_->GetWebView()->IsVisible(), c.web);
    }
    EXPECT_EQ(feedbackRuns, 1);
}

TEST_F(MainFormTest, ActivationFocusesTheVisibleOpenGlViewAndEdgesAnswerTheHitTest) {
    StartLoggedIn();
    const plat::WindowId main = form_->Handle();
    ASSERT_TRUE(form_->OnPageSelected(MainForm::kBlockPage));
    plat::SetFocus(main);
    plat::SendMessage(main, plat::WM_ACTIVATE, plat::WA_INACTIVE, 0);
    EXPECT_EQ(plat::GetFocus(), main);
    plat::SendMessage(main, plat::WM_ACTIVATE, plat::WA_CLICKACTIVE, 0);
    EXPECT_EQ(plat::GetFocus(), form_->GetGameForm()->Handle());
    // On the strategy page activation leaves the focus alone.
    ASSERT_TRUE(form_->OnPageSelected(MainForm::kStrategyPage));
    plat::SetFocus(main);
    plat::SendMessage(main, plat::WM_ACTIVATE, plat::WA_ACTIVE, 0);
    EXPECT_EQ(plat::GetFocus(), main);

    const plat::Rect r = plat::GetWindowRect(main);
    const auto at = [](int x, int y) {
        return static_cast<plat::LParam>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                         static_cast<std::uint32_t>(x & 0xFFFF));
    };
    EXPECT_EQ(plat::SendMessage(main, plat::WM_NCHITTEST, 0, at(r.left, r.bottom - 1)), plat::HTBOTTOMLEFT);
    EXPECT_EQ(plat::SendMessage(main, plat::WM_NCHITTEST, 0, at(r.right - 1, r.top)), plat::HTTOPRIGHT);
    EXPECT_EQ(plat::SendMessage(main, plat::WM_NCHITTEST, 0, at(r.left + 1, r.top + 50)), plat::HTLEFT);
    EXPECT_EQ(plat::SendMessage(main, plat::WM_NCHITTEST, 0, at(r.left + 50, r.top + 50)), plat::HTCAPTION);
}

TEST_F(MainFormTest, TheFirstMenuDownloadIsLoadedWithFavouritesAndTheLevelFilter) {
    fs::create_directories("save");
    // M1002 is of level A+, M2001 is not (filtered out), X9 is no item.
    std::ofstream("save/ST_Favorite.txt") << "M1002;M2001;X9";
    StartLoggedIn();
    ASSERT_TRUE(RunUntil([&] { return form_->MenuDownload() == nullptr; }));
    std::vector<PyItem*> items;
    form_->menuRoot.CollectItems(items);
    std::vector<std::string> kept;
    for (PyItem* item : items) {
        auto* strategy = static_cast<StrategyItem*>(item);
        kept.push_back(strategy->id + (strategy->favorite ? "*" : ""));
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"M1001", "M1002*", "M3001"}));
    // Further passes do not load it again.
    form_->menuRoot.Clear();
    form_->Update();
    EXPECT_TRUE(form_->menuRoot.folders.empty() && form_->menuRoot.items.empty());
}

TEST_F(MainFormTest, ClosingSavesTheTreeAndTheFavouritesBeforeTearingDown) {
    StartLoggedIn();
    // The favourites are written back only once the block menu has brought them.
    ASSERT_TRUE(RunUntil([&] { return form_->MenuDownload() == nullptr; }));
    form_->customRoot.folders.front()->name = "我的策略";
    PyFolder* favourites = form_->commonRoot.FindChildByType(FOLDER_FAVORITE);
    ASSERT_NE(favourites, nullptr);
    for (const char* id : {"M1001", "M3001"}) {
        auto* item = new StrategyItem();
        item->id = id;
        favourites->items.emplace_back(item);
        item->Release();
    }
    const plat::WindowId main = form_->Handle();
    // The title strip's close button.
    plat::SendMessage(form_->GetTitleStrip()->Handle(), plat::WM_COMMAND, TitleStrip::kClose, 0);
    EXPECT_FALSE(plat::IsWindow(main));
    EXPECT_EQ(ReadWhole(Saved(MainForm::kFavoriteFile)), "M1001;M3001");
    StrategyFolder saved(FOLDER_CUSTOM);
    ASSERT_TRUE(saved.Load(Saved(MainForm::kCustomFile)));
    EXPECT_EQ(saved.folders.front()->name, "我的策略");
    // No temporary file of the replace is left beside them.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(SaveFolder)) {
        // The block menu may or may not have arrived by now.
        if (entry.path().filename() != MainForm::kMenuFile) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{MainForm::kCustomFile, MainForm::kFavoriteFile, "tarnwick.xml"}));
    // Every file of the save folder is the member's alone.
    for (const auto& entry : fs::directory_iterator(SaveFolder)) {
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(entry.status().permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }
    EXPECT_TRUE(plat::PumpMessages());
}

TEST_F(MainFormTest, FavouritesStayWhenTheMenuNeverLoaded) {
    // A cancelled login, and a close while the menu is still on its way (the
    // menu server is down), both leave the stored favourites alone.
    for (const bool logIn : {false, true}) {
        SCOPED_TRACE(logIn ? "closed before the menu arrived" : "login cancelled");
        fs::create_directories(base_.Path("save"));
        base_.Write("save/" + std::string(MainForm::kFavoriteFile), "111;222");
        if (logIn) {
            ServerTable offline = ActiveServerTable();
            offline.entries[SERVER_MENU_URL] = "https://127.0.0.1:1/ST_Menu.json";
            SetActiveServerTable(offline);
            StartLoggedIn();
            ASSERT_NE(form_->MenuDownload(), nullptr);
            form_->Close();
        } else {
            Start({Cancel()});
        }
        EXPECT_EQ(form_->Handle(), plat::kNoWindow);
        EXPECT_EQ(ReadWhole(Saved(MainForm::kFavoriteFile)), "111;222");
        form_.reset();
        plat::PumpMessages();
    }
}

TEST_F(MainFormTest, WithoutABlockMenuTheMemberIsToldAndTheCommonFoldersShowTheirOwn) {
    constexpr const char* kMenuPath = "/upload/Tarnwick/StrategyMenu/ST_Menu.json";
    constexpr const char* kNotice = "無法載入機器人策略選單，本次只顯示您的自訂策略。";
    struct Case {
        const char* what;
        const char* scenario;
    };
    for (const Case c : {Case{"unreachable", "status=500"}, Case{"unreadable", "body=not%20a%20menu"}}) {
        SCOPED_TRACE(c.what);
        services_->Reset();
        Control("/_sim/management", "currentVersion=1.0.0&updateVersion=1.0.0");
        ASSERT_TRUE(Control("/_sim/scenario", std::string("prefix=") + kMenuPath + "&" + c.scenario));
        fs::create_directories(base_.Path("save"));
        fs::remove(base_.Path("save/" + std::string(MainForm::kCustomFile)));
        base_.Write("save/" + std::string(MainForm::kFavoriteFile), "111;222");
        plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDOK; });
        StartLoggedIn();
        auto item = RefHolder<PyItem>::Adopt(new StrategyItem());
        item->name = "mine";
        form_->customRoot.folders.front()->items.push_back(item);
        const std::size_t boxes = plat::fake::MessageBoxes().size();
        ASSERT_TRUE(RunUntil([&] { return form_->MenuDownload() == nullptr; }));
        form_->Update();
        plat::fake::SetMessageBoxResponder(nullptr);
        ASSERT_EQ(plat::fake::MessageBoxes().size(), boxes + 1);
        EXPECT_EQ(plat::fake::MessageBoxes().back().text, kNotice);
        EXPECT_NE(form_->commonRoot.treeItem, 0u) << "常用 is shown";
        const PyFolder* all = form_->commonRoot.FindChildByType(FOLDER_ALL);
        ASSERT_EQ(all->items.size(), 1u);
        EXPECT_EQ(all->items[0].Get(), item.Get());
        form_->Close();
        EXPECT_EQ(ReadWhole(Saved(MainForm::kFavoriteFile)), "111;222") << "the menu's favourites are kept";
        form_.reset();
        plat::PumpMessages();
    }
}

TEST_F(MainFormTest, AnUnreadableTreeFileThatCannotBeSetAsideIsNeverWritten) {
    fs::create_directories(base_.Path("save"));
    base_.Write("save/" + std::string(MainForm::kCustomFile), "not a strategy tree");
    const MainForm::SetAsideHook saved = MainForm::SetAsideTreeFile();
    MainForm::SetAsideTreeFile() = [](const std::string&) { return std::string(); };
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDOK; });
    StartLoggedIn();
    MainForm::SetAsideTreeFile() = saved;
    ASSERT_NE(plat::fake::MessageBoxes().back().text.find("本次不會覆寫它"), std::string::npos);
    // The save dialog's folder chooser, then the close.
    const auto dialogSteps = std::vector<Step>{[] {
        const plat::WindowId dialog = plat::FindWindow("RoundedDialog", "");
        return plat::IsWindowVisible(dialog) && plat::fake::UserClicks(GetDlgItem(dialog, plat::IDCANCEL));
    }};
    RunModalSteps(dialogSteps, [&] { return form_->SaveEditorCode(true); });
    form_->Close();
    plat::fake::SetMessageBoxResponder(nullptr);
    EXPECT_EQ(ReadWhole(Saved(MainForm::kCustomFile)), "not a strategy tree");
}

TEST_F(MainFormTest, AnUnreadableTreeFileIsSetAsideAndTheMemberToldOnce) {
    fs::create_directories(base_.Path("save"));
    base_.Write("save/" + std::string(MainForm::kCustomFile), "not a strategy tree");
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDOK; });
    StartLoggedIn();
    plat::fake::SetMessageBoxResponder(nullptr);
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(SaveFolder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(std::string(MainForm::kCustomFile) + ".unreadable-", 0) == 0) aside.push_back(name);
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadWhole(SaveFolder + "/" + aside[0]), "not a strategy tree");
    int notices = 0;
    for (const auto& box : plat::fake::MessageBoxes()) notices += box.text.find(aside[0]) != std::string::npos;
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(form_->customRoot.folders.size(), 3u) << "the run starts from the default folders";
    form_->Close();
    EXPECT_EQ(ReadWhole(SaveFolder + "/" + aside[0]), "not a strategy tree");
    StrategyFolder saved(FOLDER_CUSTOM);
    EXPECT_TRUE(saved.Load(Saved(MainForm::kCustomFile)));
}

TEST_F(MainFormTest, ClosingWithUnsavedCodeAsksAndCancelKeepsTheProgramOpen) {
    StartLoggedIn();
    auto item = RefHolder<PyItem>::Adopt(new StrategyItem());
    auto* strategy = static_cast<StrategyItem*>(item.Get());
    strategy->name = "mine";
    strategy->data = "old";
    PyFolder& folder = *form_->customRoot.folders.front().Get();
    folder.items.push_back(item);
    form_->SelectItem(strategy);
    PythonForm* editor = form_->GetCodeEditor();
    const auto edit = [&] {
        editor->SetCode("user edits");
        editor->SetDirty(true);
    };
    const auto closeAnswering = [&](int answer) {
        plat::fake::SetMessageBoxResponder([answer](const plat::fake::MessageBoxCall&) { return answer; });
        // The title strip's close button, then the system's close (Alt+F4).
        plat::SendMessage(form_->GetTitleStrip()->Handle(), plat::WM_COMMAND, TitleStrip::kClose, 0);
        if (plat::IsWindow(form_->Handle())) plat::SendMessage(form_->Handle(), plat::WM_CLOSE, 0, 0);
        plat::fake::SetMessageBoxResponder(nullptr);
    };
    edit();
    const std::size_t before = plat::fake::MessageBoxes().size();
    closeAnswering(plat::IDCANCEL);
    EXPECT_TRUE(plat::IsWindow(form_->Handle()));
    EXPECT_EQ(plat::fake::MessageBoxes().size(), before + 2) << "each close asks";
    EXPECT_TRUE(editor->IsDirty());
    EXPECT_EQ(strategy->data, "old");

    closeAnswering(plat::IDYES);
    EXPECT_FALSE(plat::IsWindow(form_->Handle()));
    EXPECT_EQ(strategy->data, "user edits");
    StrategyFolder saved(FOLDER_CUSTOM);
    ASSERT_TRUE(saved.Load(Saved(MainForm::kCustomFile)));
    ASSERT_EQ(saved.folders.front()->items.size(), 1u);
    EXPECT_EQ(static_cast<StrategyItem*>(saved.folders.front()->items[0].Get())->data, "user edits");
}

// A close whose write of the member's tree fails (a folder stands in the
// file's place, which stops root too) asks: 是 tries again, 否 closes without
// it, 取消 keeps the program open with the save kept in memory (the strategy
// holds the code, the editor shows it saved), as a failed write outside a
// close does; the next close writes it without asking about the code again.
// Every order of answers. A close that changed nothing writes nothing and
// asks nothing, unless the file on disk is no longer what memory holds (a
// folder put in its place).
TEST_F(MainFormTest, AFailedWriteAtTheCloseAsksAndEachAnswerKeepsItsWord) {
    constexpr int Y = plat::IDYES, N = plat::IDNO, C = plat::IDCANCEL;
    struct Case {
        const char* name;
        bool edited;               // unsaved code in the editor, 是 to save it
        std::vector<int> answers;  // to the write question, in turn
        bool mendedAtFirstRetry;   // the folder goes before the first 是 is answered
        bool closed;
        bool blocked = true;       // a folder stands in the file's place
    };
    const Case cases[] = {
        {"try again, then written", true, {Y}, true, true},
        {"try again, fails, close anyway", true, {Y, N}, false, true},
        {"close anyway", true, {N}, false, true},
        {"cancel", true, {C}, false, false},
        {"try again, fails, cancel", true, {Y, C}, false, false},
        {"nothing changed", false, {}, false, true, false},
        {"nothing changed, the file replaced behind the program", false, {Y}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (form_ != nullptr) {
            form_.reset();
            plat::PumpMessages();  // the closed program's quit message
        }
        fs::remove_all(Saved(MainForm::kCustomFile));
        StartLoggedIn();
        auto item = RefHolder<PyItem>::Adopt(new StrategyItem());
        auto* strategy = static_cast<StrategyItem*>(item.Get());
        strategy->name = "mine";
        strategy->data = "old";
        form_->customRoot.folders.front()->items.push_back(item);
        ASSERT_TRUE(form_->StoreTrees());
        form_->SelectItem(strategy);
        ASSERT_TRUE(form_->StoreTrees());  // its opening time
        PythonForm* editor = form_->GetCodeEditor();
        if (c.edited) {
            editor->SetCode("user edits");
            editor->SetDirty(true);
        }
        struct stat before {};
        ASSERT_EQ(::stat(Saved(MainForm::kCustomFile).c_str(), &before), 0);
        if (c.blocked) {
            fs::remove(Saved(MainForm::kCustomFile));
            fs::create_directory(Saved(MainForm::kCustomFile));
        }

        std::size_t asked = 0;
        plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
            if (box.text != MainForm::kCloseWriteQuestion) return plat::IDYES;  // 是: save the code
            const int answer = asked < c.answers.size() ? c.answers[asked] : C;
            if (asked++ == 0 && c.mendedAtFirstRetry) fs::remove(Saved(MainForm::kCustomFile));
            return answer;
        });
        const plat::WindowId main = form_->Handle();
        plat::SendMessage(form_->GetTitleStrip()->Handle(), plat::WM_COMMAND, TitleStrip::kClose, 0);
        plat::fake::SetMessageBoxResponder(nullptr);

        EXPECT_EQ(asked, c.answers.size());
        EXPECT_EQ(plat::IsWindow(main), !c.closed);
        const bool written = c.mendedAtFirstRetry;
        EXPECT_EQ(fs::is_directory(Saved(MainForm::kCustomFile)), c.blocked && !written);
        if (written) {
            StrategyFolder saved(FOLDER_CUSTOM);
            ASSERT_TRUE(saved.Load(Saved(MainForm::kCustomFile)));
            EXPECT_EQ(static_cast<StrategyItem*>(saved.folders.front()->items.at(0).Get())->data,
                      c.edited ? "user edits" : "old");
        }
        if (!c.blocked) {
            struct stat after {};
            ASSERT_EQ(::stat(Saved(MainForm::kCustomFile).c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "written again";
        }
        if (c.closed) continue;
        // The save is made in memory, its write still to come.
        EXPECT_FALSE(editor->IsDirty());
        EXPECT_EQ(strategy->data, "user edits");
        std::string code;
        editor->GetCode(code);
        EXPECT_EQ(code, "user edits");
        // Mended, the next close writes it and asks nothing.
        fs::remove(Saved(MainForm::kCustomFile));
        const std::size_t boxes = plat::fake::MessageBoxes().size();
        plat::SendMessage(form_->GetTitleStrip()->Handle(), plat::WM_COMMAND, TitleStrip::kClose, 0);
        EXPECT_FALSE(plat::IsWindow(main));
        EXPECT_EQ(plat::fake::MessageBoxes().size(), boxes);
        StrategyFolder saved(FOLDER_CUSTOM);
        ASSERT_TRUE(saved.Load(Saved(MainForm::kCustomFile)));
        EXPECT_EQ(static_cast<StrategyItem*>(saved.folders.front()->items.at(0).Get())->data, "user edits");
    }
    fs::remove_all(Saved(MainForm::kCustomFile));
}

// A change of the tree that no save made (a strategy opened, with its time)
// is written at the close too, and its failed write asks the same question.
TEST_F(MainFormTest, AChangeWithoutASaveIsWrittenAtTheCloseAndItsFailureAsks) {
    StartLoggedIn();
    ASSERT_TRUE(form_->StoreTrees());
    form_->customRoot.folders.front()->name = "renamed in memory";
    fs::remove(Saved(MainForm::kCustomFile));
    fs::create_directory(Saved(MainForm::kCustomFile));
    std::vector<std::string> asked;
    plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
        asked.push_back(box.text);
        return plat::IDCANCEL;
    });
    plat::SendMessage(form_->GetTitleStrip()->Handle(), plat::WM_COMMAND, TitleStrip::kClose, 0);
    plat::fake::SetMessageBoxResponder(nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{MainForm::kCloseWriteQuestion});
    ASSERT_TRUE(plat::IsWindow(form_->Handle()));
    fs::remove(Saved(MainForm::kCustomFile));
    plat::SendMessage(form_->GetTitleStrip()->Handle(), plat::WM_COMMAND, TitleStrip::kClose, 0);
    EXPECT_FALSE(plat::IsWindow(form_->Handle()));
    StrategyFolder saved(FOLDER_CUSTOM);
    ASSERT_TRUE(saved.Load(Saved(MainForm::kCustomFile)));
    EXPECT_EQ(saved.folders.front()->name, "renamed in memory");
}

TEST_F(MainFormTest, ACloseDuringAModalDialogWaitsUntilItHasReturned) {
    StartLoggedIn();
    const plat::WindowId main = form_->Handle();
    bool disabledDuring = true;
    bool clickTaken = true;
    bool openDuring = false;
    // A box owned by a child deep in the window (as the OpenGL view owns its
    // name dialog): the whole window is disabled while it is open, and a
    // close that arrives meanwhile waits.
    plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall&) {
        disabledDuring = !plat::IsWindowEnabled(main);
        const plat::WindowId closeButton = form_->GetTitleStrip()->Toolbar();
        clickTaken = plat::fake::UserClicksToolbar(closeButton, TitleStrip::kClose);
        plat::SendMessage(main, plat::WM_CLOSE, 0, 0);
        openDuring = plat::IsWindow(main) && form_->GetGameForm() != nullptr;
        return plat::IDOK;
    });
    plat::MessageBox(form_->GetGameForm()->Handle(), "busy", "t", plat::MB_OK);
    plat::fake::SetMessageBoxResponder(nullptr);
    EXPECT_TRUE(disabledDuring);
    EXPECT_FALSE(clickTaken) << "the close button takes no click while the box is open";
    EXPECT_TRUE(openDuring) << "the close waited";
    EXPECT_TRUE(plat::IsWindowEnabled(main));
    ASSERT_TRUE(plat::IsWindow(main));
    EXPECT_TRUE(RunUntil([&] { return !plat::IsWindow(main); })) << "the waiting close happens after the loop";
}

// The desktop's close request (the window's close button, Alt+F4) while a
// dialog runs: the main window is disabled and takes no close. The dialog is
// brought to the front and the request is dropped, so nothing happens after
// the dialog either.
TEST_F(MainFormTest, AUserCloseDuringADialogRaisesTheDialogAndIsDropped) {
    StartLoggedIn();
    const plat::WindowId main = form_->Handle();
    std::string name = "n", description;
    plat::WindowId dialog = plat::kNoWindow;
    int raised = 0;
    const bool named = RunModalSteps(
        {[&] {
             dialog = plat::FindWindow("RoundedDialog", "");
             return plat::IsWindowVisible(dialog);
         },
         [&] {
             plat::fake::ClearCalls();
             plat::fake::UserClosesWindow(main);
             raised = plat::fake::CountCalls("raise", dialog);
             return true;
         },
         [&] { return plat::fake::UserClicks(GetDlgItem(dialog, plat::IDCANCEL)); }},
        [&] { return AskStrategyName(*form_->GetGameForm(), name, description); });
    EXPECT_FALSE(named);
    EXPECT_EQ(raised, 1) << "the dialog came to the front";
    EXPECT_EQ(plat::fake::Native(dialog) != nullptr ? plat::fake::Native(dialog)->owner : plat::kNoWindow, main);
    const std::size_t boxes = plat::fake::MessageBoxes().size();
    RunMainLoopIdle();
    EXPECT_TRUE(plat::IsWindow(main)) << "no close fired after the dialog";
    EXPECT_EQ(plat::fake::MessageBoxes().size(), boxes) << "and nothing was asked";
}

// A question of another window (Python回測's, a message box of a top-level window of its own)
// leaves the main window usable. A close of it meanwhile, by its ✕ or the desktop's close
// (Alt+F4), brings that question to the front and is dropped. Before, the close waited for the
// question's loop and then closed the program out of nowhere after the answer.
TEST_F(MainFormTest, AMemberCloseUnderAnotherWindowsQuestionRaisesItAndIsDropped) {
    StartLoggedIn();
    const plat::WindowId main = form_->Handle();
    WinForm other;
    other.deleteOnClose = other.quitWhenLast = false;
    ASSERT_TRUE(other.Create(plat::kNoWindow, 0));
    other.Show(true);
    // The other window's question, and a box of no window (the update offer, a start-up error).
    for (const plat::WindowId owner : {other.Handle(), plat::kNoWindow}) {
        SCOPED_TRACE(owner == plat::kNoWindow ? "a box without an owner" : "the other window's question");
        bool enabledDuring = false;
        bool openDuring = false;
        int raisedByStrip = 0;
        int raisedByDesktop = 0;
        plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& call) {
            if (call.owner != owner) return plat::IDCANCEL;  // one the main window asked
            enabledDuring = plat::IsWindowEnabled(main);
            plat::fake::ClearCalls();
            EXPECT_TRUE(plat::fake::UserClicksToolbar(form_->GetTitleStrip()->Toolbar(), TitleStrip::kClose));
            raisedByStrip = plat::fake::CountCalls("raise.box", owner);
            plat::fake::ClearCalls();
            plat::fake::UserClosesWindow(main);
            raisedByDesktop = plat::fake::CountCalls("raise.box", owner);
            openDuring = plat::IsWindow(main);
            return plat::IDOK;
        });
        EXPECT_EQ(plat::MessageBox(owner, "question", "t", plat::MB_OK), plat::IDOK);
        plat::fake::SetMessageBoxResponder(nullptr);
        EXPECT_TRUE(enabledDuring) << "the box held the main window";
        EXPECT_TRUE(openDuring);
        EXPECT_GE(raisedByStrip, 1) << "the ✕ did not bring the box to the front";
        EXPECT_GE(raisedByDesktop, 1) << "the desktop's close did not bring the box to the front";
        const std::size_t boxes = plat::fake::MessageBoxes().size();
        RunMainLoopIdle();
        EXPECT_TRUE(plat::IsWindow(main)) << "a close fired after the answer";
        EXPECT_EQ(plat::fake::MessageBoxes().size(), boxes) << "something was asked after the answer";
    }
    other.Close();
}

// ---- Folders beside the program ----

class ProgramFoldersTest : public testsupport::TempFolderTest {};

TEST_F(ProgramFoldersTest, OnlyAMarkedRealTempFolderIsEmptied) {
    const std::string base = Path("base");
    const std::string outside = Path("outside");
    fs::create_directories(outside);
    std::ofstream(outside + "/keep.txt") << "mine";
    bool isPrivate = true;

    // Missing: made and marked.
    fs::create_directories(base);
    EXPECT_EQ(PrepareTempFolder(base, isPrivate), base + "/temp");
    EXPECT_FALSE(isPrivate);
    // Marked: emptied, a link inside removed without touching its target.
    std::ofstream(base + "/temp/old.txt") << "x";
    fs::create_directories(base + "/temp/sub/deeper");
    fs::create_directory_symlink(outside, base + "/temp/link");
    EXPECT_EQ(PrepareTempFolder(base, isPrivate), base + "/temp");
    EXPECT_FALSE(isPrivate);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(base + "/temp")) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{kTempFolderMarker});
    EXPECT_EQ(ReadWhole(outside + "/keep.txt"), "mine");

    // Not ours: a folder without the marker, and a link to a marked folder.
    const std::string userBase = Path("user");
    fs::create_directories(userBase + "/temp");
    std::ofstream(userBase + "/temp/notes.txt") << "user";
    const std::string linkBase = Path("linked");
    fs::create_directories(linkBase);
    fs::create_directory_symlink(base + "/temp", linkBase + "/temp");
    std::ofstream(base + "/temp/behind-link.txt") << "x";
    for (const std::string& other : {userBase, linkBase}) {
        SCOPED_TRACE(other);
        const std::string folder = PrepareTempFolder(other, isPrivate);
        EXPECT_TRUE(isPrivate);
        ASSERT_FALSE(folder.empty());
        EXPECT_NE(folder, other + "/temp");
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        RemovePrivateTempFolder(folder);
        EXPECT_FALSE(fs::exists(folder));
    }
    EXPECT_EQ(ReadWhole(userBase + "/temp/notes.txt"), "user");
    EXPECT_TRUE(fs::exists(base + "/temp/behind-link.txt"));
}

// A marked temp folder opened to others is closed again; one of another
// user is never emptied (a private folder is used instead).
TEST_F(ProgramFoldersTest, TheTempFolderMustBeOursAndClosed) {
    const std::string base = Path("base");
    fs::create_directories(base);
    bool isPrivate = true;
    ASSERT_EQ(PrepareTempFolder(base, isPrivate), base + "/temp");
    fs::permissions(base + "/temp", fs::perms::all);
    EXPECT_EQ(PrepareTempFolder(base, isPrivate), base + "/temp");
    EXPECT_FALSE(isPrivate);
    EXPECT_EQ(fs::status(base + "/temp").permissions() & fs::perms::all, fs::perms::owner_all);
    if (::geteuid() != 0) return;  // handing the folder to another user needs root
    std::ofstream(base + "/temp/theirs.txt") << "x";
    ASSERT_EQ(::chown((base + "/temp").c_str(), 65534, 65534), 0);
    const std::string folder = PrepareTempFolder(base, isPrivate);
    EXPECT_TRUE(isPrivate);
    EXPECT_NE(folder, base + "/temp");
    EXPECT_TRUE(fs::exists(base + "/temp/theirs.txt"));
    RemovePrivateTempFolder(folder);
}

TEST_F(ProgramFoldersTest, TheSaveFolderIsTheMembersAlone) {
    const std::string base = Path("base");
    fs::create_directories(base);
    const mode_t saved = ::umask(0);  // a made folder would otherwise follow the umask
    std::string save;
    EXPECT_TRUE(PrepareSaveFolder(base, save));
    ::umask(saved);
    EXPECT_EQ(fs::status(save).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::permissions(save, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    EXPECT_TRUE(PrepareSaveFolder(base, save));
    EXPECT_EQ(fs::status(save).permissions() & fs::perms::all, fs::perms::owner_all);
}

// The base folder, everything below its python and its KestoLocal (through
// links) and the interpreter where it really lives must be the user's and
// writable by nobody else.
TEST_F(ProgramFoldersTest, BaseFolderOthersCouldWriteIsRefused) {
    constexpr auto kOpenToReading = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;
    constexpr auto kFile = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read;
    struct Case {
        const char* name;
        const char* entry;  // the one entry given `mode`, relative to the case's folder
        fs::perms mode;
        const char* problem;  // "" for none
    } cases[] = {
        {"all private", "base", fs::perms::owner_all, ""},
        {"readable by all", "base", kOpenToReading, ""},
        {"group may write", "base", kOpenToReading | fs::perms::group_write, "可由其他使用者寫入"},
        {"others may write (sticky too)", "base", fs::perms::all | fs::perms::sticky_bit, "可由其他使用者寫入"},
        {"python behind a link", "base/venv", kOpenToReading | fs::perms::others_write, "/python」可由其他使用者寫入"},
        {"python/bin", "base/venv/bin", fs::perms::all, "/python/bin」可由其他使用者寫入"},
        {"a module", "base/venv/lib/site.py", kFile | fs::perms::group_write, "/python/lib/site.py」可由其他使用者寫入"},
        {"KestoLocal", "base/KestoLocal", kOpenToReading | fs::perms::group_write, "/KestoLocal」可由其他使用者寫入"},
        {"the SDK in KestoLocal", "base/KestoLocal/tvkmaxpy", fs::perms::all | fs::perms::sticky_bit,
         "/KestoLocal/tvkmaxpy」可由其他使用者寫入"},
        {"the interpreter's real folder", "real", kOpenToReading | fs::perms::others_write, "/real」可由其他使用者寫入"},
        {"the interpreter's real file (through its link)", "real/python3.11",
         kFile | fs::perms::owner_exec | fs::perms::others_write, "/python/bin/python3」可由其他使用者寫入"},
        {"a folder above the interpreter", "", kOpenToReading | fs::perms::group_write, "可由其他使用者寫入"},
        {"a sticky folder above the interpreter", "", fs::perms::all | fs::perms::sticky_bit, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // case/base/python -> case/base/venv, whose bin/python3 -> case/real/python3.11.
        const std::string at = Path(std::string("case-") + std::to_string(&c - cases));
        const std::string base = at + "/base";
        fs::create_directories(base + "/venv/bin");
        fs::create_directories(base + "/venv/lib");
        fs::create_directories(base + "/KestoLocal/tvkmaxpy");
        fs::create_directories(at + "/real");
        std::ofstream(at + "/real/python3.11") << "#!/bin/sh\n";
        std::ofstream(base + "/venv/lib/site.py") << "# site\n";
        fs::create_symlink(at + "/real/python3.11", base + "/venv/bin/python3");
        fs::create_directory_symlink(base + "/venv", base + "/python");
        for (const char* folder : {"", "/base", "/base/venv", "/base/venv/bin", "/base/venv/lib", "/base/KestoLocal",
                                   "/base/KestoLocal/tvkmaxpy", "/real"})
            fs::permissions(at + folder, kOpenToReading);
        fs::permissions(at + "/real/python3.11", kFile | fs::perms::owner_exec);
        fs::permissions(base + "/venv/lib/site.py", kFile);
        fs::permissions(*c.entry ? at + "/" + c.entry : at, c.mode);
        const std::string problem = BaseFolderProblem(base);
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
        fs::permissions(at, fs::perms::owner_all);
    }
    // Without python and KestoLocal the base folder alone counts.
    fs::create_directories(Path("bare"));
    fs::permissions(Path("bare"), fs::perms::owner_all);
    EXPECT_EQ(BaseFolderProblem(Path("bare")), "");
    if (::geteuid() != 0) return;  // handing a file to another user needs root
    fs::create_directories(Path("bare/python/bin"));
    std::ofstream(Path("bare/python/bin/python3")) << "#!/bin/sh\n";
    ASSERT_EQ(::chown(Path("bare/python/bin/python3").c_str(), 65534, 65534), 0);
    EXPECT_NE(BaseFolderProblem(Path("bare")).find("/python/bin/python3」屬於其他使用者"), std::string::npos);
    ASSERT_EQ(::chown(Path("bare").c_str(), 65534, 65534), 0);
    EXPECT_NE(BaseFolderProblem(Path("bare")).find("屬於其他使用者"), std::string::npos);
}

// A venv's base install as the backtest interpreter sees it: base/python is a
// venv whose home is inst/bin, whose python3 is inst/bin/python3.11, a
// program linked against inst/lib/libpython3.11.so.1.0 (through its RUNPATH)
// unless `static`; the standard library inst/lib/python3.11 holds a
// lib-dynload, a sitecustomize, a link back up to inst/lib (a cycle) and
// "encodings", a link to shared/enc. The base install's own packages lie in
// inst/local/lib/python3.11/dist-packages.
class BaseInstall {
public:
    BaseInstall(const std::string& at, bool takesBasePackages, bool isStatic) : at_(at) {
        for (const char* folder : {"/inst/bin", "/inst/lib/python3.11/lib-dynload", "/shared/enc",
                                   "/inst/local/lib/python3.11/dist-packages", "/base/python/bin"})
            fs::create_directories(at + folder);
        const std::vector<char> program = testsupport::ElfProgram(
            isStatic ? std::vector<std::string>{"libc.so.6"}
                     : std::vector<std::string>{"libpython3.11.so.1.0", "libc.so.6"},
            "", "$ORIGIN/../lib");
        std::ofstream(at + "/inst/bin/python3.11", std::ios::binary)
            .write(program.data(), static_cast<long>(program.size()));
        for (const char* file : {"/inst/lib/libpython3.11.so.1.0", "/inst/lib/python3.11/os.py",
                                 "/inst/lib/python3.11/sitecustomize.py", "/shared/enc/codec.py",
                                 "/inst/local/lib/python3.11/dist-packages/extra.pth"})
            std::ofstream(at + file) << "# code\n";
        fs::create_directory_symlink(at + "/shared/enc", at + "/inst/lib/python3.11/encodings");
        fs::create_directory_symlink("..", at + "/inst/lib/python3.11/up");
        fs::create_symlink(at + "/inst/bin/python3.11", at + "/base/python/bin/python3");
        std::ofstream(at + "/base/python/pyvenv.cfg")
            << "home = " << at << "/inst/bin\ninclude-system-site-packages = "
            << (takesBasePackages ? "true" : "false") << "\nversion = 3.11.7\n";
        for (const auto& entry : fs::recursive_directory_iterator(at)) {
            if (entry.is_symlink()) continue;
            fs::permissions(entry.path(), entry.is_directory() ? kOpenToReading : kReadable);
        }
        fs::permissions(at, kOpenToReading);
        fs::permissions(at + "/inst/bin/python3.11", kReadable | fs::perms::owner_exec);
    }
    std::string Interpreter() const { return at_ + "/base/python/bin/python3"; }
    std::string Real(const std::string& path) const { return fs::canonical(at_ + path).string(); }

    static constexpr fs::perms kOpenToReading = fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec;
    static constexpr fs::perms kReadable =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

private:
    std::string at_;
};

// The interpreter's trees are where it loads code from: the folder of its
// libpython (which holds its standard library and lib-dynload), else the
// standard library, and the base install's packages only when the venv takes them.
TEST_F(ProgramFoldersTest, TheInterpretersTreesAreFoundAsItFindsThem) {
    const BaseInstall linked(Path("linked"), false, false);
    EXPECT_EQ(InterpreterTrees(linked.Interpreter()), std::vector<std::string>{linked.Real("/inst/lib")});
    const BaseInstall plain(Path("static"), false, true);
    EXPECT_EQ(InterpreterTrees(plain.Interpreter()),
              std::vector<std::string>{plain.Real("/inst/lib/python3.11")});
    const BaseInstall taking(Path("taking"), true, true);
    EXPECT_EQ(InterpreterTrees(taking.Interpreter()),
              (std::vector<std::string>{taking.Real("/inst/lib/python3.11"),
                                        taking.Real("/inst/local/lib/python3.11/dist-packages")}));
    EXPECT_TRUE(InterpreterTrees(Path("missing/python3")).empty());
    EXPECT_EQ(InterpreterCommand("/b/python/bin/python3", "/b/temp/test.py"),
              (std::vector<std::string>{"/b/python/bin/python3", "-I", "-u", "/b/temp/test.py"}));
}

// Each of them, and what a link inside them leads to, must be the user's and
// writable by nobody else; the base folder's check and the run's both say so.
TEST_F(ProgramFoldersTest, TheInterpretersTreesOthersCouldWriteAreRefused) {
    constexpr fs::perms kOpen = BaseInstall::kOpenToReading;
    constexpr fs::perms kFile = BaseInstall::kReadable;
    struct Case {
        const char* name;
        bool takesBasePackages;
        const char* entry;  // given `mode`, relative to the case's folder ("" for none)
        fs::perms mode;
        const char* problem;  // "" for none
    } cases[] = {
        {"all closed (a link cycle inside)", false, "", kOpen, ""},
        {"the standard library", false, "inst/lib/python3.11", kOpen | fs::perms::others_write,
         "/inst/lib/python3.11」可由其他使用者寫入"},
        {"a planted sitecustomize", false, "inst/lib/python3.11/sitecustomize.py", kFile | fs::perms::group_write,
         "/inst/lib/python3.11/sitecustomize.py」可由其他使用者寫入"},
        {"lib-dynload", false, "inst/lib/python3.11/lib-dynload", kOpen | fs::perms::group_write,
         "/lib-dynload」可由其他使用者寫入"},
        {"the folder of libpython", false, "inst/lib", kOpen | fs::perms::others_write,
         "/inst/lib」可由其他使用者寫入"},
        {"libpython", false, "inst/lib/libpython3.11.so.1.0", kFile | fs::perms::others_write,
         "/libpython3.11.so.1.0」可由其他使用者寫入"},
        {"a module behind a folder link", false, "shared/enc/codec.py", kFile | fs::perms::others_write,
         "/encodings/codec.py」可由其他使用者寫入"},
        {"base packages the venv does not take", false, "inst/local/lib/python3.11/dist-packages",
         kOpen | fs::perms::others_write, ""},
        {"base packages the venv takes", true, "inst/local/lib/python3.11/dist-packages",
         kOpen | fs::perms::others_write, "/dist-packages」可由其他使用者寫入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = Path(std::string("trees-") + std::to_string(&c - cases));
        const BaseInstall install(at, c.takesBasePackages, false);
        if (*c.entry) fs::permissions(at + "/" + c.entry, c.mode);
        const std::string problem = InterpreterProblem(install.Interpreter());
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
        EXPECT_EQ(BaseFolderProblem(at + "/base"), problem);
    }
}

// A libpython the interpreter needs but that is found nowhere would leave its
// folder unchecked: that is a problem, not a pass.
TEST_F(ProgramFoldersTest, ALibpythonFoundNowhereIsAProblem) {
    const BaseInstall install(Path("lost"), false, false);
    // A name no folder of the system holds either.
    const std::vector<char> program =
        testsupport::ElfProgram({"libpython9.9-lost.so.1.0", "libc.so.6"}, "", "$ORIGIN/../lib");
    std::ofstream(Path("lost/inst/bin/python3.11"), std::ios::binary | std::ios::trunc)
        .write(program.data(), static_cast<long>(program.size()));
    const std::string problem = InterpreterProblem(install.Interpreter());
    EXPECT_NE(problem.find("找不到「" + install.Real("/inst/bin/python3.11") + "」連結的 libpython"), std::string::npos)
        << problem;
    EXPECT_EQ(BaseFolderProblem(Path("lost/base")), problem);
    const BaseInstall plain(Path("plain"), false, true);  // needs none
    EXPECT_EQ(InterpreterProblem(plain.Interpreter()), "");
}

// Writes `text` over `file` and gives it `mode`.
void PutFile(const std::string& file, const std::string& text, fs::perms mode = BaseInstall::kReadable) {
    std::ofstream(file, std::ios::trunc) << text;
    fs::permissions(file, mode);
}

// The lines of a .pth file as the interpreter's `site` takes them: comments,
// blank lines and import lines name no path; the rest lose their white space
// at the end only (Unicode's too), whatever ends the line. Python 3.11 and
// 3.13 and later read them both: lines split where either ends one, a
// byte-order mark kept and dropped. A relative line lies below the site
// folder, "." and ".." taken by name.
TEST(PthFiles, TheirPathLinesAreReadAsSiteReadsThem) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> paths;
    } cases[] = {
        {"comments, blank lines, import lines", "# a comment\n\n \t \n\u3000\nimport os\nimport\tsys\n", {}},
        {"ends of line: LF, CR LF, CR, none", "a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        {"white space at the end dropped, at the start kept", " lead\ntrail \t\u3000\u00a0\n", {" lead", "trail"}},
        {"no import without the space or tab after it", "importer\n import os\nimport\n", {"importer", " import os", "import"}},
        {"a comment only at the start", "  # not one\n", {"  # not one"}},
        {"a NUL byte names nothing", std::string("a\0b\nc\n", 6), {"c"}},
        {"bytes that are no UTF-8 are kept", "x\xff \n", {"x\xff"}},
        {"a byte-order mark: part of the line (3.11), dropped (3.13)", "\ufeff/tmp/x\n", {"\ufeff/tmp/x", "/tmp/x"}},
        {"an import line ended by VT for 3.13", "import os\v/tmp/x\n", {"/tmp/x"}},
        {"a comment ended by 0x1C for 3.13", "# note\x1c/tmp/a\n", {"/tmp/a"}},
        {"FF, U+0085, U+2028, U+2029 end lines for 3.13 alone", "a\fb\u0085c\u2028d\u2029e\n",
         {"a\fb\u0085c\u2028d\u2029e", "a", "b", "c", "d", "e"}},
        {"0x1D, 0x1E; CR LF one break", "a\x1d\x1e" "b\r\nc", {"a\x1d\x1e" "b", "c", "a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PthPathLines(c.text), c.paths);
    }
    EXPECT_EQ(PthImportLines("import os\v/tmp/x\nimport\tsys\n"),
              (std::vector<std::string>{"import os\v/tmp/x", "import\tsys", "import os"}));
    const std::string site = "/v/lib/python3.11/site-packages";
    EXPECT_EQ(SitePathOf(site, "pkg"), site + "/pkg");
    EXPECT_EQ(SitePathOf(site, "./a/../b/"), site + "/b");
    EXPECT_EQ(SitePathOf(site, "../../../../../../x"), "/x");
    EXPECT_EQ(SitePathOf(site, "/tmp//extra/."), "/tmp/extra");
}

// Every path a line of a .pth file of the venv's site folder names is judged
// as the interpreter's trees are: the folder, everything below it and every
// link on its road; a missing one only when another account could make it.
// An import line is the member's code, as the file is. A hidden .pth file is
// read (Python 3.11 reads it), and so is a path that only Python 3.13's
// reading finds (after a byte-order mark, or after a VT in an import line).
TEST_F(ProgramFoldersTest, ThePathsItsPthFilesListAreJudgedAsItsTrees) {
    constexpr fs::perms kOpen = BaseInstall::kOpenToReading;
    constexpr fs::perms kFile = BaseInstall::kReadable;
    const bool asRoot = ::geteuid() == 0;
    struct Case {
        const char* name;
        std::string line;   // of zz_extra.pth; "@" stands for the case's folder
        std::string fault;  // the path the problem names, "@" as above; "" for none
        const char* issue = "";
        bool needsRoot = false;
        const char* file = "zz_extra.pth";
    } cases[] = {
        {"relative, to a folder of the member's", "mine-rel", ""},
        {"relative, a file below it others may write", "open-rel", "@/base/python/lib/python3.11/site-packages/open-rel/mod.py",
         "」可由其他使用者寫入"},
        {"absolute, to a folder of the member's", "@/mine", ""},
        {"absolute, a file below it others may write", "@/open", "@/open/mod.py", "」可由其他使用者寫入"},
        {"missing in a folder of the member's alone", "@/mine/missing", ""},
        {"missing in a sticky folder others may make it in", "@/sticky/tvkp-extra", "@/sticky/tvkp-extra",
         "」不存在，其他使用者可以建立它"},
        {"missing deeper in a sticky folder", "@/sticky/a/b", "@/sticky/a/b", "」不存在，其他使用者可以建立它"},
        {"relative, out to the sticky folder", "../../../../../sticky/x", "@/sticky/x", "」不存在，其他使用者可以建立它"},
        {"through a link of the member's to nothing in the sticky folder", "@/links/to-sticky", "@/links/to-sticky",
         "」不存在，其他使用者可以建立它"},
        {"through a link of the member's to nothing of the member's", "@/links/to-mine", ""},
        // Were it read as a path, it would name a missing entry of the sticky folder.
        {"an import line", "import os; '/../../../../../../sticky/x'", ""},
        {"a folder of another account's", "@/sticky/theirs", "@/sticky/theirs", "」屬於其他使用者", true},
        {"through another account's link", "@/sticky/their-link/mod-folder", "@/sticky/their-link",
         "」屬於其他使用者", true},
        {"a hidden .pth file", "@/sticky/tvkp-extra", "@/sticky/tvkp-extra", "」不存在，其他使用者可以建立它", false,
         ".zz_hidden.pth"},
        {"a hidden .pth file, the folder another account made later", "@/sticky/theirs", "@/sticky/theirs",
         "」屬於其他使用者", true, ".zz_hidden.pth"},
        {"after a byte-order mark", "\ufeff@/sticky/tvkp-extra", "@/sticky/tvkp-extra", "」不存在，其他使用者可以建立它"},
        {"after a VT in an import line", "import os\v@/sticky/tvkp-extra", "@/sticky/tvkp-extra",
         "」不存在，其他使用者可以建立它"},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && !asRoot) continue;  // handing a file to another account needs root
        SCOPED_TRACE(c.name);
        const std::string at = Path(std::string("pth-") + std::to_string(&c - cases));
        const BaseInstall install(at, false, false);
        const std::string site = at + "/base/python/lib/python3.11/site-packages";
        for (const char* folder : {"/mine", "/open", "/sticky", "/links"}) fs::create_directories(at + folder);
        fs::create_directories(site + "/mine-rel");
        fs::create_directories(site + "/open-rel");
        // The venv's own folder is walked whole anyway: only the row that lists it plants there.
        for (const std::string& file : {at + "/open/mod.py", site + "/open-rel/mod.py"}) {
            if (file.find("/open-rel/") != std::string::npos && c.line != "open-rel") continue;
            std::ofstream(file) << "# code\n";
            fs::permissions(file, kFile | fs::perms::others_write);
        }
        fs::create_symlink(at + "/sticky/nothing", at + "/links/to-sticky");
        fs::create_symlink(at + "/mine/nothing", at + "/links/to-mine");
        for (const std::string& folder : {at + "/base/python/lib", at + "/base/python/lib/python3.11", site,
                                          site + "/mine-rel", site + "/open-rel", at + "/mine", at + "/open", at + "/links"})
            fs::permissions(folder, kOpen);
        fs::permissions(at + "/sticky", fs::perms::all | fs::perms::sticky_bit);
        if (asRoot) {
            fs::create_directories(at + "/sticky/theirs");
            ASSERT_EQ(::chown((at + "/sticky/theirs").c_str(), 65534, 65534), 0);
            fs::create_directories(at + "/mine/mod-folder");
            fs::create_directory_symlink(at + "/mine", at + "/sticky/their-link");
            ASSERT_EQ(::lchown((at + "/sticky/their-link").c_str(), 65534, 65534), 0);
        }
        const auto placed = [&at](std::string text) {
            if (const std::size_t mark = text.find('@'); mark != std::string::npos) text.replace(mark, 1, at);
            return text;
        };
        // The line first: a byte-order mark counts only at the file's start.
        PutFile(site + "/" + c.file, placed(c.line) + "\n# left by an editable install\n");
        const std::string problem = InterpreterProblem(install.Interpreter());
        const std::string atStart = BaseFolderProblem(at + "/base");
        if (c.fault.empty()) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(atStart, "");
        } else {
            EXPECT_NE(problem.find("「" + placed(c.fault) + c.issue), std::string::npos) << problem;
            EXPECT_NE(problem.find("「" + site + "/" + c.file + "」"), std::string::npos) << problem;
            EXPECT_NE(atStart.find("「" + placed(c.fault) + c.issue), std::string::npos) << atStart;
        }
    }
}

// An editable install's finder is read from its text as setuptools writes it
// (both forms of its MAPPING and NAMESPACES lines, Python's escapes, a byte
// Python could not decode); any other form reads as nothing.
TEST(EditableFinders, TheirMappingIsReadFromTheLiteralNeverRun) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::vector<std::string>> places;
    } cases[] = {
        {"setuptools' form",
         "MAPPING: dict[str, str] = {'mod': '/home/m/src/mod', 'proj': \"/home/m/pro'j/src/proj\", 'x': "
         "'/x/\\udcff\\n'}\nNAMESPACES: dict[str, list[str]] = {'ns': ['/a/ns', '/b\"c'], 'ns2': []}\n",
         std::vector<std::string>{"/home/m/src/mod", "/home/m/pro'j/src/proj", "/x/\xff\n", "/a/ns", "/b\"c"}},
        {"the older form, a trailing comma, escapes", "MAPPING = {'p': '/\\x41\\u00e9\\101',}\nNAMESPACES = {}\n",
         std::vector<std::string>{"/A\u00e9A"}},
        {"a relative place", "MAPPING = {'p': 'src/p'}\nNAMESPACES = {}\n", std::nullopt},
        {"no NAMESPACES", "MAPPING = {'p': '/s/p'}\n", std::nullopt},
        {"a mapping made by code", "MAPPING = dict(p='/s/p')\nNAMESPACES = {}\n", std::nullopt},
        {"a string left open", "MAPPING = {'p': '/s/p}\nNAMESPACES = {}\n", std::nullopt},
        {"another name", "MAPPINGS = {'p': '/s/p'}\nNAMESPACES = {}\n", std::nullopt},
        // The finder's code reads its mapping (both setuptools' forms); code that changes it is not read.
        {"code that reads them",
         "MAPPING = {'p': '/s/p'}\nNAMESPACES = {'ns': ['/s/ns']}\n"
         "def f(fullname):\n    for pkg, pkg_path in reversed(list(MAPPING.items())):\n        pass\n"
         "    if fullname in MAPPING:\n        pkg_path = MAPPING[fullname]\n"
         "    if parent and parent in MAPPING:\n        return find(path=[MAPPING[parent]])\n"
         "    return NAMESPACES[fullname] or MAPPING.get(fullname) or []\n"
         "    if MAPPING[fullname] == pkg_path: pass\n"
         "if not NAMESPACES:\n    pass\n",
         std::vector<std::string>{"/s/p", "/s/ns"}},
        {"MAPPING.update", "MAPPING = {'p': '/s/p'}\nNAMESPACES = {}\nMAPPING.update({'p': '/t/p'})\n", std::nullopt},
        {"a second MAPPING =", "MAPPING = {'p': '/s/p'}\nNAMESPACES = {}\nMAPPING = {'p': '/t/p'}\n", std::nullopt},
        {"a second annotated one", "MAPPING = {'p': '/s/p'}\nNAMESPACES = {}\nif 1:\n    MAPPING: dict = {}\n",
         std::nullopt},
        {"an item set", "MAPPING = {'p': '/s/p'}\nNAMESPACES = {}\ndef install():\n    MAPPING['q'] = '/t/q'\n",
         std::nullopt},
        {"an item set in a line", "MAPPING = {'p': '/s/p'}\nNAMESPACES = {}\nx = 1; MAPPING['q'] = '/t/q'\n",
         std::nullopt},
        {"|=", "MAPPING = {'p': '/s/p'}\nNAMESPACES = {}\nMAPPING |= {'q': '/t/q'}\n", std::nullopt},
        {"del", "MAPPING = {'p': '/s/p'}\nNAMESPACES = {}\ndel MAPPING['p']\n", std::nullopt},
        {"a namespace's list grown", "MAPPING = {}\nNAMESPACES = {'ns': []}\nNAMESPACES['ns'].append('/t')\n",
         std::nullopt},
        {"changed before its literal", "def f():\n    MAPPING.setdefault('q', '/t/q')\nMAPPING = {'p': '/s/p'}\n"
         "NAMESPACES = {}\nf()\n", std::nullopt},
        {"an alias", "MAPPING = {'p': '/s/p'}\nNAMESPACES = {}\nm = MAPPING\nm['q'] = '/t'\n", std::nullopt},
        {"handed to a call", "MAPPING = {'p': '/s/p'}\nNAMESPACES = {}\ndict.update(MAPPING, q='/t')\n", std::nullopt},
        {"through globals", "MAPPING = {'p': '/s/p'}\nNAMESPACES = {}\nglobals()['MAPPING'] = {}\n", std::nullopt},
        {"global", "MAPPING = {'p': '/s/p'}\nNAMESPACES = {}\ndef f():\n    global MAPPING\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditableFinderPlaces(c.text), c.places);
    }
    EXPECT_EQ(EditableFinderModules("import __editable___proj_1_0_finder; __editable___proj_1_0_finder.install()"),
              std::vector<std::string>{"__editable___proj_1_0_finder"});
    EXPECT_TRUE(EditableFinderModules("import os; __import__('_distutils_hack').add_shim()").empty());
    // Other build tools' finders are found, to be refused.
    EXPECT_EQ(EditableFinderModules("import _editable_impl_proj"), std::vector<std::string>{"_editable_impl_proj"});
    EXPECT_EQ(EditableFinderModules("import _proj_editable_loader"), std::vector<std::string>{"_proj_editable_loader"});
}

// A module mapped to /src/mod may be /src/mod.py, or any /src/mod.<suffix>
// there; pathlib's with_suffix replaces a suffix the place has.
TEST_F(ProgramFoldersTest, AFindersPlaceCoversEveryFileOfItsModule) {
    const std::string src = Path("src");
    fs::create_directories(src + "/mod");
    for (const char* name : {"mod.cpython-311-x86_64-linux-gnu.so", "mod.py", "modx.py"}) std::ofstream(src + "/" + name);
    EXPECT_EQ(FinderCandidates(src + "/mod/"),
              (std::vector<std::string>{src + "/mod", src + "/mod.py", src + "/mod.cpython-311-x86_64-linux-gnu.so"}));
    EXPECT_EQ(FinderCandidates(src + "/a.b"), (std::vector<std::string>{src + "/a.b", src + "/a.py"}));
}

// A setuptools editable install: an import line of its .pth file puts its
// finder to work, whose MAPPING sends a module to the project's folder and
// whose NAMESPACES send a namespace to folders. Each is judged as a listed
// path is: a project folder removed and made again by another account is
// refused, naming the folder, the finder and the .pth file; a finder whose
// mapping cannot be read (made by code, or a finder of byte code alone) is
// refused, naming both. A file Python would not import is not read.
TEST_F(ProgramFoldersTest, TheFoldersAnEditableInstallsFinderMapsAreJudged) {
    constexpr const char* kFinder = "__editable___proj_1_0_finder";
    const bool asRoot = ::geteuid() == 0;
    struct Case {
        const char* name;
        std::string mapping, namespaces;  // the literals; "@" stands for the case's folder
        std::string fault;                // the path the problem names; "" for none
        const char* issue = "";
        bool needsRoot = false;
        const char* form = ".py";  // the finder's file: its module name and this
        const char* module = kFinder;
    } cases[] = {
        {"a package and a module of the member's", "{'mod': '@/mine/mod', 'proj': '@/mine/proj'}", "{}", ""},
        {"the project folder removed, in a sticky folder", "{'proj': '@/sticky/proj'}", "{}", "@/sticky/proj",
         "」不存在，其他使用者可以建立它"},
        {"the project folder made again by another account", "{'proj': '@/sticky/theirs'}", "{}", "@/sticky/theirs",
         "」屬於其他使用者", true},
        {"a module file others may write", "{'mod': '@/open/mod'}", "{}", "@/open/mod.py", "」可由其他使用者寫入"},
        {"a namespace's folder", "{}", "{'ns': ['@/mine/ns', '@/sticky/ns']}", "@/sticky/ns",
         "」不存在，其他使用者可以建立它"},
        {"a mapping the check cannot read", "dict(proj='@/mine/proj')", "{}", "unread"},
        {"a finder of byte code alone", "{'proj': '@/mine/proj'}", "{}", "unread", "", false, ".pyc"},
        {"a mapping changed after its literal", "{'proj': '@/mine/proj'}\nMAPPING.update({'proj': '@/sticky/proj'})",
         "{}", "unread"},
        {"hatchling's finder", "{'proj': '@/mine/proj'}", "{}", "unread", "", false, ".py", "_editable_impl_proj"},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && !asRoot) continue;  // handing a folder to another account needs root
        SCOPED_TRACE(c.name);
        const std::string at = Path(std::string("finder-") + std::to_string(&c - cases));
        const BaseInstall install(at, false, false);
        const std::string site = at + "/base/python/lib/python3.11/site-packages";
        const auto placed = [&at](std::string text) {
            for (std::size_t mark = text.find('@'); mark != std::string::npos; mark = text.find('@', mark + at.size()))
                text.replace(mark, 1, at);
            return text;
        };
        fs::create_directories(site);
        for (const char* folder : {"/mine/proj", "/mine/ns", "/open", "/sticky"}) fs::create_directories(at + folder);
        PutFile(at + "/mine/proj/__init__.py", "# code\n");
        PutFile(at + "/mine/mod.py", "# code\n");
        PutFile(at + "/open/mod.py", "# code\n", BaseInstall::kReadable | fs::perms::others_write);
        for (const char* folder : {"/mine", "/mine/proj", "/mine/ns", "/open"})
            fs::permissions(at + folder, BaseInstall::kOpenToReading);
        for (const std::string& folder : {at + "/base/python/lib", at + "/base/python/lib/python3.11", site})
            fs::permissions(folder, BaseInstall::kOpenToReading);
        fs::permissions(at + "/sticky", fs::perms::all | fs::perms::sticky_bit);
        if (asRoot) {
            fs::create_directories(at + "/sticky/theirs");
            ASSERT_EQ(::chown((at + "/sticky/theirs").c_str(), 65534, 65534), 0);
        }
        const std::string pth = site + "/__editable__.proj-1.0.pth";
        const std::string finder = site + "/" + c.module + c.form;
        PutFile(pth, std::string("import ") + c.module + "; " + c.module + ".install()\n");
        PutFile(finder, "import sys\n\nMAPPING: dict[str, str] = " + placed(c.mapping) +
                            "\nNAMESPACES: dict[str, list[str]] = " + placed(c.namespaces) + "\n");
        PutFile(finder + ".bak", "MAPPING = {'proj': '" + at + "/sticky/proj'}\n");  // no form Python imports
        const std::string problem = InterpreterProblem(install.Interpreter());
        EXPECT_EQ(BaseFolderProblem(at + "/base"), problem);
        if (c.fault.empty()) {
            EXPECT_EQ(problem, "");
        } else if (c.fault == "unread") {
            EXPECT_NE(problem.find("「" + pth + "」的 import 行載入的「" + finder + "」無法檢查"), std::string::npos)
                << problem;
        } else {
            EXPECT_NE(problem.find("「" + placed(c.fault) + c.issue), std::string::npos) << problem;
            EXPECT_NE(problem.find("「" + finder + "」"), std::string::npos) << problem;
            EXPECT_NE(problem.find("「" + pth + "」"), std::string::npos) << problem;
        }
    }
}

// The .pth files themselves: only those `site` reads count (one in a site
// folder the venv does not read, or not named *.pth, does not), one others may
// write is refused, and one too large to check is refused, not half read.
TEST_F(ProgramFoldersTest, OnlyThePthFilesTheInterpreterReadsCountAndEachWhole) {
    const BaseInstall install(Path("files"), false, false);
    const std::string site = Path("files/base/python/lib/python3.11/site-packages");
    const std::string baseSite = Path("files/inst/local/lib/python3.11/dist-packages");
    fs::create_directories(site);
    fs::create_directories(Path("files/sticky"));
    fs::permissions(Path("files/sticky"), fs::perms::all | fs::perms::sticky_bit);
    const std::string risky = Path("files/sticky/missing") + "\n";
    PutFile(baseSite + "/base.pth", risky);  // the venv does not take the base install's packages
    PutFile(site + "/extra.pth.off", risky);
    EXPECT_EQ(InterpreterProblem(install.Interpreter()), "");
    EXPECT_EQ(SiteFolders(install.Interpreter()).front(), site);

    PutFile(site + "/open.pth", "# nothing\n", BaseInstall::kReadable | fs::perms::others_write);
    EXPECT_NE(InterpreterProblem(install.Interpreter()).find("「" + site + "/open.pth」可由其他使用者寫入"),
              std::string::npos);
    fs::remove(site + "/open.pth");
    // Past the caps the rest is not read: the file is refused.
    PutFile(site + "/long.pth", std::string(kMostPthBytes, '#') + "\n" + risky);
    EXPECT_NE(InterpreterProblem(install.Interpreter()).find("「" + site + "/long.pth」過大，無法檢查"), std::string::npos);
    std::string many;
    for (std::size_t line = 0; line <= kMostPthPaths; ++line) many += "p" + std::to_string(line) + "\n";
    PutFile(site + "/long.pth", many);
    EXPECT_NE(InterpreterProblem(install.Interpreter()).find("過大，無法檢查"), std::string::npos);
    PutFile(site + "/long.pth", std::string(kMostPthBytes - 1, '#') + "\n");
    EXPECT_EQ(InterpreterProblem(install.Interpreter()), "");
    // Only UTF-8 text is read: in a Latin-1 locale Python 3.11 takes 0x85 for white space and
    // "/x\x85" for /x; other bytes fall to the locale's code page too.
    for (const char* text : {"# \x85\n", "/tmp/x\x85\n", "\xff\xfe/tmp/x\n", "/tmp/\xe7\x8e\n"}) {
        SCOPED_TRACE(text);
        PutFile(site + "/local.pth", text);
        EXPECT_NE(InterpreterProblem(install.Interpreter()).find("「" + site + "/local.pth」不是 UTF-8 文字"),
                  std::string::npos);
    }
    fs::remove(site + "/local.pth");

    // Where the member's character locale is not a UTF-8 one, 3.11 reads even UTF-8 text in its code
    // page: "/tmp/x\xC2\x85" is "/tmp/xÂ" and a NEL in Latin-1, so it names /tmp/xÂ there. A file
    // beyond ASCII is refused; ASCII reads the same in each. A UTF-8 locale reads it as UTF-8.
    const testsupport::ScopedSetting ctype("LC_CTYPE", nullptr);
    const testsupport::ScopedSetting latin1("LC_ALL", "en_US.ISO-8859-1");
    PutFile(site + "/local.pth", "# \xe5\xb0\x88\xe6\xa1\x88\n/tmp/x\xC2\x85\n");
    EXPECT_NE(InterpreterProblem(install.Interpreter())
                  .find("「" + site + "/local.pth」含有 ASCII 以外的字元，而 Python 以語系「en_US.ISO-8859-1」的編碼讀它"),
              std::string::npos);
    PutFile(site + "/local.pth", "# plain\n");
    EXPECT_EQ(InterpreterProblem(install.Interpreter()), "");
    PutFile(site + "/local.pth", "# \xe5\xb0\x88\xe6\xa1\x88\n");
    {
        const testsupport::ScopedSetting big5("LC_ALL", "zh_TW");  // Big5, its codeset unnamed
        EXPECT_NE(InterpreterProblem(install.Interpreter()).find("以語系「zh_TW」的編碼讀它"), std::string::npos);
    }
    for (const char* utf8 : {"zh_TW.UTF-8", "C.utf8@euro", "C", "POSIX"}) {
        const testsupport::ScopedSetting locale("LC_ALL", utf8);
        EXPECT_EQ(InterpreterProblem(install.Interpreter()), "") << utf8;
    }
    {  // LC_ALL unset: LC_CTYPE, then LANG decide
        const testsupport::ScopedSetting none("LC_ALL", nullptr), ctype("LC_CTYPE", "zh_TW.utf8"),
            lang("LANG", "en_US.ISO-8859-1");
        EXPECT_EQ(InterpreterProblem(install.Interpreter()), "");
    }
}

// A backtest check of `install`'s interpreter with the code of `base`, the
// program's scheduler (one worker) running its walks for as long as it lives.
struct KeptCheck {
    KeptCheck(const BaseInstall& install, std::string base) : interpreter(install.Interpreter()), base(std::move(base)) {
        pool.Start(1);
        GlobalScheduler = &pool;
    }
    ~KeptCheck() { GlobalScheduler = nullptr; }
    // The verdict, which must come at once (kept, or the walk just ended).
    std::string Verdict() {
        InterpreterCheck::Verdict found = check.Problem(interpreter, base);
        EXPECT_FALSE(found.checking) << "a kept verdict comes at once";
        return found.problem;
    }
    // The verdict after a walk, which the ask must have started.
    std::string ChangedThenVerdict() {
        EXPECT_TRUE(check.Problem(interpreter, base).checking);
        check.WaitForCheck();
        return Verdict();
    }
    std::string interpreter, base;
    AsyncTaskScheduler pool;
    InterpreterCheck check;
};

// The verdict is kept while nothing its walk looked at changed; a change
// (a tree folder's mode, an entry added to one, the venv's configuration, a
// single file's mode anywhere in the base folder's "python" and "KestoLocal"
// or the interpreter's trees) has the walk run again as a task of the
// scheduler, and its verdict is the next one. A fault is never kept.
TEST_F(ProgramFoldersTest, TheKeptVerdictHoldsUntilWhatWasCheckedChanges) {
    const BaseInstall install(Path("kept"), false, false);
    const std::string base = Path("kept/base");
    // The venv's own packages and the SDK, closed to others as the start-up wants them.
    for (const char* file : {"kept/base/python/lib/python3.11/site-packages/pkg/mod.py",
                             "kept/base/KestoLocal/tvkmaxpy/_data/prices.parquet"}) {
        fs::create_directories(fs::path(Path(file)).parent_path());
        std::ofstream(Path(file)) << "# code\n";
    }
    for (const auto& entry : fs::recursive_directory_iterator(base))
        if (!entry.is_symlink())
            fs::permissions(entry.path(), entry.is_directory() ? BaseInstall::kOpenToReading : BaseInstall::kReadable);
    KeptCheck kept(install, base);
    const auto verdict = [&] { return kept.Verdict(); };
    const auto changedThenVerdict = [&] { return kept.ChangedThenVerdict(); };
    EXPECT_EQ(verdict(), "");
    EXPECT_EQ(verdict(), "");
    const std::string dynload = Path("kept/inst/lib/python3.11/lib-dynload");
    fs::permissions(dynload, fs::perms::others_write, fs::perm_options::add);
    EXPECT_NE(changedThenVerdict().find("/lib-dynload」可由其他使用者寫入"), std::string::npos);
    // A fault is walked again at each ask (its walk stopped there): mended, it passes.
    EXPECT_NE(changedThenVerdict().find("/lib-dynload」可由其他使用者寫入"), std::string::npos);
    fs::permissions(dynload, fs::perms::others_write, fs::perm_options::remove);
    EXPECT_EQ(changedThenVerdict(), "");
    std::ofstream(Path("kept/inst/lib/python3.11/planted.py")) << "# planted\n";
    fs::permissions(Path("kept/inst/lib/python3.11/planted.py"), fs::perms::all);
    EXPECT_NE(changedThenVerdict().find("/planted.py」可由其他使用者寫入"), std::string::npos);
    fs::remove(Path("kept/inst/lib/python3.11/planted.py"));
    EXPECT_EQ(changedThenVerdict(), "");
    // One file's mode changes no folder's stamp: the watch sees it, in each tree.
    for (const char* file : {"kept/base/python/lib/python3.11/site-packages/pkg/mod.py",
                             "kept/base/KestoLocal/tvkmaxpy/_data/prices.parquet",
                             "kept/inst/lib/python3.11/sitecustomize.py", "kept/shared/enc/codec.py"}) {
        SCOPED_TRACE(file);
        fs::permissions(Path(file), fs::perms::group_write, fs::perm_options::add);
        EXPECT_NE(changedThenVerdict().find(fs::path(file).filename().string() + "」可由其他使用者寫入"),
                  std::string::npos);
        fs::permissions(Path(file), fs::perms::group_write, fs::perm_options::remove);
        EXPECT_EQ(changedThenVerdict(), "");
        EXPECT_EQ(verdict(), "");
    }
    std::ofstream(Path("kept/base/python/pyvenv.cfg"), std::ios::app) << "include-system-site-packages = true\n";
    EXPECT_EQ(changedThenVerdict(), "");
    // With no scheduler running, the walk runs at once.
    fs::permissions(dynload, fs::perms::others_write, fs::perm_options::add);
    kept.pool.Stop();
    const InterpreterCheck::Verdict stopped = kept.check.Problem(install.Interpreter(), base);
    EXPECT_FALSE(stopped.checking);
    EXPECT_NE(stopped.problem.find("/lib-dynload」"), std::string::npos) << stopped.problem;
}

// A walk again drops the kept verdict's watches before it watches anew, so
// the program holds one set, never two: with room for one set and a half, a
// change is walked and the fresh verdict is kept. When the watches run out,
// the program says so once, holds none, and walks before every run, its
// verdicts still right.
TEST_F(ProgramFoldersTest, AWalkAgainHoldsOneSetOfWatchesAndRunningOutIsToldOnce) {
    const BaseInstall install(Path("watches"), false, false);
    const std::string base = Path("watches/base");
    KeptCheck kept(install, base);
    std::vector<std::string> told;
    plat::SetDebugSink([&told](std::string_view line) {
        if (line.find("inotify") != std::string_view::npos) told.emplace_back(line);
    });
    struct Restore {
        ~Restore() {
            plat::FolderWatch::LimitWatchesForTests(0);
            plat::SetDebugSink({});
        }
    } restore;
    const auto verdict = [&] { return kept.Verdict(); };
    const auto changedThenVerdict = [&] { return kept.ChangedThenVerdict(); };
    const std::size_t before = plat::FolderWatch::LiveWatches();
    EXPECT_EQ(verdict(), "");
    const std::size_t oneSet = plat::FolderWatch::LiveWatches() - before;
    ASSERT_GE(oneSet, 6u);
    plat::FolderWatch::LimitWatchesForTests(before + oneSet + oneSet / 2);
    const std::string added = Path("watches/inst/lib/python3.11/added.py");
    std::ofstream(added) << "# added\n";
    fs::permissions(added, BaseInstall::kReadable);
    EXPECT_EQ(changedThenVerdict(), "");
    EXPECT_EQ(verdict(), "") << "the fresh verdict is kept";
    EXPECT_EQ(plat::FolderWatch::LiveWatches(), before + oneSet);
    EXPECT_TRUE(told.empty());

    plat::FolderWatch::LimitWatchesForTests(before + oneSet / 2);
    fs::remove(added);
    EXPECT_EQ(changedThenVerdict(), "");
    for (int run = 0; run < 2; ++run) EXPECT_EQ(changedThenVerdict(), "") << "each run walks";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("walked again before every run"), std::string::npos) << told[0];
    EXPECT_EQ(plat::FolderWatch::LiveWatches(), before) << "no watch is held";
    fs::permissions(added.substr(0, added.rfind('/')) + "/sitecustomize.py", fs::perms::group_write,
                    fs::perm_options::add);
    EXPECT_NE(changedThenVerdict().find("sitecustomize.py」可由其他使用者寫入"), std::string::npos);
    EXPECT_EQ(told.size(), 1u);
}

// The kept verdict follows what the interpreter's .pth files say: a file
// rewritten, a file added, and a listed path that was missing appearing
// (its nearest folder is watched) each have the walk run again.
TEST_F(ProgramFoldersTest, TheKeptVerdictFollowsThePthFilesAndThePathsTheyList) {
    const BaseInstall install(Path("kept"), false, false);
    const std::string base = Path("kept/base");
    const std::string site = base + "/python/lib/python3.11/site-packages";
    const std::string mine = Path("kept/mine"), sticky = Path("kept/sticky");
    fs::create_directories(site);
    fs::create_directories(mine);
    fs::create_directories(sticky);
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    for (const std::string& folder : {base + "/python/lib", base + "/python/lib/python3.11", site, mine})
        fs::permissions(folder, BaseInstall::kOpenToReading);
    PutFile(site + "/zz_extra.pth", mine + "/extra\n");
    KeptCheck kept(install, base);
    EXPECT_EQ(kept.Verdict(), "");
    EXPECT_EQ(kept.Verdict(), "") << "kept";

    // The missing folder appears, with a module others may write.
    fs::create_directories(mine + "/extra");
    fs::permissions(mine + "/extra", BaseInstall::kOpenToReading);
    PutFile(mine + "/extra/sitecustomize.py", "# planted\n", BaseInstall::kReadable | fs::perms::others_write);
    EXPECT_NE(kept.ChangedThenVerdict().find("/extra/sitecustomize.py」可由其他使用者寫入"), std::string::npos);
    fs::remove_all(mine + "/extra");
    EXPECT_EQ(kept.ChangedThenVerdict(), "");

    // The file rewritten in place (no folder changes).
    PutFile(site + "/zz_extra.pth", sticky + "/tvkp-extra\n");
    EXPECT_NE(kept.ChangedThenVerdict().find("「" + sticky + "/tvkp-extra」不存在"), std::string::npos);
    PutFile(site + "/zz_extra.pth", mine + "/extra\n");
    EXPECT_EQ(kept.ChangedThenVerdict(), "");
    EXPECT_EQ(kept.Verdict(), "");

    // A file added.
    PutFile(site + "/aa.pth", sticky + "/other\n");
    EXPECT_NE(kept.ChangedThenVerdict().find("「" + sticky + "/other」不存在"), std::string::npos);
}

// Each folder on a link's road is watched before the walk reads its entry:
// a change made there after it was read, while the walk goes on, drops the
// kept verdict (watched only once the road was walked, it went unseen and
// the fault stayed hidden under a kept pass).
TEST_F(ProgramFoldersTest, AChangeOnALinksRoadDuringTheWalkDropsTheKeptVerdict) {
    const BaseInstall install(Path("during"), false, false);
    // inst/lib/python3.11/via.py -> road/mid/mod.py: the road passes road/ and road/mid, which
    // nothing else has the walk watch.
    fs::create_directories(Path("during/road/mid"));
    std::ofstream(Path("during/road/mid/mod.py")) << "# code\n";
    for (const char* folder : {"during/road", "during/road/mid"}) fs::permissions(Path(folder), BaseInstall::kOpenToReading);
    fs::permissions(Path("during/road/mid/mod.py"), BaseInstall::kReadable);
    fs::create_symlink(Path("during/road/mid/mod.py"), Path("during/inst/lib/python3.11/via.py"));
    const std::string mid = install.Real("/road/mid");
    KeptCheck kept(install, Path("during/base"));
    bool opened = false;
    plat::OnRoadStepForTests([&](const std::string& passed) {
        if (passed != mid || opened) return;
        opened = true;
        fs::permissions(mid, fs::perms::others_write, fs::perm_options::add);
    });
    const std::string first = kept.Verdict();
    plat::OnRoadStepForTests({});
    ASSERT_TRUE(opened) << "the walk passed " << mid;
    EXPECT_EQ(first, "") << "judged before it changed";
    EXPECT_NE(kept.ChangedThenVerdict().find("「" + mid + "」可由其他使用者寫入"), std::string::npos);
}

// The downloaded update opens only when the member says yes to a question
// that names it.
TEST_F(ProgramFoldersTest, UpdateFileOpensOnlyAfterTheMemberAgrees) {
    const std::string update = Path("Tarnwick_Patch.exe");
    std::ofstream(update) << "MZ";
    const std::string log = Path("opened.txt");
    fs::create_directories(Path("bin"));
    std::ofstream(Path("bin/xdg-open")) << "#!/bin/sh\nprintf '%s|' \"$@\" >> " + log + "\n";
    fs::permissions(Path("bin/xdg-open"), fs::perms::owner_all);
    const testsupport::ScopedSetting path("PATH", (Path("bin") + ":" + std::getenv("PATH")).c_str());
    plat::fake::Reset();
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDNO; });
    EXPECT_FALSE(OfferUpdateFile(update));
    EXPECT_FALSE(OfferUpdateFile(""));  // nothing downloaded: no question
    ASSERT_EQ(plat::fake::MessageBoxes().size(), 1u);
    EXPECT_NE(plat::fake::MessageBoxes()[0].text.find(update), std::string::npos);
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDYES; });
    EXPECT_TRUE(OfferUpdateFile(update));
    load_rule::Deadline deadline{std::chrono::seconds(5)};
    while (ReadWhole(log).empty() && !deadline.Passed()) usleep(10000);
    plat::fake::Reset();
    EXPECT_EQ(ReadWhole(log), update + "|");
}

TEST_F(ProgramFoldersTest, RunShellFileHandsOverOnlyAnExistingRegularFile) {
    fs::create_directories(Path("folder"));
    fs::create_symlink(Path("missing"), Path("dangling"));
    for (const std::string& path : {std::string(), Path("missing"), Path("folder"), Path("dangling")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(RunShellFile(path));
    }
}

}  // namespace

namespace {

// ---- Entry and main loop ----

TEST_F(MainFormTest, MessagesBehindQuitAreDispatchedAndAShowRequestRestoresTheWindow) {
    StartLoggedIn();
    const plat::WindowId main = form_->Handle();
    plat::ShowWindow(main, plat::SW_MINIMIZE);
    ASSERT_TRUE(plat::IsIconic(main));
    ShowRunningProgram();
    EXPECT_FALSE(plat::IsIconic(main));
    EXPECT_TRUE(plat::IsWindowVisible(main));

    ReceivedMessages().clear();
    plat::PostQuitMessage(0);
    plat::PostMessage(window_, MSG_MEMBER_LOGIN, 0, 0);
    RunMainLoop(*form_);
    ASSERT_EQ(ReceivedMessages().size(), 1u);
    EXPECT_EQ(ReceivedMessages()[0].message, MSG_MEMBER_LOGIN);
}

// WinMain reads the program's title and version from its version block: they
// are put back afterwards, as later tests expect the built-in defaults.
class WinMainTest : public testsupport::TempFolderTest {
protected:
    void SetUp() override {
        plat::fake::Reset();
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime != nullptr) savedRuntime_ = runtime;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        savedTitle_ = ProgramTitle;
        savedVersion_ = ProgramVersion;
    }
    void TearDown() override {
        SetProgramTitle(savedTitle_);
        SetProgramVersion(savedVersion_);
        if (savedRuntime_.empty()) {
            unsetenv("XDG_RUNTIME_DIR");
        } else {
            setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
        }
        plat::fake::Reset();
    }
    std::string savedRuntime_;
    std::u16string savedTitle_;
    std::string savedVersion_;
};

// Started in a folder another user can write, the program says why and ends
// before it runs or loads anything from there.
TEST_F(WinMainTest, AFolderOthersCanWriteIsRefusedWithAMessage) {
    fs::permissions(folder_, fs::perms::all);
    const int result = [&] {
        const testsupport::ScopedCurrentFolder inFolder(folder_);
        return WinMain(nullptr, nullptr, "", 0);
    }();
    EXPECT_EQ(result, 1);
    ASSERT_EQ(plat::fake::MessageBoxes().size(), 1u);
    EXPECT_NE(plat::fake::MessageBoxes()[0].text.find("程式資料夾不安全，無法啟動：「" + folder_.string() +
                                                      "」可由其他使用者寫入"),
              std::string::npos)
        << plat::fake::MessageBoxes()[0].text;
    EXPECT_EQ(plat::FindWindow("LoginDialog", ""), plat::kNoWindow);
    EXPECT_FALSE(fs::exists(folder_ / "save"));
}

TEST_F(WinMainTest, ASecondStartAsksTheRunningOneToShowAndMakesNoWindow) {
    plat::SingleInstance running(ProgramTitleUtf8());
    ASSERT_EQ(running.Claim(), plat::InstanceClaim::First);
    std::atomic<int> asked{0};
    ASSERT_TRUE(running.ListenForShowRequests([&] { ++asked; }));
    const fs::path before = fs::current_path();
    fs::current_path(folder_);  // the base folder's lock is made there
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 0), 0);
    fs::current_path(before);
    for (load_rule::Deadline deadline{std::chrono::seconds(2)}; asked.load() == 0 && !deadline.Passed();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(plat::FindWindow("MainForm", ""), plat::kNoWindow);
    EXPECT_EQ(plat::FindWindow("LoginDialog", ""), plat::kNoWindow);
    EXPECT_EQ(GlobalScheduler, nullptr);
}

// One instance started with XDG_RUNTIME_DIR and one without had locks in two
// folders and ran together, the second emptying the first's temp folder (its
// test.py and downloaded code). A start of the same base folder in another
// environment meets the running one and ends, touching nothing.
TEST_F(WinMainTest, AStartInAnotherEnvironmentMeetsTheRunningOneOfTheSameFolder) {
    plat::SingleInstance running(ProgramTitleUtf8(), "", folder_.string());  // with the fixture's XDG_RUNTIME_DIR
    ASSERT_EQ(running.Claim(), plat::InstanceClaim::First);
    fs::create_directories(folder_ / "temp");
    std::ofstream(folder_ / "temp" / "test.py") << "print('running')\n";
    const testsupport::ScopedSetting noRuntime("XDG_RUNTIME_DIR", nullptr);
    const std::string data = (folder_ / "data").string();
    const testsupport::ScopedSetting ownData("XDG_DATA_HOME", data.c_str());
    const fs::path before = fs::current_path();
    fs::current_path(folder_);
    const int result = WinMain(nullptr, nullptr, "", 0);
    fs::current_path(before);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadWhole((folder_ / "temp" / "test.py").string()), "print('running')\n");
    EXPECT_EQ(plat::FindWindow("MainForm", ""), plat::kNoWindow);
    EXPECT_EQ(plat::FindWindow("LoginDialog", ""), plat::kNoWindow);
}

// A menu strategy whose code is slow to come: the editor says it is loading and takes no input,
// and nothing of the strategy shown before (its code, its report) can be edited or run meanwhile;
// the code then opens. A download that fails says so and leaves the strategy unopened.
TEST_F(MainFormTest, AMenuStrategysCodeOnItsWayShowsLoadingAndAFailedDownloadLeavesItUnopened) {
    constexpr const char* kCodePrefix = "/upload/Tarnwick/StrategyCode/";
    fs::create_directories(base_.Path("temp"));
    StartLoggedIn();
    TempFolder = base_.Path("temp");
    PythonForm* editor = form_->GetCodeEditor();
    const plat::WindowId edit = editor->editor->Handle();
    const auto editorText = [&] { return plat::EditorGetText(edit); };
    const auto runEnabled = [&] { return plat::ToolbarIsButtonEnabled(editor->toolbar, PythonForm::kRun); };
    const struct {
        const char* what;
        const char* scenario;
        bool arrives;
    } cases[] = {{"slow download", "delay=0.5", true}, {"failed download", "status=503&delay=0.3", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(services_->SetScenario(kCodePrefix, c.scenario));
        // The strategy shown before, with its code.
        auto mine = RefHolder<StrategyItem>::Adopt(new StrategyItem());
        mine->name = "mine";
        mine->data = "mine = 1\n";
        form_->SelectItem(mine.Get());
        ASSERT_EQ(editorText(), "mine = 1\n");
        auto menu = RefHolder<StrategyItem>::Adopt(new StrategyItem());
        menu->name = "均線交叉";
        menu->source = services_->HttpsUrl(std::string(kCodePrefix) + "ma_cross.py");
        fs::remove(menu->LocalCodePath());
        const std::size_t boxes = plat::fake::MessageBoxes().size();

        form_->SelectItem(menu.Get());
        EXPECT_EQ(editorText(), MainForm::kCodeLoadingNotice);
        EXPECT_TRUE(editor->IsLoading());
        EXPECT_TRUE(plat::EditorIsReadOnly(edit));
        EXPECT_FALSE(plat::fake::UserTypes(edit, "typed = 2")) << "the editor takes no input while loading";
        EXPECT_FALSE(runEnabled());
        EXPECT_FALSE(editor->WriteBacktestScript()) << "nothing runs while the code is on its way";
        EXPECT_FALSE(fs::exists(TempFolder + "/test.py"));

        ASSERT_TRUE(RunUntil([&] { return !editor->IsLoading() || form_->currentItem.Get() != menu.Get(); }));
        if (c.arrives) {
            EXPECT_EQ(form_->currentItem.Get(), menu.Get());
            EXPECT_EQ(editor->StrategyName(), "均線交叉") << "its NAME line may hold its name";
            EXPECT_NE(editorText().find("close = kvtb.get('日_K', 'adj_Close')"), std::string::npos) << editorText();
            EXPECT_NE(editorText(), MainForm::kCodeLoadingNotice);
            EXPECT_FALSE(plat::EditorIsReadOnly(edit));
            EXPECT_TRUE(runEnabled());
            EXPECT_EQ(plat::fake::MessageBoxes().size(), boxes);
        } else {
            EXPECT_EQ(form_->currentItem.Get(), nullptr) << "the strategy stays unopened";
            EXPECT_EQ(editorText(), "");
            EXPECT_FALSE(plat::EditorIsReadOnly(edit));
            ASSERT_EQ(plat::fake::MessageBoxes().size(), boxes + 1);
            EXPECT_EQ(plat::fake::MessageBoxes().back().text, "無法下載策略「均線交叉」的程式碼，請稍後再試。");
        }
        form_->SelectItem(nullptr);
        EXPECT_EQ(editor->StrategyName(), "");
    }
}

// A menu strategy whose code no download can fetch (its source is no https address) says so and
// stays unopened at once: the code shown before is not left to be edited or run in its name.
TEST_F(MainFormTest, AMenuStrategyWhoseDownloadCannotStartSaysSoAndStaysUnopened) {
    StartLoggedIn();
    PythonForm* editor = form_->GetCodeEditor();
    const plat::WindowId edit = editor->editor->Handle();
    auto mine = RefHolder<StrategyItem>::Adopt(new StrategyItem());
    mine->name = "mine";
    mine->data = "mine = 1\n";
    form_->SelectItem(mine.Get());
    ASSERT_EQ(plat::EditorGetText(edit), "mine = 1\n");
    auto menu = RefHolder<StrategyItem>::Adopt(new StrategyItem());
    menu->name = "均線交叉";
    menu->source = "http://menu.invalid/ma_cross.py";
    const std::size_t boxes = plat::fake::MessageBoxes().size();

    form_->SelectItem(menu.Get());
    EXPECT_EQ(form_->currentItem.Get(), nullptr) << "the strategy stays unopened";
    EXPECT_EQ(plat::EditorGetText(edit), "");
    EXPECT_FALSE(editor->IsLoading());
    EXPECT_FALSE(plat::ToolbarIsButtonEnabled(editor->toolbar, PythonForm::kRun));
    ASSERT_EQ(plat::fake::MessageBoxes().size(), boxes + 1);
    EXPECT_EQ(plat::fake::MessageBoxes().back().text, "無法下載策略「均線交叉」的程式碼，請稍後再試。");
}

}  // namespace
