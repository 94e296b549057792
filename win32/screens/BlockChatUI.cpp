/*
 * Runs a question-and-answer panel whose answers are drawn as rows from one template. Send passes
 * the typed text to the service, the reply arrives in OnInput, and BuildRows turns its blocks into
 * rows that LayoutRows places and DrawRows paints. A press remembers a row, and a release on the
 * same row's add button posts its block. LayoutRows, RowAt and DrawRows share the template's
 * position and the scroll position, so they must agree on where a row lies. FitEdit trades height
 * between the input and the list, and OnLayout runs it again after placing the panel.
 */
#include "screens/BlockChatUI.h"

#include "controls/BitPanel.h"
#include "controls/Button.h"
#include "controls/ControlBase.h"
#include "controls/Label.h"
#include "controls/Panel.h"
#include "controls/RichEdit.h"
#include "controls/ScrollBar.h"
#include "designer/DesignerObject.h"
#include "globals/ProgramValues.h"
#include "project/UIProject.h"
#include "render/RenderDevice.h"
#include "rtcontext/RTContext.h"
#include "stringlist/StringList.h"
#include "ui/UIEvent.h"
#include "wickcenter/ServiceReplies.h"

#include <algorithm>

namespace {

constexpr int kAskMode = 3;
const ColorRGBA kPressedRowColor{202.0f / 255.0f, 198.0f / 255.0f, 236.0f / 255.0f, 1.0f};
const ColorRGBA kRowColor{240.0f / 255.0f, 240.0f / 255.0f, 240.0f / 255.0f, 1.0f};

}  // namespace

// The holders drop their references by themselves, but the scroll bar is a raw pointer and needs
// the delete. It is still null if BindControls never ran, which delete accepts.
BlockChatUI::~BlockChatUI() {
    assembly_.Reset();
    pressed_.Reset();
    rows_.clear();
    posted_.clear();
    delete scrollBar_;
}

std::string BlockChatUI::LayoutFile() const { return BaseFolderFile("blockchatui.xml"); }

// Returns null for a control the layout lacks, so callers test the result before binding. The
// owner is set here, ahead of the member functions bound to the handlers.
ControlBase* BlockChatUI::Bind(const char* name) {
    ControlBase* control = FindControl(name);
    if (control != nullptr) control->Handlers.Owner = this;
    return control;
}

void BlockChatUI::BindControls(UICreateContext& context) {
    CustomUI::BindControls(context);
    bgPanel_ = Bind("BgPanel");
    if ((chatPanel_ = Bind("ChatPanel")) != nullptr) chatPanel_->Handlers.Kind2.Bind(&BlockChatUI::DrawChatPanel);
    separatorPanel_ = Bind("SeperatorPanel");
    itemPanel_ = Bind("ItemPanel");
    if ((listPanel_ = Bind("ListPanel")) != nullptr) {
        listPanel_->Handlers.MouseDown.Bind(&BlockChatUI::OnListPress);
        listPanel_->Handlers.MouseMove.Bind(&BlockChatUI::OnListMove);
        listPanel_->Handlers.MouseUp.Bind(&BlockChatUI::OnListRelease);
        listPanel_->Handlers.Kind2.Bind(&BlockChatUI::DrawRows);
    }
    // A control of another type ends up null, just like a missing one, and the code that uses it
    // then skips that part.
    addButton_ = dynamic_cast<Button*>(Bind("AddButton"));
    if ((sendButton_ = Bind("SendButton")) != nullptr) sendButton_->Handlers.Click.Bind(&BlockChatUI::Send);
    if ((closeButton_ = Bind("CloseButton")) != nullptr) closeButton_->Handlers.Click.Bind(&BlockChatUI::OnClose);
    itemLabel_ = dynamic_cast<Label*>(Bind("ItemLabel"));
    msgLabel_ = dynamic_cast<Label*>(Bind("MsgLabel"));
    if ((chatEdit_ = dynamic_cast<RichEdit*>(Bind("ChatEdit"))) != nullptr) {
        chatEdit_->Handlers.Kind1.Bind(&BlockChatUI::FitEdit);
    }
    // The row template is drawn by DrawRows at each row, never in place.
    for (ControlBase* part : {itemPanel_, static_cast<ControlBase*>(addButton_), static_cast<ControlBase*>(itemLabel_)}) {
        if (part != nullptr) part->Visible = false;
    }
    // A rebind (the layout read again) keeps the one bar.
    if (scrollBar_ == nullptr) scrollBar_ = new ScrollBar();
    scrollBar_->Orientation = ScrollBar::VERTICAL;
    if (listPanel_ != nullptr) AddScrollArea(listPanel_, scrollBar_, true);
    if (DesignerObject* bg = GetProject().FindObject("BgPanel")) context.Anchor = bg;
}

// Send does nothing while the assembly is null. The target goes out both with the request and with
// the posted block event.
void BlockChatUI::SetTarget(int target, WickCenter::StrategyBlockAssembly* assembly) {
    target_ = target;
    assembly_ = RefHolder<WickCenter::StrategyBlockAssembly>(assembly);
}

void BlockChatUI::Send(ControlBase*) {
    if (!assembly_ || chatEdit_ == nullptr) return;
    std::string text;
    JoinLines(chatEdit_->Lines, text, false);
    if (text.empty()) return;
    if (GlobalWickCenter != nullptr) {
        GlobalWickCenter->RequestAsk(target_, assembly_->market, assembly_->direction, kAskMode, text, 0);
    }
    if (msgLabel_ != nullptr) msgLabel_->Caption.clear();
}

void BlockChatUI::OnClose(ControlBase*) { SetVisible(false); }

void BlockChatUI::OnInput(const UIEvent& event, bool& handled) {
    // A hidden panel drops all events, replies included, without passing them to the base class.
    if (!IsVisible()) return;
    if (event.code == ui_event::kServiceReply && event.value1 == MSG_ASK_REPLY) {
        // A zero second value means success and rebuilds the rows; otherwise the old rows stay and
        // the service's message is shown. An empty result shows the label's hint instead.
        if (event.value2 == 0) {
            BuildRows();
            if (msgLabel_ != nullptr) msgLabel_->Caption = rows_.empty() ? msgLabel_->Hint : std::string();
        } else if (msgLabel_ != nullptr && GlobalWickCenter != nullptr) {
            msgLabel_->Caption = GlobalWickCenter->lastServiceMessage.Get();
        }
        handled = true;
        return;
    }
    if (!handled) CustomUI::OnInput(event, handled);
}

void BlockChatUI::BuildRows() {
    rows_.clear();
    if (GlobalWickCenter == nullptr) return;
    const RefHolder<WickCenter::AskResponse> response = GlobalWickCenter->askReply.Get();
    if (!response) return;
    // One element at a time under the list's lock: a worker may refill it.
    for (std::size_t index = 0; index < response->blocks.Size(); ++index) {
        RefHolder<WickCenter::StrategyBlock> block = response->blocks.At(index);
        if (!block) continue;
        auto row = RefHolder<BlockItem>::Adopt(new BlockItem());
        // The text is read before the move on the next line empties the holder.
        row->matchText = block->descriptionMatch;
        row->block = std::move(block);
        rows_.push_back(std::move(row));
    }
    LayoutRows();
}

void BlockChatUI::LayoutRows() {
    if (itemPanel_ == nullptr || listPanel_ == nullptr) return;
    // The pitch runs from the list's top to the template's bottom, so the gap above the template
    // repeats between rows. With the list at 100 and a template at 110 of height 50 it is 60, and
    // rows start at 0, 60 and 120.
    const int pitch = itemPanel_->Top + itemPanel_->Height - listPanel_->Top;
    int y = 0;
    for (const RefHolder<BlockItem>& row : rows_) {
        row->top = y;
        row->height = itemPanel_->Height;
        if (row->visible) y += pitch;
    }
    scrollBar_->Min = 0;
    // Five rows of pitch 60 in a list of height 200 give a maximum of 100. A position beyond it is
    // pulled back, so a shorter list is not left scrolled past its end.
    scrollBar_->Max = std::max(0, y - listPanel_->Height);
    if (scrollBar_->Position > scrollBar_->Max) scrollBar_->Position = scrollBar_->Max;
}

BlockChatUI::BlockItem* BlockChatUI::RowAt(int x, int y, bool& onAdd) const {
    onAdd = false;
    if (itemPanel_ == nullptr || addButton_ == nullptr) return nullptr;
    const int addRight = addButton_->Left + addButton_->Width;
    if (x <= itemPanel_->Left || x >= addRight) return nullptr;
    for (const RefHolder<BlockItem>& row : rows_) {
        if (!row->visible) continue;
        // With the template at 110, a row top of 60 and a scroll position of 20, the row starts at
        // 150. Both edges are excluded, and the gaps between rows hit nothing.
        const int top = itemPanel_->Top + row->top - scrollBar_->Position;
        if (y > top && y < top + itemPanel_->Height) {
            onAdd = x > addButton_->Left;
            return row.Get();
        }
    }
    return nullptr;
}

void BlockChatUI::OnListPress(ControlBase* control, int, int x, int y) {
    bool onAdd = false;
    BlockItem* row = RowAt(x + control->Left, y + control->Top, onAdd);
    // The counted reference keeps a pressed row alive when a reply rebuilds the list. Its address
    // therefore cannot be reused, and a release over a new row does not match.
    if (row != pressed_.Get()) pressed_ = RefHolder<BlockItem>(row);
}

void BlockChatUI::OnListRelease(ControlBase* control, int, int x, int y) {
    bool onAdd = false;
    BlockItem* row = RowAt(x + control->Left, y + control->Top, onAdd);
    if (row != nullptr && row == pressed_.Get() && onAdd && row->block) {
        // The reference is stored before the event is posted, because the event carries the
        // block's bare address.
        posted_.push_back(row->block);
        if (RTContext* runtime = RTContext::Get()) {
            runtime->PostEvent(ui_event::kScreenNotice, target_, reinterpret_cast<std::intptr_t>(row->block.Get()));
        }
    }
    pressed_.Reset();
}

void BlockChatUI::Update(float seconds) {
    CustomUI::Update(seconds);
    // The manager delivers the queued events before it updates the screens,
    // so every event 17 posted before this frame has reached the canvas.
    posted_.clear();
}

void BlockChatUI::DrawRows(ControlBase* control) {
    if (itemPanel_ == nullptr || control == nullptr) return;
    auto* rowPanel = dynamic_cast<Panel*>(itemPanel_);
    for (const RefHolder<BlockItem>& row : rows_) {
        if (!row->visible) continue;
        const int d = row->top - scrollBar_->Position;
        if (d >= control->Height || d + row->height <= 0) continue;
        const bool pressed = row.Get() == pressed_.Get();
        // The template is moved to the row, drawn and moved back by the same amount. LayoutRows
        // and RowAt read its Top, so a shift left behind would misplace the rows. A row top of 120
        // scrolled by 40 gives a shift of 80.
        itemPanel_->Top += d;
        if (rowPanel != nullptr) {
            const ColorRGBA kept = rowPanel->Color;
            rowPanel->Color = pressed ? kPressedRowColor : kRowColor;
            itemPanel_->Draw();
            rowPanel->Color = kept;
        } else {
            itemPanel_->Draw();
        }
        itemPanel_->Top -= d;
        if (addButton_ != nullptr) {
            addButton_->Top += d;
            const bool keptDown = addButton_->Down;
            addButton_->Down = pressed;
            addButton_->Draw();
            addButton_->Down = keptDown;
            addButton_->Top -= d;
        }
        if (itemLabel_ != nullptr) {
            itemLabel_->Top += d;
            // The caption is not put back, as it is set anew before each draw here.
            itemLabel_->Caption = row->matchText;
            itemLabel_->Draw();
            itemLabel_->Top -= d;
        }
    }
}

void BlockChatUI::FitEdit(ControlBase*) {
    if (chatEdit_ == nullptr) return;
    const int lineHeight = chatEdit_->LineHeight;
    int wanted = std::max(lineHeight * chatEdit_->LineCount(), lineHeight);
    // The input grows upwards into the list, which keeps room for two rows;
    // 送出 and the message stay at the panel's bottom.
    if (listPanel_ != nullptr && itemPanel_ != nullptr) {
        // The spare is the list height beyond two rows. A list of 130 with rows of 50 can give 30,
        // so an input of height 40 that wants 100 stops at 70 and the list ends at 100.
        const int spare = std::max(0, listPanel_->Height - 2 * itemPanel_->Height);
        wanted = std::min(wanted, chatEdit_->Height + spare);
    }
    const int growth = wanted - chatEdit_->Height;
    if (growth == 0) return;
    if (bgPanel_ != nullptr && sendButton_ != nullptr && separatorPanel_ != nullptr) {
        // One past the panel's right edge: the separator spans the whole width.
        const ScreenRect input{bgPanel_->Left, separatorPanel_->Top, bgPanel_->Left + bgPanel_->Width + 1,
                               sendButton_->Top};
        // A positive growth gives a negative offset, making room above; when lines are removed the
        // offset is positive.
        OffsetControlsInRect(input, -growth);
    }
    chatEdit_->Height = wanted;
    if (listPanel_ != nullptr) {
        listPanel_->Height -= growth;
        LayoutRows();
    }
}

void BlockChatUI::DrawChatPanel(ControlBase* control) {
    auto* panel = dynamic_cast<BitPanel*>(control);
    if (panel == nullptr || chatEdit_ == nullptr || panel->Glyph.Image == nullptr) return;
    // The pieces below are drawn past the panel's own bottom, so both clips are lifted first.
    if (RenderDevice* device = RenderDevice::GetCurrent()) device->SetClip(nullptr);
    panel->Canvas.SetClipRect(nullptr);
    // How far the input reaches below the panel. A panel from 100 to 140 with an input ending at
    // 170 gives 30: the lower half is stretched over 140 to 170 and the flipped copy follows from
    // 170 to 210.
    const int extra = chatEdit_->Top + chatEdit_->Height - panel->Top - panel->Height;
    if (extra <= 0) return;
    const int top = panel->Top;
    const int height = panel->Height;
    // A copy, so the panel's own glyph keeps its texture area for the next draw.
    DesignerBitmap lowerHalf = panel->Glyph;
    lowerHalf.UV.V = 0.5f;
    lowerHalf.UV.Height = 0.5f;
    // The pen is placed after each move: the canvas draws at its pen, which
    // does not follow the panel by itself.
    panel->Top = top + height;
    panel->Height = extra;
    panel->Canvas.MoveTo(0, 0);
    panel->Canvas.DrawImageSized(panel->Width, extra, lowerHalf, false);
    panel->Height = height;
    DesignerBitmap mirrored = panel->Glyph;
    mirrored.Flip = 2;
    panel->Top = chatEdit_->Top + chatEdit_->Height;
    panel->Canvas.MoveTo(0, 0);
    panel->Canvas.DrawImageSized(panel->Width, height, mirrored, false);
    panel->Top = top;
}

void BlockChatUI::OnLayout() {
    CustomUI::OnLayout();
    UI* owner = GetParent();
    if (owner != nullptr && bgPanel_ != nullptr) {
        int ownerX = 0;
        int ownerY = 0;
        int ownerWidth = 0;
        int ownerHeight = 0;
        owner->GetPosition(ownerX, ownerY);
        owner->GetClientSize(ownerWidth, ownerHeight);
        // Below the reserved band, down to the owner's bottom. The input
        // stays at the bottom and the list between: the layout's anchors for
        // that height, which is not the view's.
        const int reserve = std::clamp(topReserve_, 0, ownerHeight);
        const int height = ownerHeight - reserve;
        RelayoutToHeight(height);
        bgPanel_->Height = height;
        SetClientSize(bgPanel_->Width, height);
        MoveTo(ownerX + ownerWidth - bgPanel_->Width, ownerY + reserve);
    }
    // Called separately because FitEdit returns early, without placing the rows, when the input
    // already fits. FitEdit comes last, so it measures the input and list after the relayout.
    LayoutRows();
    FitEdit(chatEdit_);
}
