// Controls on the recording device with the fixed-metrics font (size 10:
// 5 x 10 pixels per character below U+1100, 10 x 10 for CJK), a desktop
// manager whose sound hook records the names played, a screen-like handler
// owner, and small bitmaps for the kinds that draw images.
#pragma once

#include "Lumo/image/ImageFixtures.h"
#include "controls/ControlBase.h"
#include "designer/DesignerObject.h"
#include "desktop/DesktopManager.h"
#include "Lumo/support/FixedMetricsDevice.h"
#include "image/Image.h"
#include "render/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The recording device, also noting the text colour of every text draw.
class TextColorDevice : public RecordingRenderDevice {
public:
    bool DrawText(std::string_view text, int x, int y) override {
        textColors.push_back(GetTextColor());
        return RecordingRenderDevice::DrawText(text, x, y);
    }
    std::vector<std::uint32_t> textColors;
};

// A screen stand-in: its member functions note every event they receive.
struct EventLog {
    std::vector<std::string> events;
    ControlBase* last = nullptr;

    void Note(ControlBase* control, std::string text) {
        last = control;
        events.push_back(std::move(text));
    }
    void MouseMove(ControlBase* c, int x, int y) { Note(c, "move " + std::to_string(x) + "," + std::to_string(y)); }
    void MouseDown(ControlBase* c, int b, int x, int y) {
        Note(c, "down " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void MouseUp(ControlBase* c, int b, int x, int y) {
        Note(c, "up " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void KeyUp(ControlBase* c, int key) { Note(c, "keyup " + std::to_string(key)); }
    void Char(ControlBase* c, const char* text) { Note(c, std::string("char ") + text); }
    void Enter(ControlBase* c) { Note(c, "enter"); }
    void Leave(ControlBase* c) { Note(c, "leave"); }
    void Click(ControlBase* c) { Note(c, "click"); }
    void DoubleClick(ControlBase* c, int b, int x, int y) {
        Note(c, "dblclick " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void DragBegin(ControlBase* c, int x, int y) { Note(c, "dragbegin " + std::to_string(x) + "," + std::to_string(y)); }
    void Drop(ControlBase* c, ControlBase* target) { Note(c, target == nullptr ? "drop none" : "drop"); dropTarget = target; }
    void DragMove(ControlBase* c, int dx, int dy) { Note(c, "dragmove " + std::to_string(dx) + "," + std::to_string(dy)); }
    void Paint(ControlBase* c) { Note(c, "paint"); }

    ControlBase* dropTarget = nullptr;

    // Binds every common event of the control to this log.
    void BindAll(ControlBase& control) {
        EventHandlers h = control.Handlers;
        h.Owner = this;
        h.MouseMove.Bind(&EventLog::MouseMove);
        h.MouseDown.Bind(&EventLog::MouseDown);
        h.MouseUp.Bind(&EventLog::MouseUp);
        h.KeyUp.Bind(&EventLog::KeyUp);
        h.Char.Bind(&EventLog::Char);
        h.MouseEnter.Bind(&EventLog::Enter);
        h.MouseLeave.Bind(&EventLog::Leave);
        h.Click.Bind(&EventLog::Click);
        h.DoubleClick.Bind(&EventLog::DoubleClick);
        h.DragBegin.Bind(&EventLog::DragBegin);
        h.Drop.Bind(&EventLog::Drop);
        h.DragMove.Bind(&EventLog::DragMove);
        h.Kind2.Bind(&EventLog::Paint);
        control.Handlers = h;
    }
};

class ControlTest : public ::testing::Test {
protected:
    static constexpr int kFontSize = 10;

    void SetUp() override {
        UseWithFixedMetrics(device_, 640, 480);
        sounds().clear();
        desktop_ = std::make_unique<DesktopManager>();
        desktop_->OnSound = [](const char* name) { sounds().push_back(name); };
        device_.ClearCalls();
    }
    void TearDown() override {
        desktop_.reset();
        RenderDevice::SetCurrent(nullptr);
    }

    static std::vector<std::string>& sounds() {
        static std::vector<std::string> played;
        return played;
    }

    // A w x h picture file in the temporary folder, loaded; null on failure.
    Image* MakeImage(const std::string& name, int width, int height) {
        const fixtures::Picture picture = fixtures::Pattern(width, height, 3);
        fixtures::WriteFile(folder_.Path(name), fixtures::MakeBmp(width, height, fixtures::BmpOptions{}, &picture));
        auto image = std::make_unique<Image>();
        if (!image->LoadFile(folder_.Path(name), InfoOnly) || image->GetTexture() == nullptr) return nullptr;
        images_.push_back(std::move(image));
        return images_.back().get();
    }

    std::vector<RecordingRenderDevice::Call> Named(const char* name) const { return device_.CallsNamed(name); }
    // The names of the logged calls in order, for comparing two drawings.
    std::vector<std::string> CallNames() const {
        std::vector<std::string> names;
        for (const auto& call : device_.Calls()) names.push_back(call.name);
        return names;
    }

    fixtures::TempFolder folder_;
    TextColorDevice device_;
    std::unique_ptr<DesktopManager> desktop_;
    std::vector<std::unique_ptr<Image>> images_;
};

// The control placed at (left, top) with the given size.
template <typename Kind>
Kind* Placed(Kind* control, int left, int top, int width, int height) {
    control->Left = left;
    control->Top = top;
    control->Width = width;
    control->Height = height;
    return control;
}

// Sets a collected property's value from its text form.
inline void SetProperty(DesignerObject& object, const std::string& name, const std::string& text) {
    const int index = object.FindProperty(name);
    ASSERT_GE(index, 0) << name;
    DesignerProperty& property = object.Properties[static_cast<std::size_t>(index)];
    property.Text = text;
    property.ParseText();
}

// A control's properties saved, loaded into a new control of the kind and
// saved again: both lists as "name=text:type" lines.
inline std::vector<std::string> PropertyLines(const PropertyList& list) {
    std::vector<std::string> lines;
    for (const DesignerProperty& p : list) lines.push_back(p.Name + "=" + p.Text + ":" + std::to_string(p.Type));
    return lines;
}

// Saves `original`, applies the list to a fresh control of the kind and
// answers both property lists (original first, copy second).
inline std::pair<std::vector<std::string>, std::vector<std::string>> RoundTrip(ControlBase& original, int kind) {
    PropertyList saved;
    original.SaveProperties(saved, "");
    DesignerObject copy(nullptr, kind, "copy");
    copy.Properties = saved;
    copy.ApplyProperties();
    PropertyList again;
    copy.GetControl()->SaveProperties(again, "");
    return {PropertyLines(saved), PropertyLines(again)};
}
