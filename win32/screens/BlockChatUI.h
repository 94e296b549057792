// The building-block canvas's side panel in which the member describes a
// condition in words and gets the blocks the AI service proposes: a typed
// request goes out as an ask request, the reply lists the proposed blocks
// as rows, and a click on a row's add button posts screen event 17 (target
// number, the row's block) for the canvas to add that block.
//
// Event 17 is delivered at the next frame, so the panel keeps a counted
// reference of every posted block until then: a reply handled in between
// rebuilds the rows without freeing the block the event names.
// UI thread only.
#pragma once

#include "asynctask/RefCountable.h"
#include "screens/CustomUI.h"
#include "wickcenter/WickCenter.h"

#include <string>
#include <vector>

class Button;
class Label;
class RichEdit;

class BlockChatUI : public CustomUI {
public:
    struct BlockItem : RefCountable {
        std::string matchText;
        int top = 0;
        int height = 0;
        bool visible = true;
        RefHolder<WickCenter::StrategyBlock> block;
    };

    BlockChatUI() = default;
    ~BlockChatUI() override;

    const char* ClassName() const override { return "BlockChatUI"; }
    UI* Create() const override { return new BlockChatUI(); }
    std::string LayoutFile() const override;
    void BindControls(UICreateContext& context) override;
    void OnVisibleChanged(bool) override {}
    void OnInput(const UIEvent& event, bool& handled) override;
    void OnLayout() override;
    void Update(float seconds) override;

    // The card kind the canvas shows the panel for and the edited strategy.
    void SetTarget(int target, WickCenter::StrategyBlockAssembly* assembly);
    void Send(ControlBase* control);
    void BuildRows();
    void LayoutRows();
    // The row under (x, y) in view coordinates, or none; onAdd tells whether
    // the point lies on the row's add button part.
    BlockItem* RowAt(int x, int y, bool& onAdd) const;
    void OnListPress(ControlBase* control, int button, int x, int y);
    void OnListRelease(ControlBase* control, int button, int x, int y);
    void OnListMove(ControlBase*, int, int) {}
    void DrawRows(ControlBase* control);
    void FitEdit(ControlBase* control);
    void DrawChatPanel(ControlBase* control);
    void OnClose(ControlBase* control);
    // The band at the top of the owner that the panel leaves free (the
    // canvas's button row); it takes effect at the next OnLayout.
    void SetTopReserve(int pixels) { topReserve_ = pixels; }
    int GetTopReserve() const { return topReserve_; }

    int GetTarget() const { return target_; }
    const std::vector<RefHolder<BlockItem>>& GetRows() const { return rows_; }
    BlockItem* GetPressedRow() const { return pressed_.Get(); }
    ScrollBar* GetScrollBar() const { return scrollBar_; }
    std::size_t HeldPostedBlocks() const { return posted_.size(); }

private:
    ControlBase* Bind(const char* name);

    ControlBase* bgPanel_ = nullptr;
    ControlBase* chatPanel_ = nullptr;
    ControlBase* separatorPanel_ = nullptr;
    ControlBase* itemPanel_ = nullptr;
    ControlBase* listPanel_ = nullptr;
    Button* addButton_ = nullptr;
    ControlBase* sendButton_ = nullptr;
    ControlBase* closeButton_ = nullptr;
    Label* itemLabel_ = nullptr;
    Label* msgLabel_ = nullptr;
    RichEdit* chatEdit_ = nullptr;
    // The row list's scroll model; the panel's own, freed once with it.
    ScrollBar* scrollBar_ = nullptr;
    std::vector<RefHolder<BlockItem>> rows_;
    RefHolder<BlockItem> pressed_;
    int target_ = -1;
    int topReserve_ = 0;
    RefHolder<WickCenter::StrategyBlockAssembly> assembly_;
    // Blocks named by posted event 17s not yet delivered.
    std::vector<RefHolder<WickCenter::StrategyBlock>> posted_;
};
