#include "screens/StrategyChatUI.h"

#include "controls/BitPanel.h"
#include "controls/ControlBase.h"
#include "controls/HTMLViewer.h"
#include "controls/Label.h"
#include "controls/Panel.h"
#include "controls/RichEdit.h"
#include "controls/ScrollBar.h"
#include "dates/CalendarTime.h"
#include "designer/DesignerObject.h"
#include "globals/ProgramValues.h"
#include "html/HtmlDocument.h"
#include "image/Image.h"
#include "project/UIProject.h"
#include "render/RenderDevice.h"
#include "rtcontext/RTContext.h"
#include "stringlist/StringList.h"
#include "texturecache/TextureCache.h"
#include "ui/UIEvent.h"
#include "uictrl/UI_ScrollCtrl.h"
#include "wickcenter/ServiceReplies.h"
#include "xml/XmlText.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kAnalysisMarket = 1;
const ColorRGBA kReplyTextColor{41.0f / 255.0f, 43.0f / 255.0f, 97.0f / 255.0f, 1.0f};
const ColorRGBA kOwnTextColor{1.0f, 1.0f, 1.0f, 1.0f};

std::string TimeNow() {
    CalendarTime now;
    GetLocalNow(now);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(now.tm_hour) % 100,
                  static_cast<int>(now.tm_min) % 100);
    return text;
}

// The viewer's Document lines: carriage returns dropped, every line keeps
// its line feed and gets a "<br>" after it.
StringItems SplitMarkup(const std::string& markup) {
    StringItems lines;
    std::string line;
    for (char c : markup) {
        if (c == '\r') continue;
        line += c;
        if (c == '\n') {
            lines.push_back(line + "<br>");
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The item's own rectangle (relative to the item, one pixel wider and taller for the viewer's
// last row and column) within the list's clip, given relative to the list; `x` and `y` place
// the item in the list.
RenderRect ItemClip(const RenderRect& listClip, int x, int y, const StrategyChatUI::ChatItem& item) {
    return RenderRect{std::max(0, listClip.left - x), std::max(0, listClip.top - y),
                      std::min(item.width + 1, listClip.right - x), std::min(item.height + 1, listClip.bottom - y)};
}

}  // namespace

// ---- one item

StrategyChatUI::ChatItem::ChatItem() = default;
StrategyChatUI::ChatItem::~ChatItem() = default;

// The member's own text shows as typed: a "<b>" or "&" in it is text, not
// mark-up. The service's reply keeps its mark-up.
std::string StrategyChatUI::ChatItem::Markup() const {
    if (!IsReply()) return XmlEscape(text);
    std::string markup = "<font size=-2>" + time + "</font><br>" + text;
    if (!reply->summarize.empty()) markup += "<br><br><a href=\"@\">點此產生策略</a>";
    return markup;
}

void StrategyChatUI::ChatItem::Layout(HTMLViewer& viewer) {
    if (!document) {
        document = std::make_unique<HtmlDocument>();
        document->acceptImage = &StrategyChatUI::IsChatPicture;
    }
    viewer.Layout(document.get(), true);
    viewer.Font.Color = IsReply() ? kReplyTextColor : kOwnTextColor;
    viewer.Document.items = SplitMarkup(Markup());
    const bool limited = !IsReply() && !expanded;
    viewer.RebuildDocument(false, limited ? kCollapsedLines : 0);
    width = viewer.ContentWidth;
    height = viewer.ContentHeight;
    if (limited && document->lines.size() > static_cast<std::size_t>(kCollapsedLines - 1)) Collapse(viewer);
    needsLayout = false;
}

// Five lines of text, then the expand picture centred in place of the sixth.
void StrategyChatUI::ChatItem::Collapse(HTMLViewer& viewer) {
    HtmlDocument& doc = *document;
    constexpr int kShown = kCollapsedLines - 1;
    while (doc.lines.size() > static_cast<std::size_t>(kShown)) doc.RemoveBlock(static_cast<int>(doc.lines.size()) - 1);
    HtmlBlock& last = *doc.lines[kShown - 1];
    last.items.clear();
    HtmlItem picture;
    picture.kind = HI_IMAGE;
    picture.text = kExpandPicture;
    picture.link = "expand";
    picture.size = doc.size;
    picture.color = doc.textColor >= 0 ? static_cast<std::uint32_t>(doc.textColor) : 0u;
    if (TextureCache* cache = TextureCache::GetCurrent()) picture.image = cache->Get(kExpandPicture);
    if (picture.image != nullptr) {
        picture.width = picture.image->GetWidth();
        picture.height = picture.image->GetHeight();
    }
    picture.x = (doc.width - picture.width) / 2;
    int y = 0;
    for (int k = 0; k < kShown - 1; ++k) y += doc.lines[k]->height;
    y += (kShown - 1) * viewer.LineSpacing;
    picture.y = y;
    last.items.push_back(picture);
    last.Measure(false);
    height = y + last.height + viewer.LineSpacing + viewer.ClientMargin;
}

// ---- the screen

StrategyChatUI::~StrategyChatUI() {
    pressed_.Reset();
    items_.clear();
    delete scrollBar_;
}

std::string StrategyChatUI::LayoutFile() const { return BaseFolderFile("strategychatui.xml"); }

bool StrategyChatUI::IsChatPicture(std::string_view source) {
    constexpr std::string_view kFolder = "img/";
    if (source.size() <= kFolder.size() || source.substr(0, kFolder.size()) != kFolder) return false;
    if (source.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= source.size()) {
        std::size_t end = source.find('/', start);
        if (end == std::string_view::npos) end = source.size();
        const std::string_view part = source.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

ControlBase* StrategyChatUI::Bind(const char* name) {
    ControlBase* control = FindControl(name);
    if (control != nullptr) control->Handlers.Owner = this;
    return control;
}

void StrategyChatUI::BindControls(UICreateContext& context) {
    CustomUI::BindControls(context);
    bgPanel_ = Bind("BgPanel");
    titlePanel_ = Bind("TitlePanel");
    if ((chatPanel_ = Bind("ChatPanel")) != nullptr) chatPanel_->Handlers.Kind2.Bind(&StrategyChatUI::DrawInputFrame);
    if ((listPanel_ = Bind("ListPanel")) != nullptr) {
        listPanel_->Handlers.MouseDown.Bind(&StrategyChatUI::OnListPress);
        listPanel_->Handlers.MouseUp.Bind(&StrategyChatUI::OnListRelease);
        listPanel_->Handlers.MouseMove.Bind(&StrategyChatUI::OnListMove);
        listPanel_->Handlers.Kind2.Bind(&StrategyChatUI::DrawList);
    }
    if ((chatEdit_ = dynamic_cast<RichEdit*>(Bind("ChatEdit"))) != nullptr) {
        // Enter sends and Shift+Enter starts a new line: without Shift the
        // edit keeps the key and passes it on as its key event.
        chatEdit_->ShiftReturn = true;
        chatEdit_->Handlers.KeyDown.Bind(&StrategyChatUI::OnEditKey);
        chatEdit_->Handlers.Kind1.Bind(&StrategyChatUI::FitChatEdit);
    }
    if ((sendButton_ = Bind("SendButton")) != nullptr) sendButton_->Handlers.Click.Bind(&StrategyChatUI::Send);
    if ((closeButton_ = Bind("CloseButton")) != nullptr) closeButton_->Handlers.Click.Bind(&StrategyChatUI::OnClose);
    // Templates only: moved to each item and drawn there, never shown.
    for (const char* name : {"DialogPanel", "ChatHTML", "TimeLabel"}) {
        if (ControlBase* control = FindControl(name)) {
            control->Hide();
            control->Handlers.Owner = this;
        }
    }
    dialogPanel_ = FindControl("DialogPanel");
    chatHtml_ = dynamic_cast<HTMLViewer*>(FindControl("ChatHTML"));
    if (chatHtml_ != nullptr && chatHtml_->OwnDocument() != nullptr) {
        chatHtml_->OwnDocument()->acceptImage = &StrategyChatUI::IsChatPicture;
    }
    // The list scrolls the conversation with its own bar; the template is sized to each item as it
    // draws it and would otherwise show a bar for a width or height it was laid out at before.
    if (chatHtml_ != nullptr) {
        chatHtml_->AutoScroll = false;
        chatHtml_->ScrollType = HTMLViewer::SCROLL_NONE;
    }
    timeLabel_ = dynamic_cast<Label*>(FindControl("TimeLabel"));
    // A rebind (the layout read again) keeps the one bar.
    if (scrollBar_ == nullptr) scrollBar_ = new ScrollBar();
    scrollBar_->Orientation = ScrollBar::VERTICAL;
    if (listPanel_ != nullptr) AddScrollArea(listPanel_, scrollBar_, true);
    if (chatEdit_ != nullptr && chatEdit_->VScrollBar != nullptr) AddScrollArea(chatEdit_, chatEdit_->VScrollBar, true);
    if (DesignerObject* bg = GetProject().FindObject("BgPanel")) context.Anchor = bg;
}

void StrategyChatUI::OnClose(ControlBase*) { SetVisible(false); }

void StrategyChatUI::OnEditKey(ControlBase* control, int key) {
    if (key == RichLineEditor::KEY_ENTER) Send(control);
}

void StrategyChatUI::Send(ControlBase*) {
    if (chatEdit_ == nullptr) return;
    std::string text;
    JoinLines(chatEdit_->Lines, text, false);
    if (text.empty()) return;
    // The member's message shows whether or not the request went out.
    if (GlobalWickCenter != nullptr) GlobalWickCenter->RequestChat(text, 0);
    auto item = RefHolder<ChatItem>::Adopt(new ChatItem());
    item->text = text;
    item->time = TimeNow();
    Append(std::move(item));
    chatEdit_->Clear();
    FitChatEdit(chatEdit_);
}

void StrategyChatUI::RequestAnalysis(const std::vector<std::string>& summaries) {
    if (GlobalWickCenter != nullptr) GlobalWickCenter->RequestAnalysis(kAnalysisMarket, summaries, 0);
}

void StrategyChatUI::OnInput(const UIEvent& event, bool& handled) {
    if (!IsVisible()) return;
    if (event.code == ui_event::kServiceReply && event.value1 == MSG_CHAT_REPLY) {
        if (event.value2 == 0 && GlobalWickCenter != nullptr) {
            RefHolder<WickCenter::ChatResponse> reply = GlobalWickCenter->chatReply.Get();
            if (reply) {
                auto item = RefHolder<ChatItem>::Adopt(new ChatItem());
                item->text = reply->response;
                item->reply = std::move(reply);
                item->time = TimeNow();
                Append(std::move(item));
            }
        }
        handled = true;
        return;
    }
    if (!handled) CustomUI::OnInput(event, handled);
}

void StrategyChatUI::Append(RefHolder<ChatItem> item) {
    items_.push_back(std::move(item));
    // The items before it keep their places: appending costs the same
    // however long the conversation is.
    LayoutItems(items_.size() - 1);
}

void StrategyChatUI::LayoutItems(std::size_t from) {
    if (chatHtml_ == nullptr || listPanel_ == nullptr) return;
    const int gap = chatHtml_->ClientMargin;
    // The widest bubble leaves room for its time and the gap before it, so
    // the time is never clipped by the list's left edge.
    const int widest = listPanel_->Width - (timeLabel_ != nullptr ? timeLabel_->Width + gap : 0);
    const int minimum = dialogPanel_ != nullptr ? dialogPanel_->Height : 0;
    // Bubbles are as wide as the list allows: a new width lays them all out again.
    if (widest != itemsWidth_) {
        for (const RefHolder<ChatItem>& item : items_) item->needsLayout = true;
        itemsWidth_ = widest;
        from = 0;
    }
    bool toEnd = false;
    from = std::min(from, placed_);
    int y = from == 0 ? gap : items_[from - 1]->top + items_[from - 1]->height + gap;
    for (std::size_t k = from; k < items_.size(); ++k) {
        ChatItem& item = *items_[k];
        if (item.needsLayout) {
            HtmlDocument* kept = chatHtml_->ShownDocument();
            const int keptLaidOut = chatHtml_->LaidOutWidth;
            const int keptLaidOutHeight = chatHtml_->LaidOutHeight;
            chatHtml_->Width = widest;
            item.Layout(*chatHtml_);
            chatHtml_->Layout(kept, true);
            chatHtml_->LaidOutWidth = keptLaidOut;
            chatHtml_->LaidOutHeight = keptLaidOutHeight;
            toEnd = toEnd || k + 1 == items_.size();
        }
        item.top = y;
        item.height = std::max(item.height, minimum);
        y += item.height + gap;
    }
    placed_ = items_.size();
    chatHtml_->Width = widest;
    chatHtml_->LaidOutWidth = widest;
    scrollBar_->Min = 0;
    scrollBar_->Max = std::max(0, y - listPanel_->Height);
    if (toEnd || scrollBar_->Position > scrollBar_->Max) scrollBar_->Position = scrollBar_->Max;
}

void StrategyChatUI::Lend(ChatItem& item) {
    saved_ = Saved{chatHtml_->ShownDocument(), chatHtml_->Left,         chatHtml_->Top,
                   chatHtml_->Width,           chatHtml_->Height,       chatHtml_->LaidOutWidth,
                   chatHtml_->LaidOutHeight};
    chatHtml_->Layout(item.document.get(), true);
    chatHtml_->Width = item.width;
    chatHtml_->Height = item.height;
}

void StrategyChatUI::Restore() {
    chatHtml_->Layout(saved_.document, true);
    chatHtml_->Left = saved_.left;
    chatHtml_->Top = saved_.top;
    chatHtml_->Width = saved_.width;
    chatHtml_->Height = saved_.height;
    chatHtml_->LaidOutWidth = saved_.laidOutWidth;
    chatHtml_->LaidOutHeight = saved_.laidOutHeight;
}

void StrategyChatUI::DrawList(ControlBase* control) {
    if (control == nullptr || chatHtml_ == nullptr) return;
    const int margin = chatHtml_->ClientMargin;
    const auto* bubble = dynamic_cast<Panel*>(dialogPanel_);
    bool lent = false;
    // Items are placed top to bottom: start at the first one that reaches
    // into the list and stop at the first one below it.
    const int position = scrollBar_->Position;
    // The viewer is clipped to each item it draws, and that clip stays on the device: every item's
    // bubble and time start again from the list's own clip, which is given back at the end.
    const RenderRect listClip = control->Canvas.GetClipRect();
    const auto first = std::partition_point(items_.begin(), items_.end(), [position](const RefHolder<ChatItem>& held) {
        return held->top - position + held->height <= 0;
    });
    for (auto it = first; it != items_.end(); ++it) {
        ChatItem& item = **it;
        const int t = item.top - position;
        if (t >= control->Height) break;
        if (!item.document || t + item.height <= 0) continue;
        const int top = control->Top + t;
        const int left = item.IsReply() ? control->Left : control->Left + control->Width - item.width;
        control->Canvas.SetClipRect(&listClip);
        if (!item.IsReply()) {
            if (bubble != nullptr) {
                DrawRoundRect(ScreenRect{left, top, left + item.width, top + item.height}, ColorRGBA{0, 0, 0, 0},
                              bubble->Color, static_cast<float>(margin), 1.0f);
            }
            if (timeLabel_ != nullptr) {
                const int keptLeft = timeLabel_->Left;
                const int keptTop = timeLabel_->Top;
                timeLabel_->Caption = item.time;
                timeLabel_->Left = left - timeLabel_->Width - margin;
                timeLabel_->Top = top + (item.height - timeLabel_->Height) / 2;
                timeLabel_->Draw();
                timeLabel_->Left = keptLeft;
                timeLabel_->Top = keptTop;
            }
        }
        // The viewer's own document comes back once, after the last item.
        if (!lent) Lend(item);
        lent = true;
        chatHtml_->Layout(item.document.get(), true);
        chatHtml_->Left = left;
        chatHtml_->Top = top;
        chatHtml_->Width = item.width;
        chatHtml_->Height = item.height;
        const RenderRect clip = ItemClip(listClip, left - control->Left, top - control->Top, item);
        chatHtml_->Canvas.SetClipRect(&clip);
        chatHtml_->Draw();
    }
    control->Canvas.SetClipRect(&listClip);
    if (lent) Restore();
}

StrategyChatUI::ChatItem* StrategyChatUI::ItemAt(int x, int y, std::string& link) {
    link.clear();
    if (listPanel_ == nullptr || chatHtml_ == nullptr) return nullptr;
    for (const RefHolder<ChatItem>& held : items_) {
        ChatItem& item = *held;
        const int left = item.IsReply() ? listPanel_->Left : listPanel_->Left + listPanel_->Width - item.width;
        const int top = item.top - scrollBar_->Position + listPanel_->Top;
        if (!(left < x && x < left + item.width && top < y && y < top + item.height)) continue;
        if (item.document) {
            Lend(item);
            if (const HtmlItem* under = chatHtml_->ItemAt(x - left, y - top, true)) link = under->link;
            Restore();
        }
        return &item;
    }
    return nullptr;
}

void StrategyChatUI::OnListPress(ControlBase* control, int, int x, int y) {
    std::string link;
    pressed_ = RefHolder<ChatItem>(ItemAt(x + control->Left, y + control->Top, link));
}

void StrategyChatUI::OnListRelease(ControlBase* control, int, int x, int y) {
    std::string link;
    ChatItem* item = ItemAt(x + control->Left, y + control->Top, link);
    const UI_ScrollCtrl* drag = GetScrollCtrl();
    const bool dragged = drag != nullptr && drag->GetMovedDistance() >= RTContext::GetDragThreshold();
    if (item == nullptr || item != pressed_.Get() || dragged) return;
    if (link == "@") {
        if (item->IsReply()) RequestAnalysis(item->reply->summarize);
    } else if (link == "expand") {
        item->expanded = true;
        item->needsLayout = true;
        LayoutItems();
    } else if (item->expanded) {
        item->expanded = false;
        item->needsLayout = true;
        LayoutItems();
    }
}

void StrategyChatUI::FitChatEdit(ControlBase*) {
    if (chatEdit_ == nullptr || chatPanel_ == nullptr || listPanel_ == nullptr) return;
    const int lineHeight = chatEdit_->LineHeight;
    const int wanted = std::max(chatEdit_->LineCount() * lineHeight, lineHeight);
    int growth = wanted - chatEdit_->Height;
    if (chatPanel_->Top - growth < listPanel_->Top) growth = chatPanel_->Top - listPanel_->Top;
    if (growth == 0) return;
    chatEdit_->Top -= growth;
    chatEdit_->Height += growth;
    chatPanel_->Top -= growth;
}

void StrategyChatUI::DrawInputFrame(ControlBase* control) {
    auto* panel = dynamic_cast<BitPanel*>(control);
    if (RenderDevice* device = RenderDevice::GetCurrent()) device->SetClip(nullptr);
    if (panel == nullptr || chatEdit_ == nullptr || panel->Glyph.Image == nullptr) return;
    panel->Canvas.SetClipRect(nullptr);
    const int top = panel->Top;
    const int height = panel->Height;
    const int extra = std::max(0, chatEdit_->Height - chatEdit_->LineHeight);
    if (extra > 0) {
        DesignerBitmap band = panel->Glyph;
        band.UV.V = 1.0f;
        band.UV.Height = 0.0f;
        panel->Top = top + height;
        panel->Canvas.MoveTo(0, 0);
        panel->Canvas.DrawImageSized(panel->Width, extra, band, false);
    }
    DesignerBitmap mirrored = panel->Glyph;
    mirrored.Flip = 2;
    panel->Top = top + height + extra;
    panel->Canvas.MoveTo(0, 0);
    panel->Canvas.DrawImageSized(panel->Width, height, mirrored, false);
    panel->Top = top;
}

void StrategyChatUI::OnLayout() {
    CustomUI::OnLayout();
    UI* owner = GetParent();
    if (owner == nullptr || bgPanel_ == nullptr) return;
    int ownerX = 0;
    int ownerY = 0;
    int ownerWidth = 0;
    int ownerHeight = 0;
    owner->GetPosition(ownerX, ownerY);
    owner->GetClientSize(ownerWidth, ownerHeight);
    int designedWidth = 0;
    int designedHeight = 0;
    GetFirstSize(designedWidth, designedHeight);
    const int reserve = std::clamp(topReserve_, 0, ownerHeight);
    const int height = std::min(designedHeight, ownerHeight - reserve);
    // The layout's anchors stretch the title, the list and the input to the
    // owner's width and keep the input at the bottom; the relayout also puts
    // the input back to one line, which the fit below undoes.
    RelayoutToSize(ownerWidth, height);
    MoveTo(ownerX, ownerY + ownerHeight - bgPanel_->Height);
    // The list's new size: its bubbles and its scroll range.
    LayoutItems();
    FitChatEdit(chatEdit_);
}
