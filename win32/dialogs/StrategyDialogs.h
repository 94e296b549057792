// The strategy and feedback dialogs of the main window and of the OpenGL view
// (tables 1002 to 1005), each run modally for one use:
// - save the editor's code as a new strategy in a chosen user folder (1002);
// - save the last backtest code as a new strategy the same way (1002);
// - edit the current strategy's name, direction, tags and description (1003);
// - send feedback to the management service (1004);
// - name a building-block strategy (1005).
#pragma once

#include <string>

#include "asynctask/RefCountable.h"
#include "plat/window.h"
#include "strategytree/PyFolder.h"
#include "mainframe/MainForm.h"
#include "strategytree/StrategyItem.h"

class GameForm;

// The dialogs' control ids.
enum StrategyDialogControl {
    kDialogName = 1005,
    kDialogChooser = 1006,
    kDialogTags = 1012,
    kDialogDescription = 1013,
    kDialogTrade = 1014,
    kDialogSubject = 1010,
    kDialogContent = 1011,
};

// Each answers the result the dialog ended with (plat::IDOK, plat::IDCANCEL;
// the feedback dialog 0 once the service took the feedback).
// The editor's code as a new strategy in a chosen member's folder; `show`:
// that folder is shown with the new strategy current afterwards.
int SaveAsStrategyDialog(MainForm& form, bool show = true);
int SaveBacktestCodeDialog(GameForm& view);
// `code` (what the backtest window shows) as a new strategy the same way; the
// dialog is owned by `owner` (the window showing the code) when given;
// `show`: the new strategy is offered to the main editor afterwards (else the
// member is told which folder holds it).
int SaveBacktestCodeDialog(GameForm& view, const std::string& code, plat::WindowId owner = plat::kNoWindow,
                           bool show = true);
int StrategyPropertiesDialog(MainForm& form);

// What a save dialog answered with 確定 describes: a new strategy and the
// member's folder it goes into. Nothing has changed yet: Place puts it there
// and writes the tree (`show`: the folder is shown and the strategy made
// current, after the unsaved-code question). A write that fails leaves it
// there, kept in this run, as the member is told.
struct ChosenStrategy {
    RefHolder<PyFolder> folder;
    RefHolder<StrategyItem> item;
    explicit operator bool() const { return folder.Get() != nullptr && item.Get() != nullptr; }
    MainForm::Placement Place(MainForm& form, bool show) const;
};
// The save dialogs alone, for a close that makes its saves only after its
// last dialog: the editor's code, or `code` shown in the window `owner`;
// empty after 取消.
ChosenStrategy AskSaveAsStrategy(MainForm& form);
ChosenStrategy AskSaveCodeAsStrategy(GameForm& view, const std::string& code, plat::WindowId owner);
// Places a strategy saved from a code window and tells the member: with
// `show` the strategy page shows it, else the member hears which folder holds
// it (a failed write was told instead). False only for an empty choice.
bool PlaceSavedCode(MainForm& form, const ChosenStrategy& chosen, bool show);
int FeedbackDialog(MainForm& form);
// True after OK, with the name and description replaced; false after Cancel
// with both unchanged.
bool AskStrategyName(GameForm& view, std::string& name, std::string& description);

// Makes the page strip's feedback button and the OpenGL view's save and
// name requests run these dialogs.
void InstallStrategyDialogs();
