#include "dialogs/StrategyDialogs.h"

#include <functional>
#include <utility>

#include "dialogs/RoundedDialog.h"
#include "globals/ProgramValues.h"
#include "editor/PythonForm.h"
#include "gameform/GameForm.h"
#include "mainframe/MainForm.h"
#include "mainframe/MainFormTree.h"
#include "mainframe/PageForm.h"
#include "plat/dialog.h"
#include "plat/widgets.h"
#include "strategytree/PyNode.h"
#include "strategytree/StrategyItem.h"
#include "text/TextConvert.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/WickCenter.h"

namespace {

constexpr const char* kChooseFolder = "請先選擇要儲存的目的資料夾。";
constexpr const char* kEmptyName = "策略名稱不得為空白。";
constexpr const char* kLongName = "策略名稱最多 254 個字，請縮短後再按確定。";

// The strategy name as typed, its first line; a blank one, or one longer
// than a name keeps, is refused with a message and the dialog stays open.
bool TakeName(const RoundedDialog& dialog, std::string& name) {
    // Read whole: a line break may stand beyond the field's limit.
    name = plat::GetWindowText(dialog.Item(kDialogName));
    switch (CheckTypedName(name)) {
        case NameCheck::kBlank: dialog.Tell(kEmptyName, kDialogName); return false;
        case NameCheck::kTooLong: dialog.Tell(kLongName, kDialogName); return false;
        case NameCheck::kOk: return true;
    }
    return false;
}

// Table 1002 for both save dialogs: the folder chooser, a name and a
// description; OK makes a new strategy in the chosen folder.
class SaveStrategyDialog : public RoundedDialog {
public:
    // `keep` tells the chooser's keeper about it (null once it is gone).
    using Keeper = std::function<void(MainForm::PyDialogTreeView*)>;
    // Owned by `owner` (the window whose code is saved; the main window when
    // none is given), which it stays above. The main window takes no input
    // meanwhile either way: the chooser mirrors its tree.
    SaveStrategyDialog(MainForm& form, Keeper keep, plat::WindowId owner = plat::kNoWindow)
        : RoundedDialog(1002, owner != plat::kNoWindow ? owner : form.Handle()), form_(form), keep_(std::move(keep)) {
        if (owner_ != form.Handle()) KeepDisabledWhileOpen(form.Handle());
    }

protected:
    // The new strategy's code and what else it takes over.
    virtual void Fill(StrategyItem& item) = 0;

    void OnInit() override {
        const plat::WindowId placeholder = Item(kDialogChooser);
        if (placeholder == plat::kNoWindow) return;
        chooser_ = new MainForm::PyDialogTreeView(placeholder, form_);
        keep_(chooser_);
    }

    // Asks for a folder; the keyboard goes to the folder chooser.
    void TellChooseFolder() {
        Tell(kChooseFolder);
        if (chooser_ != nullptr && plat::IsWindowVisible(window)) plat::SetFocus(chooser_->Tree());
    }

    void OnOk() override {
        if (chooser_ == nullptr || chooser_->CurrentFolder() == nullptr) {
            TellChooseFolder();
            return;
        }
        std::string name;
        if (!TakeName(*this, name)) return;
        PyFolder* target = chooser_->ChosenMainFolder(form_);
        if (target == nullptr) {
            TellChooseFolder();
            return;
        }
        auto item = RefHolder<StrategyItem>::Adopt(new StrategyItem());
        item->name = name;
        item->description = FieldText(kDialogDescription);
        Fill(*item);
        target_ = RefHolder<PyFolder>(target);
        item_ = item;
        CloseChooser();
        EndDialog(plat::IDOK);
    }

public:
    // After the dialog has ended with OK: the new strategy and its folder.
    // Placing it may ask about the editor's unsaved code, which is why it
    // waits until this dialog and its chooser are gone.
    ChosenStrategy Chosen() const { return ChosenStrategy{target_, item_}; }

protected:

    void OnCancel() override {
        CloseChooser();
        EndDialog(plat::IDCANCEL);
    }

    void CloseChooser() {
        if (chooser_ == nullptr) return;
        MainForm::PyDialogTreeView* chooser = std::exchange(chooser_, nullptr);
        keep_(nullptr);
        const bool deletesItself = chooser->deleteOnClose;
        chooser->Close();
        if (!deletesItself) delete chooser;
    }

    MainForm& form_;

private:
    Keeper keep_;
    MainForm::PyDialogTreeView* chooser_ = nullptr;
    RefHolder<PyFolder> target_;
    RefHolder<StrategyItem> item_;
};

// From the main window: the editor's code, with the current strategy's
// name, description, direction and tags as a start.
class SaveAsDialog final : public SaveStrategyDialog {
public:
    explicit SaveAsDialog(MainForm& form)
        : SaveStrategyDialog(form, [&form](MainForm::PyDialogTreeView* chooser) { form.folderChooser = chooser; }) {}

protected:
    void OnInit() override {
        SaveStrategyDialog::OnInit();
        if (const StrategyItem* current = form_.currentItem.Get()) {
            SetFieldText(kDialogName, current->name);
            SetFieldText(kDialogDescription, current->description);
        }
    }
    void Fill(StrategyItem& item) override {
        if (const StrategyItem* current = form_.currentItem.Get()) {
            item.trade = current->trade;
            item.tag = current->tag;
        }
        if (PythonForm* editor = form_.GetCodeEditor()) editor->GetCode(item.data);
    }
};

// Kept by the OpenGL view while it runs, so the view starts no second one.
// Saves the code it was given: what the backtest window shows, or the last
// backtest code.
class BacktestSaveDialog final : public SaveStrategyDialog {
public:
    BacktestSaveDialog(MainForm& form, GameForm& view, std::string code, plat::WindowId owner)
        : SaveStrategyDialog(
              form, [&view](MainForm::PyDialogTreeView* chooser) { view.folderChooser = chooser; }, owner),
          code_(std::move(code)) {}

protected:
    void Fill(StrategyItem& item) override { item.data = code_; }

private:
    std::string code_;
};

class PropertiesDialog final : public RoundedDialog {
public:
    explicit PropertiesDialog(MainForm& form) : RoundedDialog(1003, form.Handle()), form_(form) {}

protected:
    void OnInit() override {
        // The strategy the dialog opened on: another window (Python回測, the floating editor) may
        // put another one into the main window's editor meanwhile.
        item_ = RefHolder<StrategyItem>(form_.currentItem.Get());
        const StrategyItem* item = item_.Get();
        plat::ComboAddString(Item(kDialogTrade), "多");
        plat::ComboAddString(Item(kDialogTrade), "空");
        if (item == nullptr) return;
        std::string trade;
        WideToUtf8(item->TradeText(), trade);
        SetFieldText(kDialogTrade, trade);
        SetFieldText(kDialogName, item->name);
        SetFieldText(kDialogTags, item->tag);
        SetFieldText(kDialogDescription, item->description);
    }
    void OnOk() override {
        StrategyItem* item = item_.Get();
        std::string name;
        if (!TakeName(*this, name)) return;
        if (item != nullptr) {
            item->name = name;
            item->SetTradeText(ToUtf16(FieldText(kDialogTrade)));
            item->tag = FieldText(kDialogTags);
            item->description = FieldText(kDialogDescription);
            form_.UpdateListRow(item);
        }
        EndDialog(plat::IDOK);
    }

private:
    static std::u16string ToUtf16(const std::string& utf8) {
        std::u16string wide;
        Utf8ToWide(utf8, wide);
        return wide;
    }
    MainForm& form_;
    RefHolder<StrategyItem> item_;
};

class FeedbackForm final : public RoundedDialog {
public:
    explicit FeedbackForm(MainForm& form) : RoundedDialog(1004, form.Handle()), form_(form) {}

protected:
    void OnInit() override {
        SetFieldText(kDialogSubject, "");
        SetFieldText(kDialogContent, "");
    }
    void OnOk() override {
        const std::string subject = FieldText(kDialogSubject);
        const std::string content = FieldText(kDialogContent, kLongFieldChars);
        if (subject.empty()) {
            Tell("請填寫主旨。", kDialogSubject);
            return;
        }
        if (content.empty()) {
            Tell("請填寫回報內容。", kDialogContent);
            return;
        }
        // Sent: the reply decides. Not sent: the dialog closes silently.
        WickCenter* center = form_.Center();
        if (center == nullptr || !center->RequestFeedback(subject, content, window)) EndDialog(plat::IDOK);
    }
    bool OnMessage(std::uint32_t message, plat::WParam wParam, plat::LParam) override {
        if (message != MSG_FEEDBACK_SENT) return false;
        const std::int32_t result = ResultFromWParam(wParam);
        if (result == 0) {
            // The dialog is gone before the confirmation shows.
            EndDialog(0);
            plat::MessageBox(owner_, "您的意見已經送出！", ProgramTitleUtf8(), plat::MB_OK);
        } else {
            Tell("意見送出時發生錯誤(" + std::to_string(result) + ")");
        }
        return true;
    }

private:
    MainForm& form_;
};

// The texts StrategyNameDialog shows and hands back.
std::string askedName;
std::string askedDescription;

class NameDialog final : public RoundedDialog {
public:
    explicit NameDialog(plat::WindowId owner) : RoundedDialog(1005, owner) {}

protected:
    void OnInit() override {
        SetFieldText(kDialogName, askedName);
        SetFieldText(kDialogDescription, askedDescription);
    }
    void OnOk() override {
        std::string name;
        if (!TakeName(*this, name)) return;
        askedName = name;
        askedDescription = FieldText(kDialogDescription, kLongFieldChars);
        EndDialog(plat::IDOK);
    }
};

}  // namespace

// While a dialog of the main window is open (策略屬性, a question about the editor's code), the
// strategy is stored without being shown: the dialog works on the strategy and the code it opened
// over, which a window that takes input meanwhile (Python回測) would otherwise replace beneath it.
MainForm::Placement ChosenStrategy::Place(MainForm& form, bool show) const {
    const bool mayShow = show && plat::IsWindowEnabled(form.Handle());
    return *this ? form.PlaceNewStrategy(*folder.Get(), item.Get(), mayShow) : MainForm::Placement{};
}

ChosenStrategy AskSaveAsStrategy(MainForm& form) {
    SaveAsDialog dialog(form);
    return dialog.Run() == plat::IDOK ? dialog.Chosen() : ChosenStrategy{};
}

int SaveAsStrategyDialog(MainForm& form, bool show) {
    const ChosenStrategy chosen = AskSaveAsStrategy(form);
    if (!chosen) return plat::IDCANCEL;
    // The new strategy holds the code (a failed write says so and keeps it
    // in this run): moving to its folder then asks nothing.
    if (PythonForm* editor = form.GetCodeEditor()) editor->SetDirty(false);
    chosen.Place(form, show);
    return plat::IDOK;
}

int SaveBacktestCodeDialog(GameForm& view) {
    if (GlobalMainForm == nullptr) return plat::IDCANCEL;
    WickCenter* center = GlobalMainForm->Center();
    return SaveBacktestCodeDialog(view, center != nullptr ? center->backtestCode.Get() : std::string());
}

ChosenStrategy AskSaveCodeAsStrategy(GameForm& view, const std::string& code, plat::WindowId owner) {
    if (GlobalMainForm == nullptr) return {};
    BacktestSaveDialog dialog(*GlobalMainForm, view, code, owner);
    return dialog.Run() == plat::IDOK ? dialog.Chosen() : ChosenStrategy{};
}

bool PlaceSavedCode(MainForm& form, const ChosenStrategy& chosen, bool show) {
    if (!chosen) return false;
    const std::string name = chosen.item->name;
    const MainForm::Placement placed = chosen.Place(form, show);
    // A strategy not written was told as kept in this run only: no word of
    // it saved follows.
    if (placed.shown) {
        if (placed.written)
            plat::MessageBox(form.Handle(), "已成功建立策略「" + name + "」。", ProgramTitleUtf8(), plat::MB_OK);
        if (PageForm* pages = form.GetPageForm()) pages->SelectPage(MainForm::kStrategyPage);
    } else if (placed.written) {
        // The member kept the editor's code: the strategy waits in its folder.
        plat::MessageBox(form.Handle(), "策略「" + name + "」已儲存至「" + chosen.folder->name + "」資料夾。",
                         ProgramTitleUtf8(), plat::MB_OK);
    }
    return true;
}

int SaveBacktestCodeDialog(GameForm& view, const std::string& code, plat::WindowId owner, bool show) {
    const ChosenStrategy chosen = AskSaveCodeAsStrategy(view, code, owner);
    if (!chosen || GlobalMainForm == nullptr) return plat::IDCANCEL;
    return PlaceSavedCode(*GlobalMainForm, chosen, show) ? plat::IDOK : plat::IDCANCEL;
}

int StrategyPropertiesDialog(MainForm& form) { return PropertiesDialog(form).Run(); }

int FeedbackDialog(MainForm& form) { return FeedbackForm(form).Run(); }

bool AskStrategyName(GameForm& view, std::string& name, std::string& description) {
    askedName = name;
    askedDescription = description;
    if (NameDialog(view.Handle()).Run() != plat::IDOK) return false;
    name = askedName;
    description = askedDescription;
    return true;
}

void InstallStrategyDialogs() {
    MainForm::FeedbackDialog() = [](MainForm& form) { FeedbackDialog(form); };
    GameForm::SaveBacktestCodeDialog() = [](GameForm& view) {
        return SaveBacktestCodeDialog(view) == plat::IDOK;
    };
    GameForm::StrategyNameDialog() = [](GameForm& view, std::string& name, std::string& description) {
        return AskStrategyName(view, name, description);
    };
    GameForm::AskToSaveWindowCode() = [](GameForm& view, PythonForm& window) -> std::function<bool()> {
        std::string code;
        if (!window.GetCode(code) || code.empty()) return {};
        ChosenStrategy chosen = AskSaveCodeAsStrategy(view, code, window.Handle());
        if (!chosen) return {};
        return [chosen] {
            // The program is on its way out: the member hears where it went.
            return GlobalMainForm != nullptr && PlaceSavedCode(*GlobalMainForm, chosen, false);
        };
    };
}
