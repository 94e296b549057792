// A control that shows the HTML text of its Document property: the lines of
// an HtmlDocument drawn with a margin, two scroll bars along its edges, links
// that light up under the pointer and report their clicks, and live form
// fields placed over the document's form items.
//
// The viewer owns one document. A screen may lend it another one with
// Layout(document, true), work with the viewer (RebuildDocument parses into
// the shown document), and hand the viewer's own document back with Layout
// before the lent one goes away; the viewer only ever deletes its own.
//
// Events: Kind5 is LinkClicked(link) and Kind6 LinkHover(link or null), both
// called with the viewer and a text valid during the call.
#pragma once

#include "controls/BitPanel.h"
#include "controls/EdgeScrollBar.h"
#include "html/HtmlDocument.h"
#include "stringlist/StringList.h"

#include <memory>
#include <string>
#include <vector>

class HTMLViewer;
class HtmlFormField;

// A bar of the viewer: Position is the scroll offset, clamped, placed along
// the viewer and shown by its settings at every update.
class HTMLViewerScrollBar : public EdgeScrollBar {
public:
    HTMLViewerScrollBar(HTMLViewer* viewer, bool vertical);
    ~HTMLViewerScrollBar() override = default;
    void Update() override;

    HTMLViewer* Viewer;
};

// Position counts lines (with ScrollByLine) or pixels.
class HTMLViewerVScrollBar : public HTMLViewerScrollBar {
public:
    explicit HTMLViewerVScrollBar(HTMLViewer* viewer) : HTMLViewerScrollBar(viewer, true) {}
};

// Position counts pixels.
class HTMLViewerHScrollBar : public HTMLViewerScrollBar {
public:
    explicit HTMLViewerHScrollBar(HTMLViewer* viewer) : HTMLViewerScrollBar(viewer, false) {}
};

class HTMLViewer : public BitPanel {
public:
    enum ScrollTypes { SCROLL_NONE = 0, SCROLL_VERTICAL = 1, SCROLL_HORIZONTAL = 2, SCROLL_BOTH = 3 };

    template <typename T>
    static void BindLinkClicked(EventHandlers& handlers, void (T::*function)(ControlBase*, const char*)) {
        handlers.Kind5.Bind(function);
    }
    template <typename T>
    static void BindLinkHover(EventHandlers& handlers, void (T::*function)(ControlBase*, const char*)) {
        handlers.Kind6.Bind(function);
    }

    // Makes the document, then the vertical and the horizontal bar.
    HTMLViewer();
    // Deletes the viewer's own document (never a lent one) and every form
    // control, the ones waiting for deletion included.
    ~HTMLViewer() override;

    // Ends with RebuildDocument(false, 0).
    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    // Deletes the form controls the last Layout replaced; re-parses when the
    // width changed since the last parse.
    void Update() override;
    void Draw() override;
    void OnMouseMove(int x, int y) override;
    // Buttons 0 and 1 on a link raise LinkClicked.
    void OnMouseDown(int button, int x, int y) override;
    // Moves the vertical bar; its next update clamps it.
    void OnWheel(int steps) override;

    // Parses Document into the shown document (from scratch unless `append`;
    // maxLines above 0 stops after that many lines) and lays it out.
    void RebuildDocument(bool append, int maxLines);
    // Shows `document` from now on: takes its style unless keepStyle, collects
    // its items, replaces the form controls and updates the scroll range. The
    // replaced form controls leave the viewer at once and are deleted at the
    // next Update, so one of them may be the control whose handler is running.
    void Layout(HtmlDocument* document, bool keepStyle);
    void UpdateScrollRange();
    // The item under a point in control coordinates; null when none.
    HtmlItem* ItemAt(int x, int y, bool linksOnly);
    // The line holding the pixel offset y (the last line when y is below all
    // of them, -1 without lines).
    int LineAtOffset(int y) const;
    // The height of the first n lines; -1 without a document.
    int LinesHeight(int n) const;
    virtual void DrawContent();

    int VerticalOffset() const;
    int HorizontalOffset() const;
    // "?" and the texts of the form fields joined with "&", as they stand.
    std::string FormQuery() const;
    // Raises LinkClicked with a copy of the link, so the handler may rebuild
    // the document the link came from.
    void RaiseLinkClicked(const std::string& link);

    HtmlDocument* ShownDocument() const { return document_; }
    HtmlDocument* OwnDocument() const { return ownDocument_.get(); }
    const std::vector<HtmlFormField*>& FormControls() const { return formControls_; }
    std::size_t RetiredFormControlCount() const { return retired_.size(); }

    StringList Document;
    FontDesc Font;
    ColorRGBA LinkColor{0.0f, 0.0f, 1.0f, 1.0f};
    ColorRGBA ALinkColor{0.5f, 0.0f, 0.5f, 1.0f};
    bool LinkUnderline = true;
    ColorRGBA HotSpotColor{1.0f, 1.0f, 0.5f, 0.5f};
    bool AutoScroll = true;
    bool ScrollByLine = true;
    int ScrollType = SCROLL_NONE;
    int ClientMargin = 4;
    int LineSpacing = 0;

    std::string Title;
    int ContentWidth = 0;
    int ContentHeight = 0;
    HTMLViewerVScrollBar* VScrollBar;
    HTMLViewerHScrollBar* HScrollBar;
    std::vector<HtmlItem*> Items;
    std::string HotLink;
    int LaidOutWidth = 0;
    int LaidOutHeight = 0;

private:
    void TakeDocumentStyle(const HtmlDocument& document);
    void GiveDocumentStyle(HtmlDocument& document) const;
    void RetireFormControls();
    void CreateFormControls();
    void DrawItem(const HtmlItem& item);
    void DrawTextRun(const HtmlItem& item);
    void DrawImageItem(const HtmlItem& item);
    void DrawBar(ControlBase& bar);
    void RaiseLinkHover(const char* link);

    std::unique_ptr<HtmlDocument> ownDocument_;
    HtmlDocument* document_;
    std::vector<HtmlFormField*> formControls_;
    std::vector<std::unique_ptr<ControlBase>> retired_;
};
