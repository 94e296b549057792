// The AI strategy chat: the member's messages and the service's replies as
// bubbles in a list docked at the bottom of the building-block canvas. Every
// item keeps its own laid-out HTML document, lent to one hidden viewer for
// layout, drawing and hit tests. A reply that proposes a strategy carries a
// link that sends its "summarize" list for analysis; a long message of the
// member shows its first five lines and an expand picture until clicked.
//
// Mark-up in the texts takes effect, but pictures come only from the
// program's img/ folder: the service and the member may name any path.
// UI thread only.
#pragma once

#include "asynctask/RefCountable.h"
#include "screens/CustomUI.h"
#include "wickcenter/WickCenter.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class HTMLViewer;
class HtmlDocument;
class Label;
class RichEdit;

class StrategyChatUI : public CustomUI {
public:
    static constexpr int kCollapsedLines = 7;
    static constexpr const char* kExpandPicture = "img/ico-chat-expand.png";

    struct ChatItem : RefCountable {
        ChatItem();
        ~ChatItem() override;
        // Lays the item out in its own document on the lent viewer.
        void Layout(HTMLViewer& viewer);
        bool IsReply() const { return static_cast<bool>(reply); }

        std::string text;
        std::string time;
        RefHolder<WickCenter::ChatResponse> reply;
        std::unique_ptr<HtmlDocument> document;
        int top = 0;
        int width = 0;
        int height = 0;
        bool expanded = false;
        bool needsLayout = true;

    private:
        std::string Markup() const;
        void Collapse(HTMLViewer& viewer);
    };

    StrategyChatUI() = default;
    ~StrategyChatUI() override;

    const char* ClassName() const override { return "StrategyChatUI"; }
    UI* Create() const override { return new StrategyChatUI(); }
    std::string LayoutFile() const override;
    void BindControls(UICreateContext& context) override;
    void OnVisibleChanged(bool) override {}
    void OnInput(const UIEvent& event, bool& handled) override;
    // Docks the screen at the bottom of its owner across the owner's width:
    // as tall as designed, or shorter where that would reach into the owner's
    // top band of `SetTopReserve` pixels (the page and canvas buttons).
    void OnLayout() override;
    void SetTopReserve(int pixels) { topReserve_ = pixels; }

    void Send(ControlBase* control);
    void OnEditKey(ControlBase* control, int key);
    void OnClose(ControlBase* control);
    // Lays out the items that need it and places every item from `from` on
    // (the ones before it keep their places); scrolls to the end when the
    // last item was laid out.
    void LayoutItems(std::size_t from = 0);
    void DrawList(ControlBase* control);
    void DrawInputFrame(ControlBase* control);
    void FitChatEdit(ControlBase* control);
    void OnListPress(ControlBase* control, int button, int x, int y);
    void OnListRelease(ControlBase* control, int button, int x, int y);
    void OnListMove(ControlBase*, int, int) {}
    // The item under a point in list coordinates and the link there.
    ChatItem* ItemAt(int x, int y, std::string& link);

    // Whether a picture source may be shown: a relative name under img/.
    static bool IsChatPicture(std::string_view source);

    const std::vector<RefHolder<ChatItem>>& GetItems() const { return items_; }
    ScrollBar* GetScrollBar() const { return scrollBar_; }
    HTMLViewer* GetViewer() const { return chatHtml_; }

protected:
    // Sends the clicked reply's list for analysis (market 1, no window).
    virtual void RequestAnalysis(const std::vector<std::string>& summaries);

private:
    ControlBase* Bind(const char* name);
    void Append(RefHolder<ChatItem> item);
    // Lends `item`'s document to the viewer at the item's size; Restore
    // gives the viewer back its own.
    void Lend(ChatItem& item);
    void Restore();

    ControlBase* bgPanel_ = nullptr;
    ControlBase* titlePanel_ = nullptr;
    ControlBase* chatPanel_ = nullptr;
    ControlBase* listPanel_ = nullptr;
    ControlBase* dialogPanel_ = nullptr;
    HTMLViewer* chatHtml_ = nullptr;
    Label* timeLabel_ = nullptr;
    RichEdit* chatEdit_ = nullptr;
    ControlBase* sendButton_ = nullptr;
    ControlBase* closeButton_ = nullptr;
    // The conversation's scroll model; the screen's own, freed once with it.
    ScrollBar* scrollBar_ = nullptr;
    std::vector<RefHolder<ChatItem>> items_;
    // The leading items whose places LayoutItems has settled.
    std::size_t placed_ = 0;
    // The widest bubble the items were laid out for.
    int itemsWidth_ = 0;
    RefHolder<ChatItem> pressed_;
    int topReserve_ = 0;
    struct Saved {
        HtmlDocument* document = nullptr;
        int left = 0, top = 0, width = 0, height = 0, laidOutWidth = 0, laidOutHeight = 0;
    } saved_;
};
