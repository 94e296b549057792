// The main window on the in-memory backend against the local services: the
// constructor builds the whole program (pool, connection, WickCenter, every
// child window) and runs the real login dialog, which each test plays through
// steps that run while the dialog's modal loop idles.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CountingSurface.h"
#include "ModalSteps.h"
#include "ServiceTestSupport.h"
#include "ViewTestSupport.h"
#include "gameform/GameForm.h"
#include "globals/ProgramValues.h"
#include "globals/Resources.h"
#include "login/LoginDialog.h"
#include "mainframe/MainForm.h"
#include "render/RecordingRenderDevice.h"
#include "strategytree/StrategyFiles.h"
#include "strategytree/StrategyItem.h"
#include "support/LoadRule.h"
#include "support/TempFolder.h"

class MainFormFixture : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        savedVersion_ = ProgramVersion;
        SetProgramVersion("1.0.0");
        savedResources_ = ResourceRoot;
        ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
        savedFolders_ = {BaseFolder, SaveFolder, TempFolder};
        UseFixedMetricsFonts();
        savedFactory_ = MainForm::MakeGameForm();
        MainForm::MakeGameForm() = [](plat::WindowId parent) {
            return new GameForm(parent, std::make_unique<CountingSurface>(true),
                                std::make_unique<RecordingRenderDevice>());
        };
        // The form is no service test's window: the pool it makes is its own.
        pool_.Stop();
        GlobalScheduler = nullptr;
    }
    void TearDown() override {
        plat::fake::SetIdleHook(nullptr);
        form_.reset();
        MainForm::MakeGameForm() = savedFactory_;
        // The form installed the program's dialogs.
        MainForm::FeedbackDialog() = nullptr;
        GameForm::SaveBacktestCodeDialog() = nullptr;
        GameForm::StrategyNameDialog() = nullptr;
        GameForm::AskToSaveWindowCode() = nullptr;
        RTContext::MakeFont() = nullptr;
        BaseFolder = savedFolders_[0];
        SaveFolder = savedFolders_[1];
        TempFolder = savedFolders_[2];
        ResourceRoot = savedResources_;
        SetProgramVersion(savedVersion_);
        ServiceTest::TearDown();
    }

    // Builds the form in the base folder, playing the login with the steps.
    void Start(std::vector<Step> steps) {
        form_ = RunModalSteps(steps, [] { return std::make_unique<MainForm>(); });
    }
    static plat::WindowId Login() { return plat::FindWindow("LoginDialog", ""); }
    static plat::WindowId LoginItem(int id) { return GetDlgItem(Login(), id); }
    static Step LogIn() {
        return [] {
            if (!plat::IsWindowVisible(Login())) return false;
            plat::fake::UserTypes(LoginItem(LoginDialog::kAccount), kDemoAccount);
            plat::fake::UserTypes(LoginItem(LoginDialog::kPassword), kDemoPassword);
            return plat::fake::UserClicks(LoginItem(LoginDialog::kLogIn));
        };
    }
    static Step Cancel() {
        return [] { return plat::IsWindowVisible(Login()) && plat::fake::UserClicks(LoginItem(LoginDialog::kClose)); };
    }
    void StartLoggedIn() {
        Start({LogIn()});
        ASSERT_TRUE(form_->IsLoggedIn());
    }
    // Runs the main loop's passes until `done` (false after 20 s on a quiet
    // machine, stretched by the load, or at WM_QUIT).
    bool RunUntil(const std::function<bool()>& done) {
        load_rule::Deadline deadline{std::chrono::seconds(20)};
        while (!done()) {
            if (plat::PumpMessages() || deadline.Passed()) return false;
            form_->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    std::string Saved(const char* name) const { return SaveFolder + "/" + name; }
    // The main window's command `id`, as its toolbar or a menu sends it.
    plat::LResult Command(int id) {
        return plat::SendMessage(form_->Handle(), plat::WM_COMMAND, plat::MakeWParam(id, 0), 0);
    }
    static plat::Rect Bounds(WinForm* form) {
        const plat::Rect screen = plat::GetWindowRect(form->Handle());
        const plat::Point origin = plat::ScreenToClient(plat::GetParent(form->Handle()), {screen.left, screen.top});
        return {origin.x, origin.y, origin.x + screen.Width(), origin.y + screen.Height()};
    }

    // A menu strategy's code as a download leaves it, so the strategy opens without one (its
    // stand-in source is no https address and would be refused).
    static void PutDownloadedCode(const StrategyItem& item, const std::string& code) {
        ASSERT_TRUE(SaveEncryptedText(item.LocalCodePath(), code)) << item.LocalCodePath();
    }

    testsupport::TempFolder base_{testsupport::TempFolder::kMakeCurrent};
    std::unique_ptr<MainForm> form_;
    MainForm::GameFormFactory savedFactory_;
    std::vector<std::string> savedFolders_;
    std::string savedResources_;
    std::string savedVersion_;
};
