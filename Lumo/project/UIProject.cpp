/*
 * Turns a layout tree into live controls and acts on them as one group. LoadXml reads the file,
 * then ReadObjects builds the listed objects, and ApplyPanel sets up the desktop manager's own two
 * panels through a temporary wrapper. Objects holds owning pointers in layout order, and that
 * order also decides lookup and stacking. X and Y hold the last position asked for, from which
 * MoveTo works out its shift.
 */
#include "project/UIProject.h"

#include "controls/BitPanel.h"
#include "controls/RangeMath.h"
#include "designer/DesignerObject.h"
#include "desktop/DesktopManager.h"
#include "filesystem/FileSystem.h"
#include "json/JsonNode.h"
#include "text/NumberText.h"

#include <algorithm>

namespace {

constexpr int kBitPanelKind = 3;

// The first child with an exactly equal key wins. The result points into the tree, so it lasts no
// longer than `node`.
const JsonNode* ChildOf(const JsonNode& node, std::string_view key) {
    for (const JsonNode& child : node.children) {
        if (child.key == key) return &child;
    }
    return nullptr;
}

// Pops the folder pushed for a load on every way out of it: a missed pop
// would keep the directory lock and block every other thread's push.
class CurrentDirectoryScope {
public:
    CurrentDirectoryScope() { PushCurrentDirectory(); }
    ~CurrentDirectoryScope() { PopCurrentDirectory(); }
    CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
    CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;
};

}  // namespace

// Inside a destructor the call runs this class's Clear, not an override from a derived class.
UIProject::~UIProject() { Clear(); }

void UIProject::Clear() {
    for (DesignerObject* object : Objects) delete object;
    Objects.clear();
    X = 0;
    Y = 0;
}

void UIProject::AttachToDesktop() {
    if (Desktop == nullptr) return;
    // One lock spans the loop, so a thread taking the same lock sees the whole group attached or
    // none of it.
    CS_LOCK_SCOPE(Desktop->GetLock());
    for (DesignerObject* object : Objects) {
        if (object->GetControl() != nullptr) Desktop->AttachControl(object->GetControl());
    }
}

void UIProject::RemoveFromDesktop() {
    if (Desktop == nullptr) return;
    CS_LOCK_SCOPE(Desktop->GetLock());
    for (DesignerObject* object : Objects) {
        if (object->GetControl() != nullptr) Desktop->DetachControl(object->GetControl());
    }
}

bool UIProject::LoadXml(const std::string& fileName) {
    JsonNode root;
    if (!root.LoadXml(fileName)) return false;
    // The file is read before the folder changes, so a relative name still resolves against the
    // caller's folder.
    CurrentDirectoryScope folder;
    ChangeToFileFolder(fileName);
    ReadObjects(root);
    ApplyPanel(root, "Desktop", true);
    ApplyPanel(root, "Cursor", false);
    return true;
}

void UIProject::ReadObjects(const JsonNode& root) {
    const JsonNode* objects = ChildOf(root, "Objects");
    if (objects == nullptr) return;
    for (const JsonNode& element : objects->children) {
        if (element.key != "Object") continue;
        const JsonNode* name = ChildOf(element, "Name");
        int kind = -1;
        if (const JsonNode* type = ChildOf(element, "Type")) ReadIntFromText(type->value, kind);
        auto* object = new DesignerObject(this, kind, name != nullptr ? name->value : std::string());
        // An object that ends up without a control is dropped before its settings are read.
        if (object->GetControl() == nullptr) {
            delete object;
            continue;
        }
        // Joining the list comes after reading, so a FindObject made while reading meets earlier
        // objects but not this one.
        object->ReadXml(element);
        Objects.push_back(object);
    }
}

void UIProject::ApplyPanel(const JsonNode& root, std::string_view key, bool clearColorUnderGlyph) {
    const JsonNode* element = ChildOf(root, key);
    if (element == nullptr || Desktop == nullptr) return;
    BitPanel* panel = key == "Desktop" ? Desktop->GetDesktopPanel() : Desktop->GetCursorPanel();
    {
        // The wrapper leaves the manager's panel alive when it goes.
        DesignerObject wrapper(this, panel, kBitPanelKind, std::string(key));
        wrapper.ReadXml(*element);
    }
    panel->Show();
    // Runs after ReadXml, so with a picture present the clear colour replaces whatever colour the
    // layout gave.
    if (clearColorUnderGlyph && panel->Glyph.Image != nullptr) panel->Color = ColorRGBA{0.0f, 0.0f, 0.0f, 0.0f};
}

// An object must be added just once, because Clear deletes every entry.
void UIProject::AddObject(DesignerObject* object) {
    if (object != nullptr) Objects.push_back(object);
}

bool UIProject::RemoveObject(DesignerObject* object) {
    const auto it = std::find(Objects.begin(), Objects.end(), object);
    if (it == Objects.end()) return false;
    Objects.erase(it);
    return true;
}

DesignerObject* UIProject::GetObject(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= Objects.size()) return nullptr;
    return Objects[static_cast<std::size_t>(index)];
}

DesignerObject* UIProject::FindObject(std::string_view name) const {
    for (DesignerObject* object : Objects) {
        if (object->GetName() == name) return object;
    }
    return nullptr;
}

void UIProject::GetPosition(int& x, int& y) const {
    x = X;
    y = Y;
}

void UIProject::MoveTo(int x, int y) {
    // The shift is relative: from X = 10 to x = 25, dx is 15 and a control at Left 100 goes to
    // 115. Saturating sums stop at the int limits instead of overflowing.
    const int dx = range_math::SatSub(x, X);
    const int dy = range_math::SatSub(y, Y);
    for (DesignerObject* object : Objects) {
        ControlBase* control = object->GetControl();
        if (control == nullptr) continue;
        control->Left = range_math::SatSum(control->Left, dx);
        control->Top = range_math::SatSum(control->Top, dy);
        control->OffsetBy(dx, dy);
    }
    X = x;
    Y = y;
}

// No control moves; where they stand now counts as 0, 0 for the next MoveTo.
void UIProject::ResetPosition() {
    X = 0;
    Y = 0;
}

void UIProject::BringAllToFront() {
    for (DesignerObject* object : Objects) {
        if (object->GetControl() != nullptr) object->GetControl()->BringToFront();
    }
}

void UIProject::SendAllToBack() {
    // Walking backwards sends the first object back last, so it ends lowest and the list order is
    // kept.
    for (auto it = Objects.rbegin(); it != Objects.rend(); ++it) {
        if ((*it)->GetControl() != nullptr) (*it)->GetControl()->SendToBack();
    }
}
