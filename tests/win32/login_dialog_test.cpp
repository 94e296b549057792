// The member login dialog on the in-memory backend against the local
// management service: the dialog runs its real modal loop, and each test plays
// the user through steps that run whenever that loop is idle.
#include "login/LoginDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ModalSteps.h"
#include "ServiceTestSupport.h"
#include "globals/ProgramValues.h"
#include "globals/Resources.h"
#include "plat/dialog.h"
#include "plat/widgets.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class LoginDialogTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The running program is as new as the service's: no update offer
        // unless a test makes one.
        savedVersion_ = ProgramVersion;
        SetProgramVersion("1.0.0");
        savedResources_ = ResourceRoot;
        ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
        savedTemp_ = TempFolder;
        TempFolder = folder_.Path("temp");
        fs::create_directories(TempFolder);
        center_->settingsPath = folder_.Path("tarnwick.xml");
        MakeMainForm();
    }
    void TearDown() override {
        plat::fake::SetIdleHook(nullptr);
        plat::fake::SetMessageBoxResponder(nullptr);
        dialog_.reset();
        main_.reset();
        TempFolder = savedTemp_;
        ResourceRoot = savedResources_;
        SetProgramVersion(savedVersion_);
        ServiceTest::TearDown();
    }

    // A hidden main form and a login dialog for it.
    void MakeMainForm() {
        main_ = std::make_unique<WinForm>();
        main_->isMainForm = true;
        main_->deleteOnClose = false;
        ASSERT_TRUE(main_->Create(plat::kNoWindow, 0));
        mainWindow_ = main_->Handle();
        dialog_ = std::make_unique<LoginDialog>(main_.get(), center_.get(), [this] { ++downloads_; });
        plat::PumpMessages();
    }

    // Runs the dialog with the user's steps (ModalSteps.h).
    bool RunWith(std::vector<Step> steps) {
        return RunModalSteps(steps, [this] { return dialog_->Run(); });
    }

    plat::WindowId Item(int id) const { return dialog_->Item(id); }
    std::string ErrorLine() const { return plat::GetWindowText(Item(LoginDialog::kErrorLine)); }
    // Types both fields and clicks the log-in button.
    Step LogIn(const std::string& account, const std::string& password) {
        return [=, this] {
            plat::fake::UserTypes(Item(LoginDialog::kAccount), account);
            plat::fake::UserTypes(Item(LoginDialog::kPassword), password);
            return plat::fake::UserClicks(Item(LoginDialog::kLogIn));
        };
    }
    Step Click(int id) {
        return [=, this] { return plat::fake::UserClicks(Item(id)); };
    }
    Step ErrorLineBecomes(const std::string& text) {
        return [=, this] { return ErrorLine() == text; };
    }
    // The program was ended: the main window is gone and WM_QUIT waits.
    void ExpectProgramEnded() {
        EXPECT_FALSE(plat::IsWindow(mainWindow_));
        EXPECT_TRUE(plat::PumpMessages());
    }

    testsupport::TempFolder folder_;
    std::string savedTemp_;
    std::string savedResources_;
    std::string savedVersion_;
    std::unique_ptr<WinForm> main_;
    plat::WindowId mainWindow_ = plat::kNoWindow;
    std::unique_ptr<LoginDialog> dialog_;
    int downloads_ = 0;
};

TEST_F(LoginDialogTest, StartsWithRememberedFieldsCueBannersAndAVersionRequest) {
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember);
        center_->account.Set("remembered@tarnwick.test");
        center_->password.Set("secret");
        center_->keepId = center_->keepPwd = remember;
        MakeMainForm();
        bool checked = false;
        RunWith({[&] {
                     const plat::WindowId account = Item(LoginDialog::kAccount);
                     const plat::WindowId password = Item(LoginDialog::kPassword);
                     EXPECT_EQ(plat::GetWindowText(account), remember ? "remembered@tarnwick.test" : "");
                     EXPECT_EQ(plat::GetWindowText(password), remember ? "secret" : "");
                     EXPECT_EQ(plat::EditGetCueBanner(account), "帳號");
                     EXPECT_EQ(plat::EditGetCueBanner(password), "密碼");
                     EXPECT_EQ(plat::EditGetLimit(account), 255);
                     EXPECT_EQ(plat::EditGetLimit(password), 16);
                     EXPECT_TRUE(plat::fake::ControlOf(password)->password);
                     EXPECT_EQ(ErrorLine(), "");
                     EXPECT_EQ(center_->managementReplyWindow.load(), dialog_->Handle());
                     EXPECT_EQ(plat::SendMessage(dialog_->Handle(), plat::WM_NCHITTEST, 0, 0), plat::HTCAPTION);
                     checked = true;
                     return true;
                 },
                 [&] { return !Logged("/NovenApi").empty(); },  // the version request went out
                 Click(LoginDialog::kClose)});
        EXPECT_TRUE(checked);
    }
}

TEST_F(LoginDialogTest, EmptyFieldsAndEnterSendNothingAndAClickLogsIn) {
    const bool loggedIn = RunWith({
        Click(LoginDialog::kLogIn),
        ErrorLineBecomes("*請輸入帳號"),
        LogIn(kDemoAccount, ""),
        ErrorLineBecomes("*請輸入密碼"),
        [&] {
            // The button activated by Enter: ignored.
            plat::fake::SetKeyDown(plat::VK_RETURN, true);
            plat::SetWindowText(Item(LoginDialog::kErrorLine), "probe");
            LogIn(kDemoAccount, kDemoPassword)();
            plat::fake::SetKeyDown(plat::VK_RETURN, false);
            return ErrorLine() == "probe" && center_->memberLoginState.Get() == 0;
        },
        LogIn(kDemoAccount, kDemoPassword),
    });
    EXPECT_TRUE(loggedIn);
    EXPECT_EQ(center_->memberLoginState.Get(), 2);
    EXPECT_EQ(downloads_, 1);
    EXPECT_TRUE(plat::IsWindowVisible(mainWindow_));
    EXPECT_FALSE(plat::IsWindow(Item(LoginDialog::kAccount)));
    // The token request names the main window as its reply window.
    EXPECT_EQ(center_->aiReplyWindow.load(), mainWindow_);
    EXPECT_TRUE(fs::exists(center_->settingsPath));
}

TEST_F(LoginDialogTest, FailureShowsItsLineAndLongFieldsAreCutTo31Characters) {
    const std::string longAccount(40, 'a');
    const bool loggedIn = RunWith({
        LogIn(longAccount + "帳", "wrong-password-12"),
        ErrorLineBecomes("*登入失敗，帳號或密碼錯誤"),
        Click(LoginDialog::kClose),
    });
    EXPECT_FALSE(loggedIn);
    const std::vector<JsonNode> opened = Opened("PEV_O_01");
    ASSERT_EQ(opened.size(), 1u);
    // The password field holds 16 characters at most; the account is cut to 31.
    EXPECT_EQ(Member(opened[0], "text").rfind(R"({"account":")" + std::string(31, 'a') + R"(","pwd":"wrong-password-1",)",
                                              0),
              0u)
        << Member(opened[0], "text");
    ExpectProgramEnded();
    EXPECT_FALSE(plat::IsWindowVisible(mainWindow_));
    EXPECT_EQ(downloads_, 0);
}

TEST_F(LoginDialogTest, RememberFlagsRedrawAtOnceAndReachTheSettingsOnlyAfterLogin) {
    std::vector<std::string> drawn;
    const bool loggedIn = RunWith({
        [&] {
            drawn = plat::fake::PaintOwnerButton(Item(LoginDialog::kRememberAccount));
            return true;
        },
        Click(LoginDialog::kRememberAccount),
        [&] {
            const auto after = plat::fake::PaintOwnerButton(Item(LoginDialog::kRememberAccount));
            EXPECT_NE(after.at(0).find("icons/157.png"), std::string::npos) << after.at(0);
            EXPECT_EQ(plat::fake::CountCalls("button.redraw", Item(LoginDialog::kRememberAccount)), 1);
            EXPECT_FALSE(fs::exists(center_->settingsPath));
            return true;
        },
        LogIn(kDemoAccount, kDemoPassword),
    });
    ASSERT_TRUE(loggedIn);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_NE(drawn[0].find("icons/158.png"), std::string::npos) << drawn[0];
    EXPECT_NE(drawn[1].find("記住帳號"), std::string::npos) << drawn[1];
    WickCenter reread(connection_);
    ASSERT_TRUE(reread.LoadSettings(center_->settingsPath));
    EXPECT_TRUE(reread.keepId);
    EXPECT_FALSE(reread.keepPwd);
    EXPECT_EQ(reread.account.Get(), kDemoAccount);
}

TEST_F(LoginDialogTest, LogInButtonIsARoundedBlueButtonWithWhiteText) {
    std::vector<std::string> drawn;
    RunWith({[&] {
                 drawn = plat::fake::PaintOwnerButton(Item(LoginDialog::kLogIn));
                 return true;
             },
             Click(LoginDialog::kClose)});
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_NE(drawn[0].find("corner 10x10 fill 0xca5e5a outline 0xca5e5a"), std::string::npos) << drawn[0];
    EXPECT_NE(drawn[1].find("會員登入 color 0xffffff"), std::string::npos) << drawn[1];
}

TEST_F(LoginDialogTest, AcceptedUpdateDownloadsIntoTheTempFolderAndEndsTheProgram) {
    ASSERT_TRUE(Control("/_sim/management", "currentVersion=1.0.0&updateVersion=1.0.1"));
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall& box) {
        return box.type == plat::MB_YESNO ? plat::IDYES : plat::IDOK;
    });
    EXPECT_FALSE(RunWith({}));
    const auto& boxes = plat::fake::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "有新的程式版本，要下載更新嗎？");
    EXPECT_EQ(boxes[1].text, "下載更新完畢，即將重新啟動程式");
    EXPECT_TRUE(fs::exists(fs::path(TempFolder) / "Tarnwick_Patch.exe"));
    ExpectProgramEnded();
}

TEST_F(LoginDialogTest, DeclinedOrFailedUpdateLeavesTheLoginUsable) {
    const struct {
        int answer;
        const char* scenario;
        std::vector<std::string> boxes;
    } cases[] = {{plat::IDNO, "", {"有新的程式版本，要下載更新嗎？"}},
                 {plat::IDYES, "status=404", {"有新的程式版本，要下載更新嗎？", "下載更新失敗"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        services_->Reset();
        ASSERT_TRUE(Control("/_sim/management", "currentVersion=1.0.0&updateVersion=1.0.1"));
        if (*c.scenario) services_->SetScenario("/files/", c.scenario);
        const std::size_t before = plat::fake::MessageBoxes().size();
        plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall&) { return c.answer; });
        MakeMainForm();
        EXPECT_TRUE(RunWith({[&] { return plat::fake::MessageBoxes().size() == before + c.boxes.size(); },
                             LogIn(kDemoAccount, kDemoPassword)}));
        std::vector<std::string> texts;
        for (std::size_t i = before; i < plat::fake::MessageBoxes().size(); ++i)
            texts.push_back(plat::fake::MessageBoxes()[i].text);
        EXPECT_EQ(texts, c.boxes);
        EXPECT_FALSE(fs::exists(fs::path(TempFolder) / "Tarnwick_Patch.exe"));
    }
}

// The account typed, Tab, the password typed: each lands in its own field.
// Tab goes on through the remember boxes and the buttons in table order;
// Enter in a field logs nobody in (the button has to be clicked).
TEST_F(LoginDialogTest, TabMovesFromTheAccountToThePasswordAndRoundTheButtons) {
    std::vector<int> visited;
    const bool loggedIn = RunWith({
        [&] {
            // No field has the focus at first: both cue banners show.
            EXPECT_EQ(plat::fake::CueBannerShown(Item(LoginDialog::kAccount)), "帳號");
            EXPECT_EQ(plat::fake::CueBannerShown(Item(LoginDialog::kPassword)), "密碼");
            plat::fake::UserPressesKey(plat::VK_TAB);
            plat::fake::UserTypes(plat::GetFocus(), kDemoAccount);
            plat::fake::UserPressesKey(plat::VK_TAB);
            plat::fake::UserTypes(plat::GetFocus(), kDemoPassword);
            plat::fake::UserPressesKey(plat::VK_RETURN);
            for (int i = 0; i < 5; ++i) {
                plat::fake::UserPressesKey(plat::VK_TAB);
                visited.push_back(plat::GetControlId(plat::GetFocus()));
            }
            return true;
        },
        [&] {
            EXPECT_EQ(center_->memberLoginState.Get(), 0) << "Enter logged in";
            return plat::fake::UserClicks(Item(LoginDialog::kLogIn));
        },
    });
    EXPECT_TRUE(loggedIn);
    EXPECT_EQ(visited, (std::vector<int>{LoginDialog::kRememberAccount, LoginDialog::kRememberPassword,
                                         LoginDialog::kLogIn, LoginDialog::kClose, LoginDialog::kAccount}));
    EXPECT_EQ(center_->account.Get(), kDemoAccount);
}

// On a screen too small for the dialog's design size it is laid out compactly:
// the whole dialog and every control, the notice lines too, lie inside the
// work area and inside the dialog, none over another, and the login works.
TEST_F(LoginDialogTest, FitsTheWorkAreaWithNoControlOverAnother) {
    const plat::Rect designed{0, 0, 1920, 1040};
    for (const plat::Rect work : {designed, plat::Rect{0, 0, 1000, 650}, plat::Rect{0, 24, 800, 524},
                                  plat::Rect{0, 0, 640, 400}}) {
        SCOPED_TRACE(testing::Message() << work.Width() << "x" << work.Height() << "+" << work.top);
        plat::fake::SetWorkArea(work);
        MakeMainForm();
        const auto inside = [](const plat::Rect& inner, const plat::Rect& outer) {
            return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
                   inner.bottom <= outer.bottom;
        };
        std::vector<plat::Rect> controls;
        plat::Rect dialog;
        const bool loggedIn = RunWith({[&] {
                                           dialog = plat::GetWindowRect(dialog_->Handle());
                                           for (int i = 0; i < plat::GetChildCount(dialog_->Handle()); ++i)
                                               controls.push_back(
                                                   plat::GetWindowRect(plat::GetChild(dialog_->Handle(), i)));
                                           return true;
                                       },
                                       LogIn(kDemoAccount, kDemoPassword)});
        plat::fake::SetWorkArea(designed);
        EXPECT_TRUE(loggedIn);
        EXPECT_TRUE(inside(dialog, work)) << dialog.left << "," << dialog.top << " to " << dialog.right << ","
                                          << dialog.bottom;
        ASSERT_EQ(controls.size(), 9u);
        for (std::size_t a = 0; a < controls.size(); ++a) {
            EXPECT_TRUE(inside(controls[a], dialog)) << "control " << a << " leaves the dialog";
            EXPECT_GT(controls[a].Height(), 0) << "control " << a;
            for (std::size_t b = a + 1; b < controls.size(); ++b) {
                const plat::Rect& ra = controls[a];
                const plat::Rect& rb = controls[b];
                EXPECT_FALSE(ra.left < rb.right && rb.left < ra.right && ra.top < rb.bottom && rb.top < ra.bottom)
                    << "control " << a << " lies over control " << b;
            }
        }
    }
}

TEST_F(LoginDialogTest, EscapeAndTheWindowsCloseBothEndTheProgram) {
    for (const std::uint32_t message : {plat::WM_KEYDOWN, plat::WM_CLOSE}) {
        SCOPED_TRACE(message);
        MakeMainForm();
        EXPECT_FALSE(RunWith({[&] {
            plat::SendMessage(dialog_->Handle(), message, plat::VK_ESCAPE, 0);
            return true;
        }}));
        ExpectProgramEnded();
    }
}

}  // namespace
