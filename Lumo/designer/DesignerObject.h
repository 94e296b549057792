// A control paired with its layout name, its kind and its list of designer
// properties: how screens find a control by name, and how settings pass
// between a layout and a control.
#pragma once

#include "designer/DesignerKinds.h"
#include "designer/DesignerProperty.h"

#include <string>
#include <string_view>

class ControlBase;
class DesktopManager;
class JsonNode;
class UIProject;

// A new, detached control of the kind with its class's defaults; null for a
// kind outside 0-18 or one this build does not make yet.
ControlBase* CreateControl(int kind);

class DesignerObject {
public:
    // Factory form: creates the control by kind and collects its properties.
    // A kind without a control leaves the object empty.
    DesignerObject(UIProject* project, int kind, std::string name);
    // Wrapping form: takes the given control (owned from now on unless it is
    // the desktop manager's desktop or cursor panel) and collects its
    // properties.
    DesignerObject(UIProject* project, ControlBase* control, int kind, std::string name);
    // Deletes the control unless it is one of the desktop manager's panels.
    ~DesignerObject();
    DesignerObject(const DesignerObject&) = delete;
    DesignerObject& operator=(const DesignerObject&) = delete;

    const std::string& GetName() const { return Name; }
    UIProject* GetProject() const { return Project; }
    int GetType() const { return Kind; }
    ControlBase* GetControl() const { return Control; }

    // Index of the first property named exactly `name` (case matters); -1
    // when none.
    int FindProperty(std::string_view name) const;
    // Rebuilds the list: "ClassType", "Name", then the control's own.
    void CollectProperties();
    // The control takes every property it knows from the list.
    void ApplyProperties();
    // Name, kind and property values from a layout's "Object" element, then
    // ApplyProperties.
    void ReadXml(const JsonNode& element);

    PropertyList Properties;
    DesktopManager* Desktop = nullptr;
    ControlBase* Control = nullptr;
    std::string Name;
    int Kind = -1;
    UIProject* Project = nullptr;

private:
    bool OwnsControl() const;
};
