// The controls of a screen below a header (the anchor) gathered into a band
// of a given height, hidden and shown together: collapsing takes them out of
// the screen's project and off the desktop and moves the controls below up
// by the band's height; expanding puts them back in their places and moves
// the controls below down again.
//
// While collapsed the group owns the gathered objects; deleting it hands
// them back to the screen's project, which frees them with the others.
#pragma once

#include <vector>

class ControlBase;
class DesignerObject;
class UI;

class CollapsibleGroup {
public:
    CollapsibleGroup(UI* screen, DesignerObject* anchor, int height, bool withinWidth);
    ~CollapsibleGroup();
    CollapsibleGroup(const CollapsibleGroup&) = delete;
    CollapsibleGroup& operator=(const CollapsibleGroup&) = delete;

    // +height when it expanded, -height when it collapsed, 0 when nothing changed.
    int SetExpanded(bool expand);
    // New less old height.
    int SetHeight(int height, bool relayout);
    void MoveTo(int x, int y);
    void MoveToY(int y);
    void SetEnabled(bool enabled);
    void BringToFront();
    bool Contains(const ControlBase* control) const;

    bool IsExpanded() const { return expanded_; }
    int GetHeight() const { return height_; }
    const std::vector<DesignerObject*>& Gathered() const { return gathered_; }

private:
    ControlBase* Anchor() const;
    bool InBand(const ControlBase* control, int top, int bottom) const;
    // Moves every other control of the screen whose top is at or below `from`.
    void ShiftBelow(int from, int dy);
    void Expand();
    void Collapse();

    UI* screen_;
    DesignerObject* anchor_;
    std::vector<DesignerObject*> gathered_;
    bool expanded_ = true;
    bool withinWidth_;
    int height_;
    int anchorX_ = 0;
    int anchorY_ = 0;
};

// Owns its groups.
class CollapsibleGroupList {
public:
    CollapsibleGroupList() = default;
    ~CollapsibleGroupList() { DeleteAll(); }
    CollapsibleGroupList(const CollapsibleGroupList&) = delete;
    CollapsibleGroupList& operator=(const CollapsibleGroupList&) = delete;

    void Add(CollapsibleGroup* group);
    // The first group holding the control, or null.
    CollapsibleGroup* FindByControl(const ControlBase* control) const;
    void DeleteAll();
    void Clear();
    int Count() const { return static_cast<int>(groups_.size()); }

private:
    std::vector<CollapsibleGroup*> groups_;
};

// Removes the first element equal to the value; false when there is none.
bool RemoveValue(std::vector<int>& list, int value);
