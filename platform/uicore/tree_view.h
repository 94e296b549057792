// The tree view's items, selection and notifications, kept here once for both
// backends; a backend's TreeBackend only mirrors the items in its toolkit and
// reports the user's input through the Tree* entry points below.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "native_controls.h"
#include "plat/widgets.h"

namespace plat::detail {

struct TreeNode {
    TreeItem parent = kTreeRoot;
    std::vector<TreeItem> children;
    std::string text;
    LParam param = 0;
    int image = -1;
    int selectedImage = -1;
    int expandedImage = -1;
    bool expanded = false;
};

struct TreeModel {
    std::map<TreeItem, TreeNode> items;
    std::vector<TreeItem> roots;
    TreeItem selection = 0;
    bool editLabels = false;
    ColorRef text = 0;
    ColorRef background = Rgb(255, 255, 255);
    int itemHeight = 20;
    std::string face;
    int fontHeight = 0;
    std::vector<std::string> images;
    int imageSize = 0;
    // The last paint's CDDS_PREPAINT answer asked for item notifications.
    bool itemNotifications = false;
    // The text the open label editor started with.
    std::string editText;

    const TreeNode* Find(TreeItem item) const;
    const std::vector<TreeItem>& ChildrenOf(TreeItem parent) const;
    // The rows shown, top to bottom: top-level items and the children of
    // expanded items.
    std::vector<TreeItem> VisibleRows() const;
};

// The native half of the tree: called after the model has changed.
class TreeBackend : public ControlBackend {
public:
    // The item is in the model now, at its place among its siblings.
    virtual void InsertItem(WindowId tree, TreeItem item) = 0;
    // Before the item and its subtree leave the model.
    virtual void DeleteItem(WindowId tree, TreeItem item) = 0;
    virtual void UpdateItem(WindowId tree, TreeItem item) = 0;  // text or images
    virtual void Expand(WindowId tree, TreeItem item, bool expand) = 0;
    virtual void Select(WindowId tree, TreeItem item) = 0;  // 0 clears
    virtual void BeginEdit(WindowId tree, TreeItem item) = 0;
    virtual TreeItem HitTest(WindowId tree, Point client) = 0;
    virtual Rect ItemRect(WindowId tree, TreeItem item) = 0;
    virtual void Restyle(WindowId tree) = 0;  // images, colours, item height, font
    virtual void Redraw(WindowId tree) = 0;
};

// Provided by the backend library; null when it has no tree.
TreeBackend* GetTreeBackend();
// The creator of tree windows (model first, then the native control).
ControlBackend* TreeControls();

const TreeModel* TreeModelOf(WindowId tree);

// The user's input, as the backends report it.
// A selection by the user is about to happen: TVN_SELCHANGING; false when
// the parent refused it.
bool TreeAllowSelection(WindowId tree, TreeItem item, int action);
// The user's selection happened: the model follows, TVN_SELCHANGED.
void TreeSelectionChanged(WindowId tree, TreeItem item, int action);
// The label editor closed: TVN_ENDLABELEDIT, and the text is taken when the
// parent accepts it.
void TreeLabelEdited(WindowId tree, TreeItem item, bool hasText, const std::string& text);
// The user opened or closed the item (its expander).
void TreeItemExpanded(WindowId tree, TreeItem item, bool expanded);
// A right click at that place: NM_RCLICK.
LResult TreeRightClicked(WindowId tree, Point client, Point screen);
// A paint begins (CDDS_PREPAINT), then each row's colours (CDDS_ITEMPREPAINT
// when asked for), starting from the tree's own.
void TreeBeginPaint(WindowId tree);
void TreeItemColors(WindowId tree, TreeItem item, ColorRef& text, ColorRef& background);

}  // namespace plat::detail
