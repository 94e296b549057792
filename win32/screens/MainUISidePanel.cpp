// The building-block screen's side panel: the block catalogue by category
// (page 0), the strategy templates by type (page 1) and the saved strategies
// (page 2); the type strip above the list, the search text, the rows drawn
// with the layout's templates, clicks, dragging a catalogue row onto a card
// and opening a strategy row.
#include "screens/MainUI.h"

#include "controls/BitPanel.h"
#include "controls/Button.h"
#include "controls/Edit.h"
#include "controls/Label.h"
#include "controls/ListBox.h"
#include "controls/ScrollBar.h"
#include "desktop/DesktopManager.h"
#include "screens/TemplateGeometry.h"
#include "ui/UIManager.h"
#include "uictrl/CollapsibleGroup.h"
#include "uictrl/UI_ScrollCtrl.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kLeftButton = 0;
// A pointer move of more than this (on either axis, between successive
// events) turns a press on a catalogue row into a drag.
constexpr int kDragThreshold = 2;

// The match is case-sensitive, and an empty part is found in any text, so both refresh methods
// test for an empty search before they call this.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Open intervals: a point on the edge is outside.
bool Between(int low, int value, int high) { return low < value && value < high; }

}  // namespace

// ---- building the lists ----

void MainUI::ClearCatalogue() {
    // The pressed and selected holders go together with the rows, so that no click or add acts on
    // a row that has left the list. selectedTypeIndex_ is kept, which lets BuildCatalogue select
    // the same position again in the new list.
    categoryItems_.clear();
    catalogueRows_.clear();
    pressedType_.Reset();
    pressedRow_.Reset();
    selectedRow_.Reset();
    selectedCategory_.Reset();
}

void MainUI::ClearStrategyTypes() {
    strategyTypeItems_.clear();
    assemblyRows_.clear();
    pressedAssemblyRow_.Reset();
    selectedAssemblyRow_.Reset();
    selectedStrategyType_.Reset();
}

// Appends a shown row and returns it for the caller to complete. Setting header makes it a group
// header, setting block makes it a block row, and a row left with neither is drawn as a subgroup
// heading. The reference stays good when the vector grows, because the vector holds references to
// rows allocated on their own.
MainUI::BlockItem& MainUI::AddCatalogueRow(const std::string& id, const std::string& label,
                                           const RefHolder<WickCenter::StrategyBlockGroupList>& category) {
    auto row = RefHolder<BlockItem>::Adopt(new BlockItem());
    row->id = id;
    row->label = label;
    row->visible = true;
    row->category = category;
    catalogueRows_.push_back(row);
    return *row;
}

// Flattens category, group, subgroup and block into one vector in display order.
// RefreshCatalogueList depends on that order: a row belongs to the last header before it, so a row
// inserted elsewhere would fold with the wrong group.
void MainUI::BuildCatalogue() {
    ClearCatalogue();
    if (GlobalWickCenter != nullptr) {
        for (const auto& category : GlobalWickCenter->blockGroupLists.Snapshot()) {
            auto item = RefHolder<TypeItem>::Adopt(new TypeItem());
            item->name = category->name;
            item->category = category;
            categoryItems_.push_back(std::move(item));
            bool first = true;
            for (const auto& group : category->tags.Snapshot()) {
                BlockItem& header = AddCatalogueRow(group->id, group->name, category);
                header.header = true;
                // The first group of a category starts open and its other groups start folded.
                header.expanded = first;
                first = false;
                for (const auto& sub : group->subs.Snapshot()) {
                    AddCatalogueRow(sub->id, "●" + sub->name, category);
                    for (const auto& block : sub->blocks.Snapshot()) {
                        AddCatalogueRow(block->id, block->descriptionMatch, category).block = block;
                    }
                }
            }
        }
    }
    const auto index = static_cast<std::size_t>(selectedTypeIndex_);
    if (selectedTypeIndex_ >= 0 && index < categoryItems_.size()) {
        // On the other pages this item is not in PageTypeItems, so SelectType leaves the selection
        // alone and only refreshes the strategy list. The category is then chosen by
        // ShowCatalogueList when the block page opens.
        SelectType(categoryItems_[index].Get());
    } else if (page_ == kPageBlocks) {
        // No category: lay the rows out so that none of them shows.
        RefreshCatalogueList();
    }
}

void MainUI::BuildStrategyTypes() {
    ClearStrategyTypes();
    if (GlobalWickCenter != nullptr) {
        std::vector<std::vector<RefHolder<WickCenter::StrategyBlockAssembly>>> lists;
        // The member's own strategies must be the first list, since the row's typeIndex is
        // computed from the list's position.
        lists.push_back(GlobalWickCenter->myAssemblies.Snapshot());
        for (const auto& type : GlobalWickCenter->strategyTypeGroups.Snapshot()) {
            auto item = RefHolder<TypeItem>::Adopt(new TypeItem());
            item->name = type->name;
            item->strategyType = type;
            strategyTypeItems_.push_back(std::move(item));
            lists.push_back(type->list.Snapshot());
        }
        for (std::size_t position = 0; position < lists.size(); ++position) {
            for (const auto& assembly : lists[position]) {
                auto row = RefHolder<AssemblyItem>::Adopt(new AssemblyItem());
                // Position 0 gives -1, the mark of a saved strategy. Position 1 gives 0, position
                // 2 gives 1 and so on, which are the indexes of the matching entries in
                // strategyTypeItems_.
                row->typeIndex = static_cast<int>(position) - 1;
                row->assembly = assembly;
                assemblyRows_.push_back(std::move(row));
            }
        }
    }
    const auto index = static_cast<std::size_t>(selectedTypeIndex_);
    if (page_ == kPageStrategies) {
        ShowStrategyTypeList();
    } else if (selectedTypeIndex_ >= 0 && index < strategyTypeItems_.size()) {
        SelectType(strategyTypeItems_[index].Get());
    } else if (page_ != kPageBlocks) {
        // The block page is left out because RefreshAssemblyList hides the strategy rows there and
        // would set the shared list box to zero items, taking away the catalogue's scroll range.
        RefreshAssemblyList();
    }
}

// Keeps the shared index when it names a strategy type and otherwise falls back to the first type.
// That happens, for example, when index 6 was chosen among the block categories and there are only
// four strategy types.
void MainUI::ShowStrategyTypeList() {
    const auto index = static_cast<std::size_t>(selectedTypeIndex_);
    const bool named = selectedTypeIndex_ >= 0 && index < strategyTypeItems_.size();
    if (!named && !strategyTypeItems_.empty()) {
        SelectType(strategyTypeItems_.front().Get());
    } else if (named) {
        SelectType(strategyTypeItems_[index].Get());
    } else {
        RefreshAssemblyList();
    }
}

// The strip lights the shared index on both pages, so the list follows the
// index, not the category chosen before: after 策略 moved the index (to its
// first type), 積木 lit one category over the list of another, or over an
// empty list when 策略's choice had left no category.
void MainUI::ShowCatalogueList() {
    const auto index = static_cast<std::size_t>(selectedTypeIndex_);
    if (selectedTypeIndex_ >= 0 && index < categoryItems_.size()) {
        SelectType(categoryItems_[index].Get());
        return;
    }
    // The index lies beyond the categories. With no category selected no catalogue row passes the
    // category test, so the list is empty, in step with a strip that lights no button.
    selectedCategory_.Reset();
    RefreshCatalogueList();
}

// Recomputes the rows of the current page without touching the selected type, unlike
// ShowCatalogueList and ShowStrategyTypeList, which may select another one.
void MainUI::RefreshPageList() {
    if (page_ == kPageBlocks) {
        RefreshCatalogueList();
    } else {
        RefreshAssemblyList();
    }
}

// ---- pages and the type strip ----

void MainUI::SetPage(int page) {
    for (int index = 0; index < 3; ++index) {
        if (pageButtons_[index] != nullptr) pageButtons_[index]->Down = page == index;
    }
    if (page != page_) {
        // page_ has to change before the calls below: SelectType and PageTypeItems read it to
        // decide which type list is meant and which rows to refresh.
        page_ = page;
        if (page_ == kPageBlocks) {
            ShowCatalogueList();
        } else if (page_ == kPageStrategies) {
            ShowStrategyTypeList();
        } else {
            RefreshAssemblyList();
        }
    }
    if (!typeGroup_) return;
    // The saved page has no types: the strip folds away and the list grows
    // into its room.
    const int added = typeGroup_->SetExpanded(page != kPageSaved);
    // Both adjustments are relative to the present layout. A call for a page whose strip is
    // already in the right state must therefore get 0 from SetExpanded, or the list and the button
    // would drift with repeated calls.
    if (blockListBox_ != nullptr) blockListBox_->Height -= added;
    if (strategyChatButton_ != nullptr) strategyChatButton_->Top -= added;
}

void MainUI::OnPageButtonUp(ControlBase* control, int, int, int) {
    for (int index = 0; index < 3; ++index) {
        // The null test matters because a page button may be missing from the layout: a null
        // control would compare equal to that empty slot and switch the page.
        if (control != nullptr && control == pageButtons_[index]) SetPage(index);
    }
}

const std::vector<RefHolder<MainUI::TypeItem>>& MainUI::PageTypeItems() const {
    return page_ == kPageBlocks ? categoryItems_ : strategyTypeItems_;
}

// Finds the item by identity in the current page's list. A null item or one from the other list
// changes no selection, but the rows are refreshed in either case.
void MainUI::SelectType(TypeItem* item) {
    const auto& items = PageTypeItems();
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (items[index].Get() != item) continue;
        // Both holders are overwritten, so choosing a strategy type also drops the category chosen
        // before, and the other way round.
        selectedCategory_ = item->category;
        selectedStrategyType_ = item->strategyType;
        selectedTypeIndex_ = static_cast<int>(index);
        break;
    }
    if (page_ == kPageBlocks) {
        RefreshCatalogueList();
    } else {
        RefreshAssemblyList();
    }
}

// Places the buttons in a row, a quarter of the button height apart. With a button of 80 by 24 the
// gap is 6 and three items start at 0, 86 and 172. x ends at 258, so a panel 200 wide gets a
// scroll maximum of 58, trailing gap included.
void MainUI::LayoutTypeStrip(const std::vector<RefHolder<TypeItem>>& items) {
    const int width = WidthOf(typeButton_);
    const int gap = HeightOf(typeButton_) / 4;
    int x = 0;
    for (const RefHolder<TypeItem>& item : items) {
        item->x = x;
        item->width = width;
        x += width + gap;
    }
    if (typeScrollBar_ == nullptr) return;
    typeScrollBar_->Min = 0;
    typeScrollBar_->Max = std::max(0, x - WidthOf(typePanel_));
    // A shorter list can lower the maximum below the old position, which would leave the strip
    // scrolled past its end.
    if (typeScrollBar_->Position > typeScrollBar_->Max) typeScrollBar_->Position = typeScrollBar_->Max;
}

int MainUI::TypeScrollPosition() const { return typeScrollBar_ != nullptr ? typeScrollBar_->Position : 0; }

// Takes coordinates in the space of the template button's Left and Top, which is why the mouse
// handlers add the control's own offset first. Edges and the gaps between buttons belong to no
// item.
MainUI::TypeItem* MainUI::FindType(int x, int y) const {
    if (typeButton_ == nullptr) return nullptr;
    const int top = typeButton_->Top;
    if (!Between(top, y, top + typeButton_->Height)) return nullptr;
    for (const RefHolder<TypeItem>& item : PageTypeItems()) {
        const int left = typeButton_->Left + item->x - TypeScrollPosition();
        if (Between(left, x, left + item->width)) return item.Get();
    }
    return nullptr;
}

void MainUI::DrawTypeStrip(ControlBase*) {
    if (typeButton_ == nullptr) return;
    const auto& items = PageTypeItems();
    for (std::size_t index = 0; index < items.size(); ++index) {
        const TypeItem& item = *items[index];
        const int d = item.x - TypeScrollPosition();
        // Skips buttons wholly outside the panel. Scrolled by 86 with buttons 80 wide, the first
        // item has d = -86 and ends at -6, so it is skipped, while the second has d = 0 and is
        // drawn.
        if (d >= WidthOf(typePanel_) || d + item.width <= 0) continue;
        typeButton_->Caption = item.name;
        typeButton_->Down = static_cast<int>(index) == selectedTypeIndex_;
        DrawTemplate(typeButton_, d, 0);
    }
    // One button control serves as the stamp for all items, so the pressed look of the last one
    // must not stay on it.
    typeButton_->Down = false;
}

void MainUI::OnTypeMouseDown(ControlBase* control, int, int x, int y) {
    pressedType_ = RefHolder<TypeItem>(FindType(x + LeftOf(control), y + TopOf(control)));
}

void MainUI::OnTypeMouseUp(ControlBase* control, int, int x, int y) {
    TypeItem* item = FindType(x + LeftOf(control), y + TopOf(control));
    // A click counts only when press and release meet the same item. The holder keeps the pressed
    // item alive, so a list rebuilt in between cannot reuse its address for another item and pass
    // this comparison.
    if (item != nullptr && item == pressedType_.Get()) SelectType(item);
    pressedType_.Reset();
}

// ---- the lists ----

std::string MainUI::SearchText() const {
    const auto* edit = dynamic_cast<const Edit*>(searchEdit_);
    // A missing search control, or one that is not an Edit, fails the cast and reads as an empty
    // search, which filters nothing.
    return edit != nullptr ? edit->Text : std::string();
}

void MainUI::ResizeListItems(std::size_t count) {
    if (blockListBox_ == nullptr) return;
    // The list box only supplies the scroll range: the screen draws the rows.
    blockListBox_->Items.items.clear();
    blockListBox_->RowIndex = -1;
    blockListBox_->Invalidate();
    // The entries are blank; their number alone counts. It must equal the number of visible rows,
    // or the scroll range would not fit what DrawList paints.
    blockListBox_->Items.items.resize(count);
}

void MainUI::RefreshCatalogueList() {
    LayoutTypeStrip(categoryItems_);
    const std::string search = SearchText();
    const int height = HeightOf(itemPanel_);
    const BlockItem* header = nullptr;
    int top = 0;
    std::size_t shown = 0;
    for (const RefHolder<BlockItem>& row : catalogueRows_) {
        // Hidden rows get a position too, the one of the next shown row, so y means something only
        // together with visible. With rows 20 high, an open header, its subgroup, one block and a
        // folded header lie at 0, 20, 40 and 60.
        row->y = top;
        row->height = height;
        const bool inCategory = selectedCategory_ && row->category.Get() == selectedCategory_.Get();
        if (!search.empty()) {
            // A search ignores folding and shows the matches of the selected category as a flat
            // list. Subgroup headings can match as well as blocks, while group headers stay
            // hidden.
            row->visible = !row->header && inCategory && Contains(row->label, search);
        } else if (row->header) {
            row->visible = inCategory;
            header = row.Get();
        } else {
            // Only the header carries the category test: a header hidden by it hides the rows that
            // follow, up to the next header.
            row->visible = header != nullptr && header->visible && header->expanded;
        }
        if (!row->visible) continue;
        top += height;
        ++shown;
    }
    ResizeListItems(shown);
}

void MainUI::RefreshAssemblyList() {
    LayoutTypeStrip(strategyTypeItems_);
    const std::string search = SearchText();
    const int height = HeightOf(itemPanel_);
    int top = 0;
    std::size_t shown = 0;
    for (const RefHolder<AssemblyItem>& row : assemblyRows_) {
        row->y = top;
        row->height = height;
        // Saved strategies carry typeIndex -1 and the others the index of their type. On the block
        // page neither condition holds, so no strategy row is visible.
        row->visible = page_ == kPageSaved ? row->typeIndex == -1
                                           : page_ == kPageStrategies && row->typeIndex == selectedTypeIndex_;
        if (row->visible && !search.empty()) row->visible = row->assembly && Contains(row->assembly->name, search);
        if (!row->visible) continue;
        top += height;
        ++shown;
    }
    ResizeListItems(shown);
}

int MainUI::ListScrollPosition() const {
    return blockListBox_ != nullptr && blockListBox_->VScrollBar != nullptr ? blockListBox_->VScrollBar->Position : 0;
}

void MainUI::DrawLabel(Label* label, const std::string& caption, int dx, int dy) {
    if (label == nullptr) return;
    label->Caption = caption;
    DrawTemplate(label, dx, dy);
}

// Paints the row panel at half opacity and puts its alpha back, because the same panel is drawn as
// the background of group headers.
void MainUI::DrawSelectedBackground(int dy) {
    auto* panel = dynamic_cast<Panel*>(itemPanel_);
    if (panel == nullptr) return;
    const float kept = panel->Color.A;
    panel->Color.A = 0.5f;
    DrawTemplate(panel, 0, dy);
    panel->Color.A = kept;
}

void MainUI::DrawList(ControlBase*) {
    const int listHeight = HeightOf(blockListBox_);
    const int scroll = ListScrollPosition();
    auto inView = [&](int y, int height) {
        const int d = y - scroll;
        // A row cut by the list's edge is still drawn. In a list 100 high scrolled by 30, with
        // rows of 20, the row at y 0 ends at -10 and is skipped, the one at 20 shows its lower
        // half, and the one at 140 starts at 110 and is skipped.
        return d < listHeight && d + height > 0;
    };
    if (page_ == kPageBlocks) {
        for (const RefHolder<BlockItem>& row : catalogueRows_) {
            if (row->visible && inView(row->y, row->height)) DrawCatalogueRow(*row, row->y - scroll);
        }
        return;
    }
    for (const RefHolder<AssemblyItem>& row : assemblyRows_) {
        if (row->visible && inView(row->y, row->height)) DrawAssemblyRow(*row, row->y - scroll);
    }
}

void MainUI::DrawCatalogueRow(const BlockItem& row, int d) {
    if (row.header) {
        DrawTemplate(itemPanel_, 0, d);
        DrawLabel(groupLabel_, row.label, 0, d);
        if (auto* arrow = dynamic_cast<BitPanel*>(triangleIcon_)) {
            arrow->Glyph.Flip = row.expanded ? 2 : 0;  // mirrored top to bottom when open
            DrawTemplate(arrow, 0, d);
        }
        // Headers leave here, before the drag image, so a dragged header is not shown under the
        // pointer although it can be dropped on a card.
        return;
    }
    // The background comes first, so that the icon and label are painted over it.
    if (&row == selectedRow_.Get()) DrawSelectedBackground(d);
    if (row.block) {
        DrawTemplate(blockIcon_, 0, d);
        DrawLabel(itemLabel_, row.label, 0, d);
    } else {
        DrawLabel(subGroupLabel_, row.label, 0, d);
    }
    if (&row == draggedRow_.Get()) DrawDragImage(row, d);
}

// The dragged row follows the pointer, half see-through, also outside the list.
void MainUI::DrawDragImage(const BlockItem& row, int d) {
    if (blockListBox_ == nullptr) return;
    const RenderRect kept = blockListBox_->Canvas.GetClipRect();
    blockListBox_->Canvas.SetClipRect(nullptr);
    // The image is the row's own place moved by the pointer's travel since the drag began. From
    // (50, 30) to (120, 90), a row drawn at d = 40 gets dx = 70 and dy = 100.
    const int dx = lastX_ - dragX_;
    const int dy = lastY_ - dragY_ + d;
    for (ControlBase* part : {blockIcon_, static_cast<ControlBase*>(itemLabel_)}) {
        if (part == nullptr) continue;
        part->Canvas.Opacity = 0.7f;
        if (part == itemLabel_) itemLabel_->Caption = row.label;
        DrawTemplate(part, dx, dy);
        part->Canvas.Opacity = 1.0f;
    }
    // The rows still to be drawn in this pass need the list's clipping again.
    blockListBox_->Canvas.SetClipRect(&kept);
}

void MainUI::DrawAssemblyRow(const AssemblyItem& row, int d) {
    if (&row == selectedAssemblyRow_.Get()) {
        DrawSelectedBackground(d);
        if (viewNodeButton_ != nullptr) {
            // The open button appears on the selected row alone, and looks pressed while that row
            // is held, wherever on the row the press landed.
            viewNodeButton_->Down = &row == pressedAssemblyRow_.Get();
            DrawTemplate(viewNodeButton_, 0, d);
            viewNodeButton_->Down = false;
        }
    }
    DrawTemplate(nodeTreeIcon_, 0, d);
    DrawNameBeforeOpenButton(row.assembly ? row.assembly->name : std::string(), d);
}

// A strategy's name ends before the open button's place, shortened with an
// ellipsis when it is longer; the row label stays as the catalogue uses it.
void MainUI::DrawNameBeforeOpenButton(const std::string& name, int d) {
    if (itemLabel_ == nullptr) return;
    const int keptWidth = itemLabel_->Width;
    const int keptTruncate = itemLabel_->TruncateType;
    if (viewNodeButton_ != nullptr) {
        const int gap = viewNodeButton_->Height / 4;
        // The width can shrink but not grow. With the label at 30, the button at 200 and a gap of
        // 6 there is room for 164: a label 220 wide is cut to 164, one 120 wide keeps 120. A
        // button left of the label gives 0 instead of a negative width.
        itemLabel_->Width = std::clamp(viewNodeButton_->Left - gap - itemLabel_->Left, 0, keptWidth);
    }
    itemLabel_->TruncateType = Label::TRUNCATE_ELLIPSIS;
    itemLabel_->Invalidate();
    DrawLabel(itemLabel_, name, 0, d);
    itemLabel_->Width = keptWidth;
    itemLabel_->TruncateType = keptTruncate;
    itemLabel_->Invalidate();
}

MainUI::BlockItem* MainUI::FindCatalogueRow(int x, int y) const {
    if (itemPanel_ == nullptr || !Between(itemPanel_->Left, x, itemPanel_->Left + itemPanel_->Width)) return nullptr;
    const int scroll = ListScrollPosition();
    for (const RefHolder<BlockItem>& row : catalogueRows_) {
        // Subgroup headings are passed over, so they can be neither clicked nor dragged.
        if (!row->visible || (!row->header && !row->block)) continue;
        const int top = itemPanel_->Top + row->y - scroll;
        if (Between(top, y, top + itemPanel_->Height)) return row.Get();
    }
    return nullptr;
}

// Relies on the y and visible values of the last RefreshAssemblyList and on the scroll position
// DrawList uses, so that a hit matches the row on screen.
MainUI::AssemblyItem* MainUI::FindAssemblyRow(int x, int y) const {
    if (itemPanel_ == nullptr || !Between(itemPanel_->Left, x, itemPanel_->Left + itemPanel_->Width)) return nullptr;
    const int scroll = ListScrollPosition();
    for (const RefHolder<AssemblyItem>& row : assemblyRows_) {
        if (!row->visible) continue;
        const int top = itemPanel_->Top + row->y - scroll;
        if (Between(top, y, top + itemPanel_->Height)) return row.Get();
    }
    return nullptr;
}

// ---- list clicks and drags ----

void MainUI::CaptureList(bool capture) {
    UIManager* manager = GetManager();
    DesktopManager* desktop = manager != nullptr ? manager->GetDesktop() : nullptr;
    if (desktop == nullptr || blockListBox_ == nullptr) return;
    if (capture) {
        desktop->SetCapturedControl(blockListBox_);
    } else if (desktop->GetCapturedControl() == blockListBox_) {
        desktop->SetCapturedControl(nullptr);
    }
}

void MainUI::OnListMouseDown(ControlBase*, int button, int x, int y) {
    if (button != kLeftButton) return;
    CaptureList(true);
    const int screenX = x + LeftOf(blockListBox_);
    const int screenY = y + TopOf(blockListBox_);
    // This runs on the strategy pages too, where it may find a catalogue row still marked visible
    // from its last refresh. ReleaseAssemblyRow drops it again.
    pressedRow_ = RefHolder<BlockItem>(FindCatalogueRow(screenX, screenY));
    if (page_ != kPageBlocks) pressedAssemblyRow_ = RefHolder<AssemblyItem>(FindAssemblyRow(screenX, screenY));
    // Kept relative to the list box, unlike the sums above. UpdateDrag and DrawDragImage only take
    // differences of these values, so they must stay in one coordinate space.
    lastX_ = x;
    lastY_ = y;
}

void MainUI::OnListMouseMove(ControlBase*, int x, int y) {
    if (page_ == kPageBlocks) {
        UpdateDrag(x, y);
        return;
    }
    lastX_ = x;
    lastY_ = y;
}

void MainUI::UpdateDrag(int x, int y) {
    if (!pressedRow_) return;
    const int screenX = x + LeftOf(blockListBox_);
    const int screenY = y + TopOf(blockListBox_);
    if (!draggedRow_) {
        // Measured from the previous pointer event, not from the press.
        const bool still = std::abs(x - lastX_) <= kDragThreshold && std::abs(y - lastY_) <= kDragThreshold;
        if (still) {
            lastX_ = x;
            lastY_ = y;
            return;
        }
        // From here the row is dragged until the button is released; later moves skip the
        // threshold. Going from x 10 to 12 is still a press, but the next event at 15 is a step of
        // 3 and starts the drag with 12 as its origin.
        draggedRow_ = pressedRow_;
        dragX_ = lastX_;
        dragY_ = lastY_;
        // The list stops scrolling with the pointer once a row is dragged.
        if (UI_ScrollCtrl* scroll = GetScrollCtrl()) {
            scroll->OnPointerUp(static_cast<float>(screenX), static_cast<float>(screenY));
        }
    }
    // The card under the pointer becomes the selected one during the drag. Over empty canvas the
    // last such card stays selected.
    if (BlockCard* card = FindDropCard(screenX, screenY)) selectedCard_ = RefHolder<BlockCard>(card);
    lastX_ = x;
    lastY_ = y;
}

void MainUI::OnListMouseUp(ControlBase*, int button, int x, int y) {
    if (button != kLeftButton) return;
    if (page_ == kPageBlocks) {
        DropOrClick(x, y);
    } else {
        ReleaseAssemblyRow(x, y);
    }
}

void MainUI::DropOrClick(int x, int y) {
    CaptureList(false);
    const int screenX = x + LeftOf(blockListBox_);
    const int screenY = y + TopOf(blockListBox_);
    if (draggedRow_) {
        // The drag ends here whether or not a card lies under the pointer; a row released
        // elsewhere adds nothing.
        RefHolder<BlockItem> dropped = std::move(draggedRow_);
        draggedRow_.Reset();
        // A dropped group header has no block: its node is an empty one.
        if (BlockCard* card = FindDropCard(screenX, screenY)) {
            // A row's block is copied: its values are the node's own, the row stays as it is.
            if (dropped->block) {
                card->AddCopiedNode(*dropped->block);
            } else {
                card->AddNode(nullptr, true);
            }
            LayoutCanvas();
        }
    } else if (BlockItem* row = FindCatalogueRow(screenX, screenY); row != nullptr && row == pressedRow_.Get()) {
        if (row->header) {
            row->expanded = !row->expanded;
        } else if (row->block) {
            // The selected block waits for the add button of a card: AddBlockToCard copies it into
            // that card and then clears this selection.
            selectedRow_ = RefHolder<BlockItem>(row);
        }
        // Folding changes which rows show and where, so positions, visibility and the scroll range
        // are computed anew.
        RefreshCatalogueList();
    }
    pressedRow_.Reset();
}

void MainUI::ReleaseAssemblyRow(int x, int y) {
    CaptureList(false);
    const int screenX = x + LeftOf(blockListBox_);
    const int screenY = y + TopOf(blockListBox_);
    // The local holder keeps the row alive for OpenAssembly, which takes it by reference, even if
    // the row list is rebuilt during that call.
    RefHolder<AssemblyItem> pressed = std::move(pressedAssemblyRow_);
    pressedAssemblyRow_.Reset();
    // A catalogue row noted by the press must not outlast the release: once back on the block
    // page, a mere pointer move would turn it into a drag.
    pressedRow_.Reset();
    AssemblyItem* row = FindAssemblyRow(screenX, screenY);
    if (row == nullptr || row != pressed.Get()) return;
    // Opening takes two clicks: the first selects the row and makes its open button appear, and a
    // later one within the button's width opens the strategy.
    if (row != selectedAssemblyRow_.Get()) {
        selectedAssemblyRow_ = pressed;
        return;
    }
    const int buttonLeft = LeftOf(viewNodeButton_);
    if (Between(buttonLeft, screenX, buttonLeft + WidthOf(viewNodeButton_))) OpenAssembly(*pressed);
}

void MainUI::OpenAssembly(AssemblyItem& row) {
    if (!row.assembly || !ConfirmDiscard()) return;
    // The canvas edits a copy: the saved strategy (or the service's
    // template) stays as it is until 儲存 writes the copy back.
    assembly_ = CopyAssembly(*row.assembly);
    RebuildCanvas();
    // Only a row of the saved list stands for a stored strategy, so a template leaves storedForm_
    // as it was. The line follows RebuildCanvas because it has to read the form kept for the new
    // canvas.
    if (row.typeIndex == -1) storedForm_ = keptForm_;
    if (GlobalWickCenter != nullptr) GlobalWickCenter->backtestCode.Set(std::string());
}

// A changed search shows its matches from the top. The offset the list was
// scrolled to before belonged to other rows: kept, it showed a list scrolled
// to a place its fewer matches never reach, or their last rows.
void MainUI::OnSearchChanged(ControlBase*) {
    RefreshPageList();
    if (blockListBox_ != nullptr && blockListBox_->VScrollBar != nullptr) blockListBox_->VScrollBar->Position = 0;
}
