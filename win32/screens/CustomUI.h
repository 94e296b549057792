// The base of the strategy screens: a layout file per class, the full-window
// backdrop painted behind the screen, the first scaling of a loaded layout by
// the view's scale and the anchored relayout on later resizes, drag and wheel
// scrolling of registered list areas, keyboard-focus tracking, fades and
// slides, and the screens' own drawing operations (thick anti-aliased lines,
// rounded rectangles, aspect rectangles) on the render device.
//
// The toolkit's screen hooks carry the toolkit's names; this class maps them
// onto the names the screens use:
//   GetClassName -> ClassName, CreateInstance -> Create, OnEvent -> OnInput,
//   MessageBoxPrepare -> PrepareMessageBox, MessageBoxResult -> OnMessageBoxClosed.
// UI thread only.
#pragma once

#include "canvas/PackedColor.h"
#include "render/RenderDevice.h"
#include "screens/PolylineMesh.h"
#include "ui/UI.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class ControlBase;
class DesignerObject;
class Image;
class ListBox;
class ScrollBar;
class UI_FadeCtrl;
class UI_ScrollCtrl;
class UI_SlideCtrl;

// Integer left, top, right, bottom (the platform layer's rectangle).
using ScreenRect = plat::Rect;

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// The design layouts' width / height (1840 x 900).
constexpr float kDesignAspect = 2.0444446f;

// The rectangle of the ratio that fits the area (the view without one),
// centred; with fitWidth it always takes the area's width.
void FitAspectRect(ScreenRect& out, const ScreenSize* area, float ratio, bool fitWidth);
// The smallest rectangle of the ratio centred on the area that covers it.
void CoverAspectRect(ScreenRect& out, const ScreenSize* area, float ratio);
// A filled and outlined rectangle with round corners; colours as RGBA reals,
// a part whose alpha is 0 is left out.
void DrawRoundRect(const ScreenRect& rect, const ColorRGBA& outline, const ColorRGBA& fill, float radius,
                   float lineWidth);
// Scales a layout control by (sx, sy) and its fonts by fontFactor.
void ScaleControl(DesignerObject& object, float sx, float sy, float fontFactor);
// Gives the list `columns` equal columns that fill its width (ItemWidth and
// every column width), so a cell never keeps the list's 100-pixel default.
void FitColumnsToWidth(ListBox& list, int columns);
// The main frame the run-time context holds, or none.
UI* GetMainFrameUI();

class CustomUI : public UI {
public:
    struct ScrollArea {
        ControlBase* area = nullptr;
        ScrollBar* bar = nullptr;
        bool dragEnabled = false;
    };
    enum LineMode { kThinLines = 1, kThinPolyline = 3, kThickLines = 4, kThickPolyline = 5 };
    static constexpr int kSwitchNone = 0;
    static constexpr int kSwitchNext = 1;
    static constexpr int kSwitchBack = 2;
    static constexpr int kDesignWidth = 1840;
    static constexpr int kDesignHeight = 900;

    explicit CustomUI(std::string name = {});
    ~CustomUI() override;

    virtual const char* ClassName() const = 0;
    virtual UI* Create() const = 0;
    virtual void PrepareMessageBox(MessageBoxRequest& request, bool& keep);
    virtual void OnMessageBoxClosed(const MessageBoxRequest& request, int result);
    virtual void OnInput(const UIEvent& event, bool& handled);
    // Escape on a visible modal screen: what its 取消 (or close) button does.
    // True when the screen took the key. A screen with its own cancelling
    // handler says what Escape does instead.
    virtual bool OnEscape();

    const char* GetClassName() const final { return ClassName(); }
    UI* CreateInstance() const final { return Create(); }
    void MessageBoxPrepare(MessageBoxRequest& request, bool& accept) final { PrepareMessageBox(request, accept); }
    void MessageBoxResult(const MessageBoxRequest& request, int result) final { OnMessageBoxClosed(request, result); }
    void OnEvent(const UIEvent& event, bool& handled) final { OnInput(event, handled); }

    void BindControls(UICreateContext& context) override;
    void Update(float seconds) override;
    void OnActivate(bool active) override;
    void OnResize(int width, int height) override;
    UI* CreateMessageBox() override;

    // Reads the layout; false (after Destroy) when it cannot be read.
    virtual bool Load(bool show);
    // Whether Load read the layout (the toolkit's own flag is UI::IsLoaded).
    virtual bool IsLayoutLoaded() const { return layoutLoaded_; }
    // The lower-case class name + ".xml" in the base folder.
    virtual std::string LayoutFile() const;
    virtual void SlideIn(int horizontalMode, int verticalMode, float speedFactor, bool hideWhenDone);
    virtual void FadeIn(bool hideWhenDone);
    virtual void FadeOut(bool hideWhenDone);
    virtual bool IsSliding() const;
    virtual void HideChildren();
    virtual void OnLayout();
    virtual void AttachScreenScroll(ScrollBar* panel);
    virtual void GetDefaultPosition(int& x, int& y);
    virtual int GetFocusReserve() const;
    // The room screens centre themselves in: the view here, the area below
    // the top bar in the main frame.
    virtual void GetContentRect(ScreenRect& out) const;

    // The control of the layout object `name`, or none.
    ControlBase* FindControl(const char* name) const;
    void AddScrollArea(ControlBase* area, ScrollBar* bar, bool dragEnabled);
    UI_ScrollCtrl* GetScrollCtrl();
    UI_FadeCtrl* GetFadeCtrl();
    UI_SlideCtrl* GetSlideCtrl();
    UI_ScrollCtrl* GetScreenScrollCtrl() const { return screenScroll_; }
    void MoveTo(int x, int y) { SetPosition(x, y); }
    void ResizeIfLoaded(int width, int height);
    void OffsetControlsInRect(const ScreenRect& rect, int dy);
    void SwitchTo(UI* next);
    void Back();
    void SetAttachedBelow(UI* screen);
    void MoveToDefaultPosition();
    bool ScreenScrollMovedFrom(int offset) const;
    void LockScreenScroll(bool locked);
    void PaintBackground(ControlBase* panel);

    ControlBase* GetBasePanel() const { return basePanel_; }
    ControlBase* GetFocusedControl() const { return focused_; }
    int GetSwitchMode() const { return switchMode_; }
    UI* GetNextScreen() const { return next_; }
    ScreenSize GetDesignSize() const { return {designWidth_, designHeight_}; }
    const ColorRGBA& GetBackgroundColor() const { return background_; }
    const std::deque<ScrollArea>& GetScrollAreas() const { return scrollAreas_; }

    // Drawing operations.
    void SetDrawColor(const ColorRGBA& color);
    void DrawLine(float x1, float y1, float x2, float y2, float width);
    // Groups of x1, y1, x2, y2.
    void DrawLines(const std::vector<float>& segments, float width);
    // Pairs of coloured vertices.
    void DrawColoredLines(const std::vector<ColoredVertex>& pairs, float width);
    // Consecutive x, y points.
    void DrawPolyline(const std::vector<float>& points, float width);
    // The same, with the triangles kept in the mesh and built again only when
    // the points, the width, the view scale or the draw colour changed.
    void DrawPolyline(const std::vector<float>& points, float width, PolylineMesh& mesh);
    void DrawVertices(const ColoredVertex* vertices, int count, int mode);
    void DrawTriangles(const std::vector<ColoredVertex>& vertices);
    void FillRectVertices(float x, float y, float w, float h);
    void DrawDashedLine(float x1, float y1, float x2, float y2, int dashes);
    void FillScaledPolygon(ControlBase* control, float x, float y, const std::vector<float>& points,
                           const ColorRGBA& color);
    bool CopyChannelToAlpha(Image* image, Image* source, int channel);
    void CoverViewRect(ScreenRect& rect);

    std::uint32_t GetDrawColor() const { return drawColor_; }
    int GetLineMode() const { return lineMode_; }

protected:
    // Moves and stretches the controls by their anchors for a screen of the
    // given height at its first width (a panel sized by its owner, not the view).
    void RelayoutToHeight(int height);
    // The same for a screen sized in both directions by its owner.
    void RelayoutToSize(int width, int height);
    // The screen's size after the first scaling of its layout, before any
    // anchored relayout: the designed size at the view's scale.
    void GetFirstSize(int& width, int& height) const {
        width = savedWidth_;
        height = savedHeight_;
    }
    // For a screen of fixed size placed in the view (a modal dialog): it
    // keeps its designed size while the view is big enough and, in a smaller
    // view, gives up only the missing room through its controls' anchors.
    void ShrinkToSmallerView() { shrinkToView_ = true; }
    void BeginLines(bool polyline, float width);
    void AddLineSegment(float x1, float y1, float x2, float y2, std::uint32_t color);
    void FlushLines();

private:
    void SetLineMode(bool polyline, float width, float scale);
    void AddPolylineSegments(const std::vector<float>& points);
    void DrawLineBuffers(const std::vector<ColoredVertex>& solid, const std::vector<ColoredVertex>& feather,
                         const std::vector<ColoredVertex>& final);
    void DeleteControllers();
    void ScalePass(float sx, float sy, bool firstPass, int dx, int dy);
    void PlaceAfterResize(float sx, float sy, bool firstPass, int width, int height);
    void PlaceForNextShowing();
    void ShowNextScreen(int mode);
    void PointerInput(const UIEvent& event, bool& handled);
    bool ScreenScrollTakes(const UIEvent& event) const;
    void ScreenScrollInput(const UIEvent& event, bool& handled);
    void WheelInput(const UIEvent& event, bool& handled);
    int TakeWheelSteps(int amount);
    void FocusInput(const UIEvent& event, bool& handled);
    ScreenRect ScrollRoom() const;
    ControlBase* ControlUnder(int x, int y) const;
    void FeatherSide(float ax, float ay, float bx, float by, float nx, float ny, float inner, float outer,
                     std::uint32_t color);

    ControlBase* basePanel_ = nullptr;
    bool layoutLoaded_ = false;
    bool stretchToView_ = false;
    bool shrinkToView_ = false;
    Image* backgroundPicture_ = nullptr;
    ColorRGBA background_{0.0f, 0.0f, 0.0f, 1.0f};
    UI_SlideCtrl* slide_ = nullptr;
    UI_FadeCtrl* fade_ = nullptr;
    UI_ScrollCtrl* dragScroll_ = nullptr;
    UI_ScrollCtrl* screenScroll_ = nullptr;
    int switchMode_ = kSwitchNone;
    int wheelRemainder_ = 0;  // hundredths of a notch not yet scrolled
    UI* next_ = nullptr;
    UI* attachedBelow_ = nullptr;
    ControlBase* focused_ = nullptr;
    int designWidth_ = kDesignWidth;
    int designHeight_ = kDesignHeight;
    int savedX_ = 0;
    int savedY_ = 0;
    int savedWidth_ = 0;
    int savedHeight_ = 0;
    std::deque<ScrollArea> scrollAreas_;

    float lineWidth_ = 1.0f;
    // Half of (width + max(1, view scale)): where the feather's alpha reaches 0.
    float featherOuter_ = 1.0f;
    std::uint32_t drawColor_ = 0;
    int lineMode_ = kThinLines;
    std::vector<ColoredVertex> solid_;
    std::vector<ColoredVertex> feather_;
    std::vector<ColoredVertex> final_;
};

// Holds one child screen of an owner screen, made on first use and kept. A
// screen whose layout could not be read has destroyed itself (the manager
// deletes it at its next update): the holder forgets it and makes a new one
// on the next use.
template <typename T>
class ChildScreenHolder {
public:
    explicit ChildScreenHolder(UI* owner) : owner_(owner) {}

    // The screen, created and loaded (hidden) when needed, or none when its
    // layout cannot be read.
    T* Get() {
        if (screen_ == nullptr) screen_ = new T();
        if (!screen_->IsLayoutLoaded()) {
            if (!screen_->Load(false)) {
                screen_ = nullptr;
                return nullptr;
            }
            if (owner_ != nullptr) owner_->GetChildren().AddUI(screen_);
        }
        return screen_;
    }
    T* Peek() const { return screen_; }
    UI* GetOwner() const { return owner_; }

private:
    T* screen_ = nullptr;
    UI* owner_;
};
