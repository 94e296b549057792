// The building-block screen: a side panel with the block catalogue, the
// strategy templates and the saved strategies, and a canvas on which the
// edited strategy (one StrategyBlockAssembly) is shown as a row of cards
// joined by curves. Cards hold nodes (blocks), nodes hold options (block
// parameters).
//
// The canvas is drawn entirely with templates: hidden controls of
// "mainui.xml" moved to each place, drawn and moved back. Every drawn element
// that reacts to the mouse is recorded as a hit region of that frame.
//
// The screen opens the block chat, the strategy chat, the stock selection,
// the calendar and the stock group editor as child screens, each on first
// use, and keeps them. UI thread only.
#pragma once

#include <functional>

#include "asynctask/RefCountable.h"
#include "canvas/Canvas.h"
#include "screens/CalendarUI.h"
#include "screens/CanvasRecords.h"
#include "screens/CustomUI.h"
#include "screens/HitRegionList.h"
#include "designer/DesignerProperty.h"
#include "wickcenter/WickCenter.h"

#include <memory>
#include <string>
#include <vector>

class BitPanel;
class ClosePlan;
class BlockChatUI;
class Button;
class CollapsibleGroup;
class Edit;
class Label;
class ListBox;
class ScrollBar;
class StockGroupEditUI;
class StockSelectUI;
class StrategyChatUI;

class MainUI : public CustomUI {
public:
    // The canvas records.
    using BlockCard = ::BlockCard;
    using BlockNode = ::BlockNode;
    using BlockOption = ::BlockOption;
    using BlockCardLink = ::BlockCardLink;
    using HitRegion = ::HitRegion;

    // One button of the side panel's type strip.
    struct TypeItem : RefCountable {
        int x = 0;
        int width = 0;
        std::string name;
        RefHolder<WickCenter::StrategyBlockGroupList> category;
        RefHolder<WickCenter::StrategyBlockAssemblyGroup> strategyType;
    };

    // One catalogue row: a group header, a sub-group title or a block.
    struct BlockItem : RefCountable {
        std::string id;
        std::string label;
        int y = 0;
        int height = 0;
        bool header = false;
        bool expanded = false;
        bool visible = false;
        RefHolder<WickCenter::StrategyBlockGroupList> category;
        RefHolder<WickCenter::StrategyBlock> block;
    };

    // One strategy row; type index -1 marks a row of the saved list.
    struct AssemblyItem : RefCountable {
        int y = 0;
        int height = 0;
        int typeIndex = -1;
        bool visible = true;
        RefHolder<WickCenter::StrategyBlockAssembly> assembly;
    };

    static constexpr int kPageBlocks = 0;
    static constexpr int kPageStrategies = 1;
    static constexpr int kPageSaved = 2;
    static constexpr float kMinZoom = 0.3f;
    static constexpr float kMaxZoom = 3.0f;
    static constexpr float kZoomStep = 0.1f;
    // Controls whose GroupId is this are the canvas templates that follow the zoom.
    static constexpr int kZoomedGroupId = 32;
    static constexpr const char* kDiscardPrompt = "目前編輯中的策略組合將會被捨棄，確定要繼續？";
    static constexpr const char* kDiscardCaption = "警告";
    static constexpr const char* kUnsavedPrompt = "編輯中的策略組合尚未儲存，是否先儲存再離開？";

    MainUI();
    ~MainUI() override;

    const char* ClassName() const override { return "MainUI"; }
    UI* Create() const override { return new MainUI(); }
    std::string LayoutFile() const override;
    void BindControls(UICreateContext& context) override;
    void OnUnload() override;
    void OnVisibleChanged(bool visible) override;
    void OnMessageBoxResult(UI* child, int result) override;
    void OnInput(const UIEvent& event, bool& handled) override;
    void OnResize(int width, int height) override;
    void OnLayout() override;
    void Update(float seconds) override;

    // A date as the settings card shows it: "%d/%02d/%02d".
    static std::string FormatDate(int year, int month, int day);
    // A new strategy (after the discard prompt while one is edited): today as
    // the end date, the same day a year before as the start date.
    void NewAssembly();
    // The discard prompt; true when nothing is edited or the member chose Yes.
    bool ConfirmDiscard();
    // Before the program closes, with an unsaved strategy on the canvas:
    // 是 saves it (the 儲存 road), 否 drops it, 取消 keeps the program open.
    // True when the program may close.
    bool ConfirmClose();
    // The same question without its effect: false for 取消; otherwise the
    // answer's dialog (the strategy's name) and its save go into `plan`.
    bool AskClose(ClosePlan& plan);
    // The canvas differs from the strategy as it was opened, made or last
    // saved; a strategy from an analysis reply is unsaved until it is saved.
    bool HasUnsavedAssembly() const;

    // ---- buttons ----
    void OnZoomIn(ControlBase* control);
    void OnZoomOut(ControlBase* control);
    void OnAutoFit(ControlBase* control);
    void OnStrategyChat(ControlBase* control);
    // HistoryButton, RestoreButton and MoveButton: no command yet.
    void OnIdleButton(ControlBase*) {}

    // ---- side panel: catalogue and strategy lists ----
    void BuildCatalogue();
    void BuildStrategyTypes();
    void ClearCatalogue();
    void ClearStrategyTypes();
    void SetPage(int page);
    void SelectType(TypeItem* item);
    // The strategy page's list: of the type at the selected type index, or of
    // the first type when the index names none (as after a category beyond
    // the types' count was chosen on the block page).
    void ShowStrategyTypeList();
    // 積木's list: the category the shared index lights, or none (and no row)
    // when the index names no category.
    void ShowCatalogueList();
    // The current page's list laid out again: the catalogue on 積木, the
    // strategies on the others.
    void RefreshPageList();
    void RefreshCatalogueList();
    void RefreshAssemblyList();
    void LayoutTypeStrip(const std::vector<RefHolder<TypeItem>>& items);
    TypeItem* FindType(int x, int y) const;
    BlockItem* FindCatalogueRow(int x, int y) const;
    AssemblyItem* FindAssemblyRow(int x, int y) const;
    void ReleaseAssemblyRow(int x, int y);
    void UpdateDrag(int x, int y);
    void DropOrClick(int x, int y);
    void OnPageButtonUp(ControlBase* control, int button, int x, int y);
    void OnTypeMouseDown(ControlBase* control, int button, int x, int y);
    void OnTypeMouseMove(ControlBase*, int, int) {}
    void OnTypeMouseUp(ControlBase* control, int button, int x, int y);
    void DrawTypeStrip(ControlBase* control);
    void OnListMouseDown(ControlBase* control, int button, int x, int y);
    void OnListMouseMove(ControlBase* control, int x, int y);
    void OnListMouseUp(ControlBase* control, int button, int x, int y);
    void DrawList(ControlBase* control);
    void OnSearchChanged(ControlBase* control);

    // ---- canvas model ----
    void RebuildCanvas();
    void ClearCanvas();
    void ResetView();
    void LayoutCanvas();
    void LayoutCard(BlockCard& card);
    void LayoutNode(BlockNode& node);
    void LayoutLink(BlockCardLink& link);
    void SetZoom(float zoom);
    // 全覽: the zoom at which the whole drawing fits the canvas below its
    // buttons, within the ＋/－ limits, with the drawing's corner one margin
    // inside. It depends on the cards and the canvas only: every press on the
    // same layout gives the same zoom and offset.
    void AutoFit();
    // The bottom of the command buttons over the canvas (儲存, 全覽, ...), in
    // view coordinates; the canvas's top when none lies over it.
    int CanvasButtonsBottom() const;
    // The top, relative to this screen, of a chat docked below `bottom`.
    int ReserveBelow(int bottom) const;
    void WriteCanvasToAssembly();
    void WriteCardBlocks(BlockCard& card, GCArray<WickCenter::StrategyBlock>& list);

    // ---- canvas drawing, hit regions and editing ----
    void DrawCanvas(ControlBase* control);
    void DrawCard(BlockCard& card);
    void DrawNode(BlockNode& node, int x, int y);
    void DrawLink(BlockCardLink& link);
    // The topmost region under a screen point, or none; none also where a
    // panel shown over the page hides the canvas (OpenCanvasArea).
    const HitRegion* FindRegion(int x, int y);
    // The card a catalogue row dropped at a screen point goes to, or none.
    BlockCard* FindDropCard(int x, int y);
    // The part of the canvas the member sees and can click: the canvas panel
    // less the side of it that each panel shown over the page without being
    // modal (the block chat at the right, the strategy chat at the bottom)
    // stands on. A modal screen takes every click while it shows. The cards
    // are drawn inside it only, so no part of a hidden card (a header row with
    // 清除 above a docked chat) shows or takes a click.
    ScreenRect OpenCanvasArea();
    void OnCanvasMouseDown(ControlBase* control, int button, int x, int y);
    void OnCanvasMouseMove(ControlBase* control, int x, int y);
    void OnCanvasMouseUp(ControlBase* control, int button, int x, int y);
    void ClickRegion(const HitRegion& region);
    void EditOption(const HitRegion& region, BlockOption& option);
    void OpenCalendar(BlockOption& option);
    // The calendar's check of a picked start or end date against the other
    // end of the backtest's period; none for any other date option.
    static CalendarUI::DateCheck DateOrderCheck(const BlockOption& option);
    void OnOptionListUp(ControlBase* control, int button, int x, int y);
    void OnValueEditChanged(ControlBase* control);
    // Enter in the value editor closes it as a click elsewhere does.
    void OnValueEditKey(ControlBase* control, int key);
    // Closes an open value editor giving the option back the value it
    // opened on (Escape); false when none is open.
    bool CancelValueEditor();

    // ---- running, stock pool and saving ----
    void Run(BlockCard& card);
    void RequestStockSelection();
    void OpenWhiteList();
    void UpdateStockCount();
    void OnSave(ControlBase* control);
    // 儲存 in two steps: the name the member gave the edited strategy (the
    // name dialog; false when it was cancelled, nothing changed then), and
    // the strategy stored under it in the saved list and the settings file
    // (false when the file could not be written).
    struct NamedStrategy {
        RefHolder<WickCenter::StrategyBlockAssembly> assembly;
        std::string form;
        std::string name;
        std::string description;
    };
    bool AskSaveName(NamedStrategy& named);
    bool StoreNamed(const NamedStrategy& named);

    // ---- child screens, each made and loaded on first use ----
    BlockChatUI* GetBlockChat();
    StrategyChatUI* GetStrategyChat();
    StockSelectUI* GetStockSelect();
    CalendarUI* GetCalendar();
    StockGroupEditUI* GetStockGroupEdit();
    const ChildScreenHolder<BlockChatUI>& BlockChatHolder() const { return blockChat_; }
    const ChildScreenHolder<StrategyChatUI>& StrategyChatHolder() const { return strategyChat_; }
    const ChildScreenHolder<StockSelectUI>& StockSelectHolder() const { return stockSelect_; }
    const ChildScreenHolder<CalendarUI>& CalendarHolder() const { return calendar_; }
    const ChildScreenHolder<StockGroupEditUI>& StockGroupEditHolder() const { return stockGroupEdit_; }

    // ---- state ----
    WickCenter::StrategyBlockAssembly* GetAssembly() const { return assembly_.Get(); }
    void SetAssembly(WickCenter::StrategyBlockAssembly* assembly) { assembly_ = RefHolder(assembly); }
    const std::vector<RefHolder<BlockCard>>& GetCards() const { return cards_; }
    const std::vector<RefHolder<BlockCardLink>>& GetLinks() const { return links_; }
    const std::vector<HitRegion>& GetRegions() const { return regions_.Regions(); }
    const HitRegion& GetPressedRegion() const { return pressedRegion_; }
    BlockCard* GetSelectedCard() const { return selectedCard_.Get(); }
    BlockOption* GetEditedOption() const { return editedOption_.Get(); }
    void SetEditedOption(BlockOption* option) { editedOption_ = RefHolder(option); }
    BlockItem* GetSelectedRow() const { return selectedRow_.Get(); }
    float GetZoom() const { return zoom_; }
    int GetViewX() const { return viewX_; }
    int GetViewY() const { return viewY_; }
    int GetTitleLineHeight() const { return titleLineHeight_; }
    int GetPage() const { return page_; }
    int GetSelectedTypeIndex() const { return selectedTypeIndex_; }
    CollapsibleGroup* GetTypeGroup() const { return typeGroup_.get(); }
    ScrollBar* GetTypeScrollBar() const { return typeScrollBar_; }
    const std::vector<RefHolder<TypeItem>>& GetCategoryItems() const { return categoryItems_; }
    const std::vector<RefHolder<TypeItem>>& GetStrategyTypeItems() const { return strategyTypeItems_; }
    const std::vector<RefHolder<BlockItem>>& GetCatalogueRows() const { return catalogueRows_; }
    const std::vector<RefHolder<AssemblyItem>>& GetAssemblyRows() const { return assemblyRows_; }
    // The bound control of a table name, or none.
    ControlBase* GetControl(const char* name) const;

private:
    ControlBase* Bind(const char* name, bool hidden);
    template <typename T>
    T* BindAs(const char* name, bool hidden) {
        return dynamic_cast<T*>(Bind(name, hidden));
    }
    void BindCanvasTemplates();
    void BindSidePanel();
    void BindCommands();
    void OnAnalysisReply(const UIEvent& event, bool& handled, bool& stop);
    void OnStockSelectionReply(const UIEvent& event);
    static void TickSavedSelection(WickCenter& center, const std::vector<std::string>& pool);
    void OnAddBlock(const UIEvent& event);
    bool OnWheel(const UIEvent& event);
    void TakeCalendarDate();
    void MakeTypeGroup();
    // ---- side panel helpers ----
    BlockItem& AddCatalogueRow(const std::string& id, const std::string& label,
                               const RefHolder<WickCenter::StrategyBlockGroupList>& category);
    const std::vector<RefHolder<TypeItem>>& PageTypeItems() const;
    int TypeScrollPosition() const;
    int ListScrollPosition() const;
    std::string SearchText() const;
    void ResizeListItems(std::size_t count);
    void DrawLabel(Label* label, const std::string& caption, int dx, int dy);
    void DrawSelectedBackground(int dy);
    void DrawCatalogueRow(const BlockItem& row, int d);
    void DrawDragImage(const BlockItem& row, int d);
    void DrawAssemblyRow(const AssemblyItem& row, int d);
    void DrawNameBeforeOpenButton(const std::string& name, int d);
    void CaptureList(bool capture);
    void OpenAssembly(AssemblyItem& row);
    // ---- running and saving helpers ----
    static void WarnAboutEmptyPool(const WickCenter::StrategyBlockAssembly& assembly);
    // The canvas as the settings file would keep it after a write-back
    // (blocks, settings and the stock-pool mode, not the stock list), without
    // touching the record.
    std::string CanvasForm() const;
    // The edited strategy keeps the 選股清單 stocks it was shown with: none
    // has been accepted in the stock selection since, and its pool is still
    // 選股清單 as of the last write-back.
    bool KeepsSavedSelection() const;

protected:
    // The strategy-name dialog of the view; a test may stand in for it.
    virtual bool AskStrategyName(std::string& name, std::string& description);

    // ---- bound controls, in binding order ----
    ControlBase* canvasPanel_ = nullptr;
    Button* pageButtons_[3] = {nullptr, nullptr, nullptr};
    Button* typeButton_ = nullptr;
    ControlBase* typePanel_ = nullptr;
    ListBox* blockListBox_ = nullptr;
    ControlBase* itemPanel_ = nullptr;
    Label* itemLabel_ = nullptr;
    Label* groupLabel_ = nullptr;
    Label* subGroupLabel_ = nullptr;
    ControlBase* blockIcon_ = nullptr;
    ControlBase* triangleIcon_ = nullptr;
    ControlBase* searchEdit_ = nullptr;
    Button* viewNodeButton_ = nullptr;
    ControlBase* nodeTreeIcon_ = nullptr;
    ControlBase* cardPanel_ = nullptr;
    BitPanel* cardFramePanel1_ = nullptr;
    BitPanel* cardFramePanel2_ = nullptr;
    BitPanel* nodeTitlePanel_ = nullptr;
    ControlBase* nodeInputPanel_ = nullptr;
    ControlBase* xIcon_ = nullptr;
    ControlBase* dotIcon_ = nullptr;
    ControlBase* opDownPanel_ = nullptr;
    ControlBase* nodeCircleIcon_ = nullptr;
    Label* nodeTitleLabel_ = nullptr;
    Label* subTitleLabel1_ = nullptr;
    Label* subTitleLabel2_ = nullptr;
    Label* opTitleLabel_ = nullptr;
    Label* opValueLabel_ = nullptr;
    Label* cardTitleLabel_ = nullptr;
    Label* clearLabel_ = nullptr;
    Button* addBlockButton_ = nullptr;
    Label* selectStockLabel_ = nullptr;
    Label* whiteListLabel_ = nullptr;
    ListBox* opListBox_ = nullptr;
    Edit* opValueEdit_ = nullptr;
    ControlBase* historyButton_ = nullptr;
    ControlBase* saveButton_ = nullptr;
    ControlBase* autoFitButton_ = nullptr;
    ControlBase* zoomInButton_ = nullptr;
    ControlBase* zoomOutButton_ = nullptr;
    ControlBase* restoreButton_ = nullptr;
    ControlBase* moveButton_ = nullptr;
    ControlBase* strategyChatButton_ = nullptr;
    ControlBase* bgPanel_ = nullptr;

    // The type strip's scroll position; the screen's own, not in the layout.
    ScrollBar* typeScrollBar_ = nullptr;

    // ---- lists, one reference per element ----
    std::vector<RefHolder<TypeItem>> categoryItems_;
    std::vector<RefHolder<TypeItem>> strategyTypeItems_;
    std::vector<RefHolder<BlockItem>> catalogueRows_;
    std::vector<RefHolder<AssemblyItem>> assemblyRows_;
    std::vector<RefHolder<BlockCard>> cards_;
    std::vector<RefHolder<BlockCardLink>> links_;
    HitRegionList regions_;
    // The moved points of the link being drawn, kept to spare an allocation per link.
    std::vector<float> linkPoints_;

    // ---- single references ----
    RefHolder<TypeItem> pressedType_;
    RefHolder<BlockItem> pressedRow_;
    RefHolder<BlockItem> selectedRow_;
    RefHolder<BlockItem> draggedRow_;
    RefHolder<AssemblyItem> pressedAssemblyRow_;
    RefHolder<AssemblyItem> selectedAssemblyRow_;
    RefHolder<BlockCard> selectedCard_;
    RefHolder<BlockOption> editedOption_;
    RefHolder<WickCenter::StrategyBlockGroupList> selectedCategory_;
    RefHolder<WickCenter::StrategyBlockAssemblyGroup> selectedStrategyType_;
    RefHolder<WickCenter::StrategyBlockAssembly> assembly_;
    // CanvasForm() when the edited strategy was opened, made or last saved;
    // empty for one that has never been stored.
    std::string keptForm_;
    // The canvas's form when it shows a strategy as 我的策略 stores it (just
    // saved, or opened from there); empty for any other. Replacing such a
    // canvas loses nothing, so it is not asked about.
    std::string storedForm_;
    // The edited strategy was shown with a 選股清單 pool and no stock
    // selection has been accepted (OK) since.
    bool keepSavedSelection_ = false;

    // A copy of the region pressed at the last mouse-down on the canvas.
    HitRegion pressedRegion_;

    int dragX_ = 0;
    int dragY_ = 0;
    int lastX_ = 0;
    int lastY_ = 0;
    int viewX_ = 0;
    int viewY_ = 0;
    // NodeTitleLabel's height: one line of a node title at the current zoom.
    int titleLineHeight_ = 0;
    int selectedTypeIndex_ = 0;
    int page_ = kPageBlocks;
    float zoom_ = 1.0f;

    // Over TypePanel, made at every resize.
    std::unique_ptr<CollapsibleGroup> typeGroup_;

    ChildScreenHolder<BlockChatUI> blockChat_;
    ChildScreenHolder<StrategyChatUI> strategyChat_;
    ChildScreenHolder<StockSelectUI> stockSelect_;
    ChildScreenHolder<CalendarUI> calendar_;
    ChildScreenHolder<StockGroupEditUI> stockGroupEdit_;

    // ---- canvas helpers (drawing, zoom, editing) ----
private:
    // A zoomed template's layout properties as the first scaling left them:
    // all of them (to zoom from) and the geometry the resize passes restore.
    struct ZoomTemplate {
        DesignerObject* object = nullptr;
        PropertyList full;
        PropertyList geometry;
    };
    ZoomTemplate& ZoomBaseline(DesignerObject& object);
    // The canvas offset of a card's templates (designed around "CardPanel").
    int CardDx(const BlockCard& card) const;
    int CardDy(const BlockCard& card) const;
protected:
    // A template that draws nothing but a picture at its corner, with the
    // picture prepared for the frame: drawn once per card, node or option,
    // it is drawn without its control's Draw and the picture's colour and
    // source are worked out once. `plain` is false for any other template.
    struct TemplatePicture {
        bool plain = false;
        PreparedPicture picture;
    };
    static TemplatePicture PrepareTemplate(ControlBase* control);
    // Draws `control` moved by (dx, dy) and moves it back; with `object`,
    // records the place as a hit region of it. A plain `picture` of the
    // control draws it as the control's Draw would.
    void DrawTemplate(ControlBase* control, int dx, int dy, RefCountable* object = nullptr,
                      const TemplatePicture* picture = nullptr);

private:
    // The plain picture templates of the frame being drawn.
    TemplatePicture opDownPicture_;
    TemplatePicture dotPicture_;
    TemplatePicture xPicture_;
    TemplatePicture nodeCirclePicture_;
    TemplatePicture inputPicture_;
    TemplatePicture pressedInputPicture_;
    // NodeInputPanel as a button (its pressed look marks the settings card's
    // options), found once per frame.
    Button* nodeInputButton_ = nullptr;
    bool PressedOn(const ControlBase* control, const RefCountable* object) const;
    void DrawAddButton(const std::string& caption, BlockCard& card, int x, int y);
    void CloseValueEditor();
    void RestoreValueBeforeEdit();
    void ShowRefusedValueNotice();
    void CloseOptionEditors();
    // Where a frame would put everything now: the bounds of the hit regions
    // of a drawing pass that draws nothing. The last frame's regions stay.
    HitRegion MeasureCanvas();
    // The cards' corners, the zoom and the view offset, to return to, and
    // the corners at zoom 1 in whole pixels, to zoom from.
    struct CanvasState {
        std::vector<CanvasPoint> corners;
        std::vector<CanvasPoint> unzoomed;
        float zoom = 1.0f;
        int viewX = 0;
        int viewY = 0;
    };
    CanvasState KeepCanvasState() const;
    void RestoreCanvasState(const CanvasState& kept);
    // The cards of `kept` placed at `zoom` from their unzoomed corners.
    void ZoomFrom(const CanvasState& kept, float zoom);
    // The rectangle 全覽 fits the drawing into at the present zoom; empty
    // when the canvas has no room inside its margins.
    ScreenRect FitRoom() const;
    // The drawing of `kept` zoomed to `zoom` fits into the room.
    bool FitsAtZoom(const CanvasState& kept, float zoom);
    // The top of the highest card in the last frame; INT_MAX without one.
    int DrawnCardsTop() const;
    void ZoomKeepingCardsBelowButtons(float zoom);
    static std::string RefusedValueText(const std::string& typed, const std::string& kept, TypedValue verdict);
    void OpenOptionList(const HitRegion& region, BlockOption& option);
    void AddBlockToCard(BlockCard& card);
    // Shows a chat (or one shown already) in front of the other.
    void ShowChat(UI& chat);
    void ClearCard(BlockCard& card);

    std::vector<ZoomTemplate> zoomTemplates_;
    // The edited value as the value editor opened on it, given back when the
    // editor closes empty or with a text that is no number.
    struct OptionValue {
        std::string selectedText;
        std::string shownValue;
        std::int32_t index = -1;
    };
    OptionValue valueBeforeEdit_;
    // A drawing pass only measures (MeasureCanvas), into its own region list.
    bool measuring_ = false;
    HitRegionList measuredRegions_;
    // Why the value editor's text was refused, shown when the closing click
    // or key ends, or at the next frame after a resize closed the editor.
    std::string refusedValueNotice_;
    bool refusedNoticeDue_ = false;
};
