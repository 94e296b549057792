// A screen's designer objects, loaded from its layout file: the controls that
// make up the screen, found by name, attached to and detached from the
// desktop manager as the screen is shown and hidden, and moved together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class DesignerObject;
class DesktopManager;
class JsonNode;

class UIProject {
public:
    explicit UIProject(DesktopManager* desktop) : Desktop(desktop) {}
    virtual ~UIProject();
    UIProject(const UIProject&) = delete;
    UIProject& operator=(const UIProject&) = delete;

    // Destroys every object (and its control) without detaching: callers
    // detach first with RemoveFromDesktop. Position back to 0, 0.
    virtual void Clear();
    virtual void AttachToDesktop();
    virtual void RemoveFromDesktop();
    // Adds the layout file's objects and applies its desktop and cursor
    // entries, with the layout's folder current meanwhile. False, with
    // nothing changed, when the file cannot be opened or read.
    virtual bool LoadXml(const std::string& fileName);

    // The project owns the object from now on.
    void AddObject(DesignerObject* object);
    // The caller owns the object again; false when it is not listed.
    bool RemoveObject(DesignerObject* object);
    DesignerObject* GetObject(int index) const;
    // The first object named exactly `name`, or null.
    DesignerObject* FindObject(std::string_view name) const;
    void GetPosition(int& x, int& y) const;
    // Moves every control (and its children) by the difference to (x, y).
    void MoveTo(int x, int y);
    void ResetPosition();
    void BringAllToFront();
    void SendAllToBack();
    DesktopManager* GetDesktop() const { return Desktop; }

    std::vector<DesignerObject*> Objects;
    DesktopManager* Desktop;
    int X = 0;
    int Y = 0;

private:
    void ReadObjects(const JsonNode& root);
    void ApplyPanel(const JsonNode& root, std::string_view key, bool clearColorUnderGlyph);
};
