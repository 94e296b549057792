// Screens on a real screen manager: the recording device with the
// fixed-metrics font, a 640 x 480 desktop, layout files written into a
// temporary folder, and a small screen class that notes what happens to it
// in a journal shared by the test.
#pragma once

#include "Lumo/support/FixedMetricsDevice.h"
#include "controls/ControlBase.h"
#include "designer/DesignerObject.h"
#include "desktop/DesktopManager.h"
#include "project/UIProject.h"
#include "render/RecordingRenderDevice.h"
#include "support/TempFolder.h"
#include "ui/MessageBoxUI.h"
#include "ui/UI.h"
#include "ui/UIManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using Journal = std::vector<std::string>;

// A layout "Object" element: a control of `kind` named `name` at the rectangle.
inline std::string LayoutObject(const std::string& name, int kind, int left, int top, int width, int height) {
    return "<Object><Name>" + name + "</Name><Type>" + std::to_string(kind) + "</Type><Property><Left>" +
           std::to_string(left) + "</Left><Top>" + std::to_string(top) + "</Top><Width>" + std::to_string(width) +
           "</Width><Height>" + std::to_string(height) + "</Height></Property></Object>";
}
constexpr int kButtonKind = 0;
constexpr int kPanelKind = 2;

// Notes its events, updates, activations, results and deletion in the
// journal; handles the event codes listed in `handles`; BindControls runs
// `bind` with the create context.
template <typename Base>
class NotingScreen : public Base {
public:
    template <typename... Args>
    NotingScreen(Journal& journal, std::string tag, Args&&... args)
        : Base(std::forward<Args>(args)...), journal_(journal), tag_(std::move(tag)) {}
    ~NotingScreen() override {
        Note("deleted");
        if (onDelete) onDelete();
    }
    const char* GetClassName() const override { return "NotingScreen"; }
    UI* CreateInstance() const override { return nullptr; }

    void BindControls(UICreateContext& context) override {
        if (bind) bind(*this, context);
    }
    void OnEvent(const UIEvent& event, bool& handled) override {
        Note("event " + std::to_string(event.code));
        if (onEvent) onEvent(event);
        if (handles.count(event.code) != 0) handled = true;
    }
    void Update(float seconds) override { Note("update " + std::to_string(seconds)); }
    void OnActivate(bool active) override { Note(active ? "activate" : "deactivate"); }
    void OnMoved(int oldX, int oldY, int newX, int newY) override {
        Note("moved " + std::to_string(oldX) + "," + std::to_string(oldY) + " " + std::to_string(newX) + "," +
             std::to_string(newY));
    }
    void MessageBoxResult(const MessageBoxRequest& request, int result) override {
        Note("box result " + request.Text + " " + std::to_string(result));
    }
    void MessageBoxPrepare(MessageBoxRequest& request, bool& accept) override {
        Note("box prepare " + request.Text);
        if (prepare) prepare(request, accept);
    }
    void OnMessageBoxResult(UI* closed, int result) override {
        Note("result " + std::to_string(result));
        Base::OnMessageBoxResult(closed, result);
    }
    void Queue(MessageBoxRequest request) { this->messageBoxQueue_.push_back(std::move(request)); }
    // A control of the screen's project by layout name.
    ControlBase* Control(const std::string& name) const {
        DesignerObject* object = this->GetProject().FindObject(name);
        return object != nullptr ? object->GetControl() : nullptr;
    }

    std::function<void(NotingScreen&, UICreateContext&)> bind;
    std::function<void(const UIEvent&)> onEvent;
    std::function<void(MessageBoxRequest&, bool&)> prepare;
    std::function<void()> onDelete;
    std::set<int> handles;

private:
    void Note(const std::string& what) { journal_.push_back(tag_ + ": " + what); }

    Journal& journal_;
    std::string tag_;
};

using Screen = NotingScreen<UI>;
using Box = NotingScreen<MessageBoxUI>;

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseWithFixedMetrics(device_, 640, 480);
        manager_ = std::make_unique<UIManager>();
        UIManager::SetCurrent(manager_.get());
    }
    void TearDown() override {
        manager_.reset();
        RenderDevice::SetCurrent(nullptr);
    }

    // Writes the layout file with these objects and answers its name.
    std::string Layout(const std::string& objects, const std::string& name = "screen.xml") {
        std::ofstream(folder_.Path(name)) << "<?xml version=\"1.0\"?>\n<RZProject><Objects>" << objects
                                          << "</Objects></RZProject>\n";
        return folder_.Path(name);
    }
    // A new screen (the manager deletes it once destroyed), loaded from the
    // objects when they are given.
    Screen* NewScreen(const std::string& tag, const std::string& objects = "",
                      std::function<void(Screen&, UICreateContext&)> bind = nullptr) {
        auto* screen = new Screen(journal_, tag, tag);
        screen->bind = std::move(bind);
        if (!objects.empty()) {
            EXPECT_TRUE(screen->LoadLayout(Layout(objects, tag + ".xml")));
        }
        return screen;
    }
    // The journal lines so far, emptied.
    Journal Take() {
        Journal lines;
        lines.swap(journal_);
        return lines;
    }
    DesktopManager& Desktop() { return *manager_->GetDesktop(); }
    // A left click at the desktop point through the host's input codes.
    void Click(int x, int y) {
        const UIPoint point{x, y};
        manager_->DispatchInput(ui_input::kPointerMove, &point);
        manager_->DispatchInput(ui_input::kLeftDown, &point);
        manager_->DispatchInput(ui_input::kLeftUp, &point);
    }

    Journal journal_;
    testsupport::TempFolder folder_;
    RecordingRenderDevice device_;
    std::unique_ptr<UIManager> manager_;
};
