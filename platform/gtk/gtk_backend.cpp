// The GTK3 window backend (X11).
//
// Each window is two GtkLayouts: a frame with the window's rectangle and,
// inside it at the frame insets, a client layout that holds the child windows.
// GtkLayout asks for no size of its own, so the sizes our bookkeeping gives
// (gtk_widget_set_size_request) are exactly the sizes on screen, whatever the
// children do. A top-level window is a GtkWindow around its frame; it carries
// the window manager's decoration only when the style has a caption.
//
// Native input on a client layout becomes the WM_ message of that window;
// exposure becomes WM_ERASEBKGND then WM_PAINT, with tracking rectangles drawn
// over the children afterwards.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>

#include "KeysAfterClick.h"
#include "gtk_host.h"
#include "gtk_style.h"
#include "plat/ime.h"
#include "native_controls.h"
#include "ui_core.h"

namespace plat::detail {
namespace {

struct GtkRec {
    GtkWidget* toplevel = nullptr;  // GtkWindow of a top-level window
    GtkWidget* frame = nullptr;
    GtkWidget* client = nullptr;
    GtkWidget* control = nullptr;      // native control filling the client area
    GtkWidget* focusTarget = nullptr;  // where SetFocus puts the focus in it
    WindowId parent = kNoWindow;
    std::vector<Rect> focusRects;
    Cursor cursor = Cursor::Arrow;
    // Sizes we asked the top-level for whose configure events have not come
    // back yet; a configure event of another size is the user's resize.
    std::deque<std::pair<int, int>> requestedSizes;
    // Places (the frame's top-left) we asked the top-level for, in the same way:
    // a configure event at another place, with none of ours on the way, is a
    // move from outside (the window manager, a drag), which the record takes.
    std::deque<std::pair<int, int>> requestedPlaces;
    // The least size last given to the window manager (0: none given yet).
    std::pair<int, int> leastSize{0, 0};
    // The shape last given to the window: its rectangle, corner and the
    // window's size then (corner -1: none given yet).
    Rect shapeRect{};
    int shapeCorner = -1;
    int shapeWidth = 0, shapeHeight = 0;
    // Top-level windows: the root of the window's input group (InputRootOf), and for a root the
    // GtkWindowGroup it heads (a reference held until the window goes).
    WindowId inputRoot = kNoWindow;
    GtkWindowGroup* ownGroup = nullptr;
};

constexpr const char* kIdKey = "tarnwick-window-id";
// The widget that had a window's keyboard focus when the window was made insensitive.
constexpr const char* kFocusBeforeHoldKey = "tarnwick-focus-before-hold";
constexpr int kMaxNativeDispatches = 200;

// The window being painted and its cairo context (UI thread only).
cairo_t* paintCr = nullptr;
WindowId paintWindow = kNoWindow;

// The pixels of a window `width` by `height` inside a rectangle with corners
// rounded by `corner`: those a fill of that shape covers.
cairo_region_t* RoundedRegion(Rect rect, int corner, int width, int height) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(mask);
    gtk::RoundedRectPath(cr, rect, corner);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    cairo_surface_destroy(mask);
    return region;
}

// The same for square corners: the rectangle (either way round) within the window.
cairo_region_t* RectangleRegion(Rect rect, int width, int height) {
    const int left = std::clamp(std::min(rect.left, rect.right), 0, width);
    const int right = std::clamp(std::max(rect.left, rect.right), 0, width);
    const int top = std::clamp(std::min(rect.top, rect.bottom), 0, height);
    const int bottom = std::clamp(std::max(rect.top, rect.bottom), 0, height);
    const cairo_rectangle_int_t area{left, top, right - left, bottom - top};
    return cairo_region_create_rectangle(&area);
}

// The painter of the window being painted, on its cairo context.
class CairoWindowPainter final : public WindowPainter {
public:
    void FillRect(const Rect& r, ColorRef color) override {
        gtk::SetSourceColor(paintCr, color);
        cairo_rectangle(paintCr, r.left, r.top, r.Width(), r.Height());
        cairo_fill(paintCr);
    }
    void FrameRect(const Rect& r, ColorRef color) override { RoundRect(r, 0, false, 0, color); }
    void RoundRect(const Rect& r, int corner, bool fill, ColorRef fillColor, ColorRef outline) override {
        if (r.Width() <= 0 || r.Height() <= 0) return;
        if (fill) {
            gtk::RoundedRectPath(paintCr, r, corner);
            gtk::SetSourceColor(paintCr, fillColor);
            cairo_fill(paintCr);
        }
        // A one-pixel line on the pixels just inside the rectangle.
        cairo_save(paintCr);
        cairo_translate(paintCr, 0.5, 0.5);
        gtk::RoundedRectPath(paintCr, Rect{r.left, r.top, r.right - 1, r.bottom - 1}, corner);
        cairo_restore(paintCr);
        gtk::SetSourceColor(paintCr, outline);
        cairo_set_line_width(paintCr, 1);
        cairo_stroke(paintCr);
    }
    void DrawText(const Rect& r, const std::string& utf8, ColorRef color, bool centred) override {
        PangoLayout* layout = pango_cairo_create_layout(paintCr);
        pango_layout_set_text(layout, utf8.c_str(), -1);
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        gtk::SetSourceColor(paintCr, color);
        if (centred) cairo_move_to(paintCr, r.left + (r.Width() - width) / 2.0, r.top + (r.Height() - height) / 2.0);
        else cairo_move_to(paintCr, r.left, r.top);
        pango_cairo_show_layout(paintCr, layout);
        g_object_unref(layout);
    }
};

const char* CursorName(Cursor cursor) {
    switch (cursor) {
    case Cursor::IBeam: return "text";
    case Cursor::Wait: return "wait";
    case Cursor::Hand: return "pointer";
    case Cursor::SizeWE: return "ew-resize";
    case Cursor::SizeNS: return "ns-resize";
    case Cursor::SizeAll: return "move";
    case Cursor::SizeNWSE: return "nwse-resize";
    case Cursor::SizeNESW: return "nesw-resize";
    case Cursor::Arrow: break;
    }
    return "default";
}

std::string Utf8Of(gunichar ch) {
    char bytes[8] = {};
    return std::string(bytes, static_cast<std::size_t>(g_unichar_to_utf8(ch, bytes)));
}

std::uint32_t VirtualKey(guint keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return VK_F1 + (keyval - GDK_KEY_F1);
    switch (keyval) {
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L: case GDK_KEY_Control_R: return VK_CONTROL;
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: return VK_MENU;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space: return VK_SPACE;
    case GDK_KEY_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down: return VK_NEXT;
    case GDK_KEY_End: return VK_END;
    case GDK_KEY_Home: return VK_HOME;
    case GDK_KEY_Left: return VK_LEFT;
    case GDK_KEY_Up: return VK_UP;
    case GDK_KEY_Right: return VK_RIGHT;
    case GDK_KEY_Down: return VK_DOWN;
    case GDK_KEY_Insert: return VK_INSERT;
    case GDK_KEY_Delete: return VK_DELETE;
    default: return 0;
    }
}

WParam MouseKeys(guint state) {
    WParam keys = 0;
    if (state & GDK_BUTTON1_MASK) keys |= MK_LBUTTON;
    if (state & GDK_BUTTON3_MASK) keys |= MK_RBUTTON;
    if (state & GDK_SHIFT_MASK) keys |= MK_SHIFT;
    if (state & GDK_CONTROL_MASK) keys |= MK_CONTROL;
    return keys;
}

WParam ButtonKey(guint button) {
    return button == 1 ? MK_LBUTTON : button == 3 ? MK_RBUTTON : 0;
}

class GtkBackend final : public Backend {
public:
    GtkBackend() {
        gdk_set_allowed_backends("x11");
        UseProgramLanguage();
        KeepInputMethodInOrder();
        ready_ = gtk_init_check(nullptr, nullptr);
        if (ready_) {
            gdk_event_handler_set(OnGdkEvent, nullptr, nullptr);
            ReadKeysAsTyped();
            LoadComposeTablesNow();
        }
    }

    void CreateNative(WindowId window, WindowId parent, const CreateParams& params) override {
        if (!ready_) return;
        GtkRec rec;
        rec.parent = parent;
        rec.frame = gtk_layout_new(nullptr, nullptr);
        rec.client = gtk_layout_new(nullptr, nullptr);
        gtk_layout_put(GTK_LAYOUT(rec.frame), rec.client, 0, 0);
        ConnectClient(rec.client, window);
        gtk_widget_show(rec.client);
        gtk_widget_show(rec.frame);
        if (parent == kNoWindow) {
            MakeTopLevel(rec, window, params.title, params.className.empty() ? NativeKindClassName(params.kind) : params.className);
        } else if (GtkRec* p = Get(parent)) {
            gtk_layout_put(GTK_LAYOUT(p->client), rec.frame, 0, 0);
            gtk_widget_set_visible(rec.frame, false);
        }
        recs_[window] = rec;
    }

    // The frame (with the client area and its control) moves as one widget:
    // held by a reference while it leaves the old container, so a control's
    // state (an editor's text, a web page) survives the move.
    void ReparentNative(WindowId window, WindowId parent) override {
        GtkRec* rec = Get(window);
        if (!rec) return;
        g_object_ref(rec->frame);
        if (GtkWidget* old = gtk_widget_get_parent(rec->frame)) gtk_container_remove(GTK_CONTAINER(old), rec->frame);
        if (rec->toplevel) {
            gtk_widget_destroy(rec->toplevel);
            rec->toplevel = nullptr;
            rec->requestedSizes.clear();
        }
        rec->parent = parent;
        rec->shapeCorner = -1;  // the shape goes on the window's new outer widget
        if (parent == kNoWindow) {
            MakeTopLevel(*rec, window, GetWindowText(window), GetClassName(window));
            JoinInputGroup(*rec);
            gtk_widget_show(rec->frame);
        } else if (GtkRec* p = Get(parent)) {
            gtk_layout_put(GTK_LAYOUT(p->client), rec->frame, 0, 0);
        }
        g_object_unref(rec->frame);
    }

    void DestroyNative(WindowId window, bool root) override {
        auto it = recs_.find(window);
        if (it == recs_.end()) return;
        const GtkRec rec = it->second;
        recs_.erase(it);
        if (root) gtk_widget_destroy(rec.toplevel ? rec.toplevel : rec.frame);
        // Windows still in the group keep it alive.
        if (rec.ownGroup) g_object_unref(rec.ownGroup);
    }

    // The frame (the whole window, or for a decorated top-level its client area), the client area
    // inside it and the control covering that area take the geometry's sizes. A top-level's frame
    // asks for no size: GtkWindow gives it the window's size, and a size asked for would become the
    // window's least size, so the window manager would let nobody make the window smaller than the
    // size it last had.
    static Rect SizeWidgets(GtkRec& rec, const NativeGeometry& g, std::uint32_t style) {
        const bool decorated = (style & WS_CAPTION) == WS_CAPTION;
        const Rect frame = rec.toplevel && decorated ? Rect{0, 0, g.client.Width(), g.client.Height()}
                                                     : Rect{0, 0, g.window.Width(), g.window.Height()};
        const Point clientAt = rec.toplevel && decorated ? Point{} : Point{g.client.left, g.client.top};
        if (!rec.toplevel) gtk_widget_set_size_request(rec.frame, frame.right, frame.bottom);
        gtk_layout_set_size(GTK_LAYOUT(rec.frame), frame.right, frame.bottom);
        gtk_layout_move(GTK_LAYOUT(rec.frame), rec.client, clientAt.x, clientAt.y);
        gtk_widget_set_size_request(rec.client, g.client.Width(), g.client.Height());
        gtk_layout_set_size(GTK_LAYOUT(rec.client), g.client.Width(), g.client.Height());
        if (rec.control) gtk_widget_set_size_request(rec.control, g.client.Width(), g.client.Height());
        return frame;
    }

    void PlaceNative(WindowId window, const NativeGeometry& g, std::uint32_t style) override {
        GtkRec* rec = Get(window);
        if (!rec) return;
        const Rect frame = SizeWidgets(*rec, g, style);
        if (rec->toplevel) {
            gtk_window_set_decorated(GTK_WINDOW(rec->toplevel), (style & WS_CAPTION) == WS_CAPTION);
            const std::pair<int, int> place{g.window.left, g.window.top};
            if (MoveWillEcho(*rec, place)) Note(rec->requestedPlaces, place);
            gtk_window_move(GTK_WINDOW(rec->toplevel), g.window.left, g.window.top);
            const std::pair<int, int> size{std::max(1, frame.right), std::max(1, frame.bottom)};
            KeepLeastSize(*rec, window, size);
            if (ConfigureWillEcho(*rec, size) && (rec->requestedSizes.empty() || rec->requestedSizes.back() != size)) {
                rec->requestedSizes.push_back(size);
                if (rec->requestedSizes.size() > 16) rec->requestedSizes.pop_front();
            }
            gtk_window_resize(GTK_WINDOW(rec->toplevel), size.first, size.second);
        } else if (GtkRec* parent = Get(rec->parent)) {
            gtk_layout_move(GTK_LAYOUT(parent->client), rec->frame, g.window.left, g.window.top);
        }
    }

    // The size on the screen of a top-level window whose record is `r`: the window manager draws a
    // caption band and frame around a decorated window's client area itself.
    static std::pair<int, int> SizeOnScreen(Rect r, std::uint32_t style) {
        if ((style & WS_CAPTION) == WS_CAPTION) {
            const Insets in = FrameInsets(style);
            r = Rect{0, 0, r.Width() - in.left - in.right, r.Height() - in.top - in.bottom};
        }
        return {std::max(1, r.Width()), std::max(1, r.Height())};
    }

    // The window manager keeps the member from making a window smaller than its least size
    // (WM_GETMINMAXINFO). GTK holds its own requests to the same hint, so a size the program asks
    // for below the least size lowers the hint to it: the program's sizes are never changed.
    static void KeepLeastSize(GtkRec& rec, WindowId window, std::pair<int, int> asked) {
        const Point minimum = MinTrackSize(window);
        const std::pair<int, int> least = SizeOnScreen(Rect{0, 0, minimum.x, minimum.y}, GetWindowStyle(window));
        if (rec.leastSize == std::pair<int, int>{0, 0} && least == std::pair<int, int>{1, 1}) return;
        const std::pair<int, int> hint{std::min(least.first, asked.first), std::min(least.second, asked.second)};
        if (hint == rec.leastSize) return;
        rec.leastSize = hint;
        GdkGeometry geometry{};
        geometry.min_width = hint.first;
        geometry.min_height = hint.second;
        gtk_window_set_geometry_hints(GTK_WINDOW(rec.toplevel), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }

    static void Note(std::deque<std::pair<int, int>>& pending, std::pair<int, int> value) {
        if (!pending.empty() && pending.back() == value) return;
        pending.push_back(value);
        if (pending.size() > 16) pending.pop_front();
    }

    // The top-level's frame on the screen (its top-left as the window manager placed it; the
    // window itself without a manager).
    static std::pair<int, int> FramePlace(const GtkRec& rec) {
        GdkWindow* window = gtk_widget_get_window(rec.toplevel);
        if (!window) return {0, 0};
        GdkRectangle frame{};
        gdk_window_get_frame_extents(window, &frame);
        return {frame.x, frame.y};
    }

    // Whether asking a realized top-level for this place brings a configure event back.
    static bool MoveWillEcho(const GtkRec& rec, std::pair<int, int> place) {
        GdkWindow* window = gtk_widget_get_window(rec.toplevel);
        if (!window || !gtk_widget_get_realized(rec.toplevel)) return false;
        return FramePlace(rec) != place;
    }

    // Whether asking a top-level for this size brings a configure event back: only a realized
    // window of another size is resized on the X server. A window not yet realized is made at the
    // size, and one that has it already is left alone; a size noted for them would wait for ever
    // and later swallow a resize from outside to that size. While a size of ours is on the way the
    // window is to have that one: a restore asked before the maximise's size came back resizes it
    // again (unnoted, the maximise's echo was taken for the last word and the record kept the
    // maximised size until the restore's own event came as news).
    static bool ConfigureWillEcho(const GtkRec& rec, std::pair<int, int> size) {
        GdkWindow* window = gtk_widget_get_window(rec.toplevel);
        if (!window || !gtk_widget_get_realized(rec.toplevel)) return false;
        if (!rec.requestedSizes.empty()) return rec.requestedSizes.back() != size;
        return gdk_window_get_width(window) != size.first || gdk_window_get_height(window) != size.second;
    }

    void ShowNative(WindowId window, bool visible) override {
        GtkRec* rec = Get(window);
        if (!rec) return;
        gtk_widget_set_visible(rec->toplevel ? rec->toplevel : rec->frame, visible);
    }

    void SetShowState(WindowId window, int command) override {
        GtkRec* rec = Get(window);
        if (!rec || !rec->toplevel) return;
        GtkWindow* w = GTK_WINDOW(rec->toplevel);
        if (command == SW_MAXIMIZE) gtk_window_maximize(w);
        else if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) gtk_window_iconify(w);
        else {
            gtk_window_unmaximize(w);
            gtk_window_deiconify(w);
        }
    }

    void SetTitleNative(WindowId window, const std::string& utf8) override {
        GtkRec* rec = Get(window);
        if (rec && rec->toplevel) gtk_window_set_title(GTK_WINDOW(rec->toplevel), utf8.c_str());
    }

    // A window made insensitive (held by a modal window) loses its focus widget: GTK takes the
    // focus from an insensitive widget and gives it to nothing. The widget that had it gets it
    // back when the window takes input again, unless something else took the focus meanwhile.
    void EnableNative(WindowId window, bool enabled) override {
        GtkRec* rec = Get(window);
        if (!rec) return;
        if (!enabled) KeepFocusForHold(*rec);
        gtk_widget_set_sensitive(rec->frame, enabled);
        if (enabled) GiveFocusBack(*rec);
    }

    // Into the window's control; a control that takes no focus (a label, a
    // toolbar) leaves it on the window's own client area.
    void FocusNative(WindowId window) override {
        GtkRec* rec = Get(window);
        if (!rec) return;
        const bool control = rec->focusTarget && gtk_widget_get_can_focus(rec->focusTarget);
        gtk_widget_grab_focus(control ? rec->focusTarget : rec->client);
    }

    void RaiseNative(WindowId window) override {
        GtkRec* rec = Get(window);
        if (rec && rec->toplevel && gtk_widget_get_visible(rec->toplevel))
            gtk_window_present(GTK_WINDOW(rec->toplevel));
    }

    // GTK moves a window made transient for one in a group of its own into
    // that group, and one no longer transient out of it: its own group is
    // given again (the core tells a new one where the owner changes it).
    void OwnerNative(WindowId window, WindowId owner) override {
        GtkRec* rec = Get(window);
        GtkRec* ownerRec = Get(owner);
        if (!rec || !rec->toplevel) return;
        gtk_window_set_transient_for(GTK_WINDOW(rec->toplevel),
                                     ownerRec && ownerRec->toplevel ? GTK_WINDOW(ownerRec->toplevel) : nullptr);
        JoinInputGroup(*rec);
    }

    // A window in its modal loop is a dialog that may be moved and closed
    // only (gtk::KeepModal).
    void ModalNative(WindowId window, bool modal) override {
        GtkRec* rec = Get(window);
        if (!rec || !rec->toplevel) return;
        gtk_window_set_modal(GTK_WINDOW(rec->toplevel), modal);
        gtk::KeepModal(rec->toplevel, modal);
    }

    // GTK confines a modal window's grab to its window group: each root
    // heads a GtkWindowGroup of its own with the windows it owns, so a
    // modal window (one of the program's dialogs, or a message box or file
    // chooser, which GTK puts in its transient parent's group) takes the
    // input of its owner's tree alone. In the one default group every
    // window of the program was held for any modal one: keys typed into an
    // enabled window went to the modal window's field, which could lie
    // hidden behind it.
    void InputGroupNative(WindowId window, WindowId root) override {
        GtkRec* rec = Get(window);
        if (!rec) return;
        rec->inputRoot = root;
        JoinInputGroup(*rec);
    }

    GtkWindowGroup* InputGroupOf(GtkRec& rec, WindowId window) {
        GtkRec* root = rec.inputRoot != kNoWindow && rec.inputRoot != window ? Get(rec.inputRoot) : &rec;
        if (!root) root = &rec;
        if (!root->ownGroup) root->ownGroup = gtk_window_group_new();
        return root->ownGroup;
    }

    // Puts the record's top-level into its input group. A modal window that
    // changes groups takes its grab along (GTK drops it from the group left).
    void JoinInputGroup(GtkRec& rec) {
        if (!rec.toplevel) return;
        GtkWindow* top = GTK_WINDOW(rec.toplevel);
        GtkWindowGroup* group = InputGroupOf(rec, IdOf(top));
        if (gtk_window_has_group(top) && gtk_window_get_group(top) == group) return;
        const bool grabbing = gtk_window_get_modal(top) && gtk_widget_get_visible(rec.toplevel);
        gtk_window_group_add_window(group, top);
        if (grabbing) gtk_grab_add(rec.toplevel);
    }

    // A message box or a file chooser is a GtkWindow of its own, modal and
    // transient for its owner's window: it comes to the front over `front`.
    // kNoWindow: the boxes shown without an owner.
    void RaiseOwnModal(WindowId front) override {
        GtkWindow* parent = nullptr;
        if (front != kNoWindow) {
            GtkRec* rec = Get(front);
            if (!rec || !rec->toplevel) return;
            parent = GTK_WINDOW(rec->toplevel);
        }
        GList* tops = gtk_window_list_toplevels();
        for (GList* it = tops; it; it = it->next) {
            GtkWindow* window = GTK_WINDOW(it->data);
            if (gtk_window_get_transient_for(window) == parent && gtk_window_get_modal(window) &&
                gtk_widget_get_visible(GTK_WIDGET(window)) && !IdOf(window))
                gtk_window_present(window);
        }
        g_list_free(tops);
    }

    // GTK's implicit grab already keeps a pressed button's motion on the
    // pressed window; redirecting to the capture window is done by the core.
    void CaptureNative(WindowId) override {}

    void CursorNative(WindowId window, Cursor cursor) override {
        GtkRec* rec = Get(window);
        if (!rec) return;
        rec->cursor = cursor;
        ApplyCursor(*rec);
    }

    void InvalidateNative(WindowId window) override {
        if (GtkRec* rec = Get(window)) gtk_widget_queue_draw(rec->client);
    }

    // GTK paints invalid windows at its next frame, which the pump runs.
    void UpdateNative(WindowId) override {}

    void FocusRectsNative(WindowId window, const std::vector<Rect>& rects) override {
        GtkRec* rec = Get(window);
        if (!rec) return;
        rec->focusRects = rects;
        gtk_widget_queue_draw(rec->client);
    }

    // A window laid out again mostly keeps its shape: an unchanged one is not
    // given again, and a rectangle is made as one, without drawing a mask.
    bool RegionNative(WindowId window, Rect rect, int corner) override {
        GtkRec* rec = Get(window);
        if (!rec) return false;
        const Rect full = GetWindowRect(window);
        const int width = std::max(1, full.Width()), height = std::max(1, full.Height());
        if (corner == rec->shapeCorner && rect == rec->shapeRect && width == rec->shapeWidth &&
            height == rec->shapeHeight)
            return true;
        cairo_region_t* region = corner > 0 ? RoundedRegion(rect, corner, width, height)
                                            : RectangleRegion(rect, width, height);
        gtk_widget_shape_combine_region(rec->toplevel ? rec->toplevel : rec->frame, region);
        cairo_region_destroy(region);
        rec->shapeRect = rect;
        rec->shapeCorner = corner;
        rec->shapeWidth = width;
        rec->shapeHeight = height;
        return true;
    }

    void EraseBackground(WindowId window, ColorRef color) override {
        if (window != paintWindow || !paintCr) return;
        gtk::SetSourceColor(paintCr, color);
        cairo_paint(paintCr);
    }

    void ErasePicture(WindowId window, const std::string& pngPath) override {
        if (window != paintWindow || !paintCr) return;
        const Rect client = GetClientRect(window);
        if (client.Width() <= 0 || client.Height() <= 0) return;
        GdkPixbuf* picture =
            gdk_pixbuf_new_from_file_at_scale(pngPath.c_str(), client.Width(), client.Height(), FALSE, nullptr);
        if (!picture) return;
        gdk_cairo_set_source_pixbuf(paintCr, picture, 0, 0);
        cairo_paint(paintCr);
        g_object_unref(picture);
    }

    WindowPainter* Painter(WindowId window) override {
        static CairoWindowPainter painter;
        return window == paintWindow && paintCr ? &painter : nullptr;
    }

    // The move or resize is handed to the window manager, as client-drawn title bars do, from
    // `screen`, where the left button went down: the manager moves the window (or its dragged
    // edges) by the pointer's way from there, so the grabbed point stays under it. Without a
    // manager that moves and sizes windows for its clients the program does it itself while the
    // button is held (FollowOwnDrag): GTK's own stand-in for the manager left the window where it
    // was from the second move on.
    void BeginNativeDrag(WindowId topLevel, LResult hitTest, Point screen) override {
        GtkRec* rec = Get(topLevel);
        if (!rec || !rec->toplevel) return;
        // From here on the window goes where the drag takes it: no place or size of ours is on
        // the way.
        rec->requestedPlaces.clear();
        const Rect start = GetWindowRect(topLevel);
        const bool move = hitTest == HTCAPTION;
        if (!move) {
            rec->requestedSizes.clear();
            KeepLeastSize(*rec, topLevel, SizeOnScreen(start, GetWindowStyle(topLevel)));
        }
        if (ManagerDragsWindows(*rec)) {
            GtkWindow* w = GTK_WINDOW(rec->toplevel);
            constexpr int button = 1;
            if (move) gtk_window_begin_move_drag(w, button, screen.x, screen.y, GDK_CURRENT_TIME);
            else gtk_window_begin_resize_drag(w, EdgeOf(hitTest), button, screen.x, screen.y, GDK_CURRENT_TIME);
            return;
        }
        ownDrag_ = OwnDrag{topLevel, hitTest, screen, start, move ? Point{1, 1} : MinTrackSize(topLevel)};
    }

    static GdkWindowEdge EdgeOf(LResult hitTest) {
        switch (hitTest) {
        case HTLEFT: return GDK_WINDOW_EDGE_WEST;
        case HTRIGHT: return GDK_WINDOW_EDGE_EAST;
        case HTTOP: return GDK_WINDOW_EDGE_NORTH;
        case HTTOPLEFT: return GDK_WINDOW_EDGE_NORTH_WEST;
        case HTTOPRIGHT: return GDK_WINDOW_EDGE_NORTH_EAST;
        case HTBOTTOM: return GDK_WINDOW_EDGE_SOUTH;
        case HTBOTTOMLEFT: return GDK_WINDOW_EDGE_SOUTH_WEST;
        default: return GDK_WINDOW_EDGE_SOUTH_EAST;
        }
    }

    // Whether a window manager runs that moves and sizes a window when its client asks
    // (_NET_WM_MOVERESIZE).
    static bool ManagerDragsWindows(const GtkRec& rec) {
        GdkScreen* screen = gtk_widget_get_screen(rec.toplevel);
        return GDK_IS_X11_SCREEN(screen) &&
               gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"));
    }

    // While the program drags a window itself: a move with the left button held puts the window
    // where the pointer's way from the press takes it (DraggedRect: the whole window for a move,
    // the dragged edges for a resize, never below the least size). The pointer's place on the
    // screen is the X server's, so the window's record lagging behind its configure events does
    // not matter. The release, a move with the button up or the window's end finishes it. The
    // window's configure events bring the record along. True when the event belonged to the drag
    // and goes no further (the release goes on, so whatever followed the press sees it end).
    static bool FollowOwnDrag(const GdkEvent* event) {
        GtkBackend& self = Self();
        const OwnDrag drag = self.ownDrag_;
        if (!drag.window) return false;
        GtkRec* rec = self.Get(drag.window);
        const bool moving = event->type == GDK_MOTION_NOTIFY && (event->motion.state & GDK_BUTTON1_MASK) != 0;
        if (!rec || !rec->toplevel || !moving) {
            if (!rec || event->type == GDK_BUTTON_RELEASE || event->type == GDK_MOTION_NOTIFY) self.ownDrag_ = OwnDrag{};
            return false;
        }
        const Point moved{static_cast<int>(std::floor(event->motion.x_root)) - drag.pointer.x,
                          static_cast<int>(std::floor(event->motion.y_root)) - drag.pointer.y};
        const Rect to = DraggedRect(drag.start, drag.hit, moved, drag.least);
        GtkWindow* window = GTK_WINDOW(rec->toplevel);
        gtk_window_move(window, to.left, to.top);
        if (drag.hit != HTCAPTION) {
            const std::pair<int, int> size = SizeOnScreen(to, GetWindowStyle(drag.window));
            gtk_window_resize(window, size.first, size.second);
        }
        return true;
    }

    // The pointer over a top-level window's resize border, whatever lies there (a window of ours,
    // a native control, the window's own thin border), is the frame's (NativeFrameInput): a left
    // press there starts the resize and a move shows the resize arrows; neither goes on to GTK.
    static bool TakenByFrame(const GdkEvent* event) {
        const bool press = event->type == GDK_BUTTON_PRESS && event->button.button == 1;
        const bool move = event->type == GDK_MOTION_NOTIFY;
        if ((!press && !move) || !event->any.window) return false;
        GtkBackend& self = Self();
        const WindowId top = TopLevelIdOf(event->any.window);
        GtkRec* rec = self.Get(top);
        if (!rec || !rec->toplevel) {
            if (move) self.HideBorderArrows();
            return false;
        }
        const Point at = press ? RecordPoint(*rec, top, event->any.window, event->button.x, event->button.y)
                               : RecordPoint(*rec, top, event->any.window, event->motion.x, event->motion.y);
        const WParam keys = press ? MouseKeys(event->button.state) | MK_LBUTTON : MouseKeys(event->motion.state);
        const LResult border = NativeFrameInput(top, press ? WM_LBUTTONDOWN : WM_MOUSEMOVE, keys, at);
        if (move) {
            if (border != HTCLIENT) self.ShowBorderArrows(event->any.window, BorderCursor(border));
            else self.HideBorderArrows();
        }
        return border != HTCLIENT;
    }

    // A point of a native window inside a top-level window in the window records' screen terms (a
    // window manager's frame around the window is not in them), worked out on this side from the
    // native windows' places.
    static Point RecordPoint(const GtkRec& rec, WindowId top, GdkWindow* window, double x, double y) {
        GdkWindow* outer = gtk_widget_get_window(rec.toplevel);
        while (window && window != outer) {
            gdk_window_coords_to_parent(window, x, y, &x, &y);
            window = gdk_window_get_parent(window);
        }
        const Rect r = GetWindowRect(top);
        const bool decorated = (GetWindowStyle(top) & WS_CAPTION) == WS_CAPTION;
        const Point origin = decorated ? ClientToScreen(top, Point{}) : Point{r.left, r.top};
        return Point{origin.x + static_cast<int>(std::floor(x)), origin.y + static_cast<int>(std::floor(y))};
    }

    // The resize arrows over a border go on the native window under the pointer, whose own cursor
    // comes back once the pointer leaves the border.
    void ShowBorderArrows(GdkWindow* window, Cursor cursor) {
        if (arrows_.window != window) {
            HideBorderArrows();
            arrows_.window = GDK_WINDOW(g_object_ref(window));
            if (GdkCursor* own = gdk_window_get_cursor(window)) arrows_.own = GDK_CURSOR(g_object_ref(own));
        }
        GdkCursor* arrows = gdk_cursor_new_from_name(gdk_window_get_display(window), CursorName(cursor));
        gdk_window_set_cursor(window, arrows);
        if (arrows) g_object_unref(arrows);
    }

    void HideBorderArrows() {
        if (!arrows_.window) return;
        if (!gdk_window_is_destroyed(arrows_.window)) gdk_window_set_cursor(arrows_.window, arrows_.own);
        g_object_unref(arrows_.window);
        if (arrows_.own) g_object_unref(arrows_.own);
        arrows_ = BorderArrows{};
    }

    int Dpi(WindowId window) override {
        if (!ready_) return 0;
        GdkScreen* screen = gdk_screen_get_default();
        const double resolution = screen ? gdk_screen_get_resolution(screen) : -1.0;
        int scale = 1;
        if (GtkRec* rec = Get(window)) scale = std::max(1, gtk_widget_get_scale_factor(rec->client));
        const int dpi = resolution > 0 ? static_cast<int>(std::lround(resolution)) : 96;
        return dpi * scale;
    }

    Rect WorkArea() override {
        GdkRectangle r{0, 0, 1920, 1040};
        if (GdkMonitor* m = PrimaryMonitor()) gdk_monitor_get_workarea(m, &r);
        return Rect{r.x, r.y, r.x + r.width, r.y + r.height};
    }

    // Top-level windows only: the X server has their place, inside whatever frame the window
    // manager gave them.
    std::optional<Point> ShownClientOrigin(WindowId window) override {
        GtkRec* rec = Get(window);
        if (!rec || !rec->toplevel || !rec->client || !gtk_widget_get_mapped(rec->toplevel)) return std::nullopt;
        GdkWindow* shown = gtk_widget_get_window(rec->toplevel);
        int inX = 0, inY = 0;
        if (!shown || !gtk_widget_translate_coordinates(rec->client, rec->toplevel, 0, 0, &inX, &inY))
            return std::nullopt;
        int x = 0, y = 0;
        gdk_window_get_origin(shown, &x, &y);
        return Point{x + inX, y + inY};
    }

    Point ScreenSize() override {
        GdkRectangle r{0, 0, 1920, 1080};
        if (GdkMonitor* m = PrimaryMonitor()) gdk_monitor_get_geometry(m, &r);
        return Point{r.width, r.height};
    }

    void* NativeDisplay() override {
        if (!ready_) return nullptr;
        GdkDisplay* display = gdk_display_get_default();
        return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
    }

    std::uintptr_t NativeWindow(WindowId window) override {
        GtkRec* rec = Get(window);
        if (!rec) return 0;
        // The top-level first: realizing it makes the web view realize its
        // own ancestors from inside the top-level's realize signal, and a
        // realize that climbs from the client would then realize those
        // ancestors a second time, leaving the web view in windows that are
        // never shown.
        if (GtkWidget* top = gtk_widget_get_toplevel(rec->client); gtk_widget_is_toplevel(top)) gtk_widget_realize(top);
        gtk_widget_realize(rec->client);
        GdkWindow* bin = gtk_layout_get_bin_window(GTK_LAYOUT(rec->client));
        if (!bin || !gdk_window_ensure_native(bin)) return 0;
        // The client belongs to whoever renders into it (EGL): GTK paints
        // nothing there, not even through an off-screen buffer.
        gtk_widget_set_app_paintable(rec->client, TRUE);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_widget_set_double_buffered(rec->client, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        return GDK_IS_X11_WINDOW(bin) ? static_cast<std::uintptr_t>(gdk_x11_window_get_xid(bin)) : 0;
    }

    // At most kMaxNativeDispatches events, and none after one that answered a dialog: the loop
    // of that dialog returns before the events queued behind the answer go anywhere
    // (NoteDialogAnswered). One iteration dispatches one GDK event.
    void PumpNative() override {
        if (!ready_) return;
        const std::uint64_t answers = DialogAnswers();
        for (int i = 0; i < kMaxNativeDispatches && DialogAnswers() == answers &&
                        g_main_context_iteration(nullptr, FALSE);
             ++i) {
        }
    }

    bool NativeEventsPending() override { return ready_ && gdk_events_pending() != FALSE; }

    void Wake() override {
        if (ready_) g_main_context_wakeup(nullptr);
    }

    void Wait(std::uint32_t timeoutMs) override {
        if (!ready_) {
            WaitForPost(timeoutMs);
            return;
        }
        GSource* timeout = g_timeout_source_new(timeoutMs);
        g_source_set_callback(timeout, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timeout, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(timeout);
        g_source_unref(timeout);
    }

    int MessageBox(WindowId owner, const std::string& text, const std::string& caption,
                   std::uint32_t type) override {
        if (!ready_) return IDCANCEL;
        GtkWindow* parent = nullptr;
        const WindowId ownerTop = TopLevelOf(owner);
        if (GtkRec* rec = Get(ownerTop); rec && rec->toplevel) parent = GTK_WINDOW(rec->toplevel);
        GtkMessageType icon = GTK_MESSAGE_OTHER;
        switch (type & 0xF0) {
        case MB_ICONERROR: icon = GTK_MESSAGE_ERROR; break;
        case MB_ICONQUESTION: icon = GTK_MESSAGE_QUESTION; break;
        case MB_ICONWARNING: icon = GTK_MESSAGE_WARNING; break;
        case MB_ICONINFORMATION: icon = GTK_MESSAGE_INFO; break;
        default: break;
        }
        GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, icon, GTK_BUTTONS_NONE, "%s",
                                                   text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
        const std::uint32_t buttons = type & 0xF;
        const bool yesNo = buttons == MB_YESNO || buttons == MB_YESNOCANCEL;
        if (yesNo) {
            gtk_dialog_add_button(GTK_DIALOG(dialog), "是", GTK_RESPONSE_YES);
            gtk_dialog_add_button(GTK_DIALOG(dialog), "否", GTK_RESPONSE_NO);
        } else {
            gtk_dialog_add_button(GTK_DIALOG(dialog), "確定", GTK_RESPONSE_OK);
        }
        if (buttons == MB_OKCANCEL || buttons == MB_YESNOCANCEL)
            gtk_dialog_add_button(GTK_DIALOG(dialog), "取消", GTK_RESPONSE_CANCEL);
        if (type & MB_DEFBUTTON2)
            MakeDefaultAnswer(GTK_DIALOG(dialog), yesNo ? GTK_RESPONSE_NO : GTK_RESPONSE_CANCEL);

        gint response = GTK_RESPONSE_NONE;
        gtk::OfferOnlyMoveAndClose(dialog);
        if (parent) PlaceOver(GTK_WINDOW(dialog), ownerTop);
        gtk_widget_show(dialog);
        const bool answered = gtk::AwaitDialogAnswer(dialog, response);
        gtk_widget_destroy(dialog);
        if (!answered) return kModalQuit;
        switch (response) {
        case GTK_RESPONSE_OK: return IDOK;
        case GTK_RESPONSE_YES: return IDYES;
        case GTK_RESPONSE_NO: return IDNO;
        case GTK_RESPONSE_CANCEL: return IDCANCEL;
        default: return buttons == MB_YESNO ? IDNO : IDCANCEL;
        }
    }

    GtkRec* Get(WindowId window) {
        auto it = recs_.find(window);
        return it == recs_.end() ? nullptr : &it->second;
    }

private:
    // The button of `response` answers Return (the dialog's default) and
    // Space (it has the focus when the box shows), as Win32's MB_DEFBUTTON2.
    static void MakeDefaultAnswer(GtkDialog* dialog, gint response) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
        if (!button) return;
        gtk_dialog_set_default_response(dialog, response);
        gtk_widget_grab_focus(button);
    }

    // A box opens over the middle of its owner's window as the program has it, kept on the work
    // area. Left to GTK and the window manager, the question of a Python回測 just shown again from
    // minimised opened in the screen's bottom-right corner: the window was not mapped again yet
    // when the box was, so GTK had nowhere to centre it and the manager placed it as it saw fit.
    void PlaceOver(GtkWindow* dialog, WindowId ownerTop) {
        const Rect over = GetWindowRect(ownerTop);
        if (!IsWindowVisible(ownerTop) || over.Width() <= 0 || over.Height() <= 0) return;
        GtkRequisition size{};
        gtk_widget_get_preferred_size(GTK_WIDGET(dialog), nullptr, &size);
        const Rect work = WorkArea();
        const auto centred = [](int from, int length, int own, int low, int high) {
            return std::max(low, std::min(from + (length - own) / 2, high - own));
        };
        gtk_window_move(dialog, centred(over.left, over.Width(), size.width, work.left, work.right),
                        centred(over.top, over.Height(), size.height, work.top, work.bottom));
    }

    // The program's texts are Traditional Chinese: GTK's own texts (file
    // dialogs, an entry's Cut/Copy/Paste menu) follow when the system has the
    // zh_TW.UTF-8 locale. Only the messages change; the rest of the locale is
    // the environment's, as GTK would set it. Without that locale nothing
    // changes.
    static void UseProgramLanguage() {
        setlocale(LC_ALL, "");
        if (setlocale(LC_MESSAGES, "zh_TW.UTF-8") == nullptr) return;
        g_setenv("LANGUAGE", "zh_TW", TRUE);  // before any other language the environment prefers
        gtk_disable_setlocale();
    }

    // IBus answers a key in its own time unless told to answer at once: a
    // character typed just before a click then arrives after it (the send
    // reads the box without it) and lands where the focus has gone since.
    // Asked to answer at once, every commit comes with its key, in order with
    // the clicks. A member's own choice in the environment stands.
    static void KeepInputMethodInOrder() { g_setenv("IBUS_ENABLE_SYNC_MODE", "1", FALSE); }

    // GTK takes the X input method by default in Chinese, Japanese, Korean
    // and Thai locales. Without an input-method server (XMODIFIERS names
    // none) that is Xlib's local method, which composes accents as GTK's own
    // method does, but reads a key's character from the keyboard map as it
    // is when the key is handled, not as it was when the key was typed: a
    // key handled a moment late (held behind a click, read under load) got
    // whatever the map said by then, and characters typed on keys mapped for
    // one press (as xdotool types CJK text) came out empty. With no server
    // and no choice of the member's (GTK_IM_MODULE, the desktop's
    // gtk-im-module setting), the program takes GTK's own method, which
    // reads the character GDK gave the key when it arrived.
    static void ReadKeysAsTyped() {
        const gchar* module = g_getenv("GTK_IM_MODULE");
        const gchar* modifiers = g_getenv("XMODIFIERS");
        if ((module && *module) || (modifiers && *modifiers)) return;
        GtkSettings* settings = gtk_settings_get_default();
        if (!settings) return;
        gchar* chosen = nullptr;
        g_object_get(settings, "gtk-im-module", &chosen, nullptr);
        const bool none = !chosen || !*chosen;
        g_free(chosen);
        if (none) g_object_set(settings, "gtk-im-module", "gtk-im-context-simple", nullptr);
    }

    // The compose table GTK takes from the member's files: gtk-3.0/Compose in
    // the configuration folder, else ~/.XCompose; "" when neither is there.
    static std::string MembersComposeFile() {
        for (const std::string& file : {std::string(g_get_user_config_dir()) + "/gtk-3.0/Compose",
                                        std::string(g_get_home_dir()) + "/.XCompose"})
            if (g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) return file;
        return {};
    }

    // GTK reads the member's compose table, or its cache, once per process, at
    // the first text input, and keeps the cache in GLib's cache folder, which
    // WebKit binds into the web processes (plat::UseOwnCacheFolders hands GLib
    // one that cannot exist, so no cache is kept). Read now, before any web
    // process runs, the table comes from the member's file, whatever GLib's
    // folder is; GTK takes a file's table once, so nothing planted later is
    // read in this run.
    static void LoadComposeTablesNow() {
        const std::string file = MembersComposeFile();
        if (file.empty()) return;
        GtkIMContext* simple = gtk_im_context_simple_new();
        gtk_im_context_simple_add_compose_file(GTK_IM_CONTEXT_SIMPLE(simple), file.c_str());
        g_object_unref(simple);
    }

    static void MakeTopLevel(GtkRec& rec, WindowId window, const std::string& title, const std::string& className) {
        rec.toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // The pointer over the window's own thin border (its frame around the client area) reaches
        // the window's hit test (TakenByFrame). A child window's frame takes no input: its parent
        // gets a press there, at the parent's own coordinates.
        gtk_widget_add_events(rec.frame, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
        gtk_window_set_title(GTK_WINDOW(rec.toplevel), title.c_str());
        // The class name as WM_CLASS, so the desktop and tests can tell the
        // program's windows apart. Set before the window is realized.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (!className.empty()) gtk_window_set_wmclass(GTK_WINDOW(rec.toplevel), className.c_str(), className.c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_signal_connect(rec.toplevel, "key-press-event", G_CALLBACK(OnTopLevelKey), nullptr);
        g_signal_connect(rec.toplevel, "key-release-event", G_CALLBACK(OnTopLevelKey), nullptr);
        gtk_container_add(GTK_CONTAINER(rec.toplevel), rec.frame);
        g_object_set_data(G_OBJECT(rec.toplevel), kIdKey, reinterpret_cast<gpointer>(window));
        g_signal_connect(rec.toplevel, "delete-event", G_CALLBACK(OnDelete), nullptr);
        g_signal_connect(rec.toplevel, "configure-event", G_CALLBACK(OnConfigure), nullptr);
        g_signal_connect(rec.toplevel, "window-state-event", G_CALLBACK(OnWindowState), nullptr);
        g_signal_connect(rec.toplevel, "set-focus", G_CALLBACK(OnSetFocus), nullptr);
        g_signal_connect(rec.toplevel, "focus-in-event", G_CALLBACK(OnTopLevelFocus), nullptr);
        g_signal_connect(rec.toplevel, "focus-out-event", G_CALLBACK(OnTopLevelFocus), nullptr);
        g_signal_connect_after(rec.toplevel, "realize", G_CALLBACK(KeepUncoveredPixels), nullptr);
    }

    // What a window over ours covers (a dialog, a message box, a tooltip, a
    // menu) is shown again by the X server the moment that window goes: the
    // server keeps the pixels of the whole top-level window, the OpenGL
    // view's and the web views' native windows inside it included. Redrawing
    // on the exposure instead waits for the program's loop, and the OpenGL
    // view draws only its next frame, so the covering window's picture
    // stayed on screen meanwhile. A server without backing store ignores
    // the request; the exposure still repaints GTK's own widgets.
    static void KeepUncoveredPixels(GtkWidget* toplevel, gpointer) {
        GdkWindow* window = gtk_widget_get_window(toplevel);
        if (!window || !GDK_IS_X11_WINDOW(window)) return;
        XSetWindowAttributes attributes{};
        attributes.backing_store = WhenMapped;
        XChangeWindowAttributes(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), CWBackingStore, &attributes);
    }

    static WindowId IdOf(gpointer widget) {
        return reinterpret_cast<WindowId>(g_object_get_data(G_OBJECT(widget), kIdKey));
    }
    static GtkBackend& Self() { return static_cast<GtkBackend&>(GetBackend()); }
    // The window a signal is for, while it is still alive.
    static WindowId Live(gpointer widget) {
        const WindowId id = IdOf(widget);
        return Self().Get(id) ? id : kNoWindow;
    }

    static GdkMonitor* PrimaryMonitor() {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return nullptr;
        GdkMonitor* m = gdk_display_get_primary_monitor(display);
        return m ? m : gdk_display_get_monitor(display, 0);
    }

    static void ApplyCursor(const GtkRec& rec) {
        GdkWindow* bin = gtk_layout_get_bin_window(GTK_LAYOUT(rec.client));
        if (!bin) return;
        GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(bin), CursorName(rec.cursor));
        gdk_window_set_cursor(bin, cursor);
        if (cursor) g_object_unref(cursor);
    }

    void ConnectClient(GtkWidget* client, WindowId window) {
        g_object_set_data(G_OBJECT(client), kIdKey, reinterpret_cast<gpointer>(window));
        gtk_widget_set_can_focus(client, TRUE);
        gtk_widget_add_events(client, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                          GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                          GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
        g_signal_connect(client, "draw", G_CALLBACK(OnDraw), nullptr);
        g_signal_connect_after(client, "draw", G_CALLBACK(OnDrawAfter), nullptr);
        g_signal_connect(client, "button-press-event", G_CALLBACK(OnButton), nullptr);
        g_signal_connect(client, "button-release-event", G_CALLBACK(OnButton), nullptr);
        g_signal_connect(client, "motion-notify-event", G_CALLBACK(OnMotion), nullptr);
        g_signal_connect(client, "scroll-event", G_CALLBACK(OnScroll), nullptr);
        g_signal_connect(client, "key-press-event", G_CALLBACK(OnKey), nullptr);
        g_signal_connect(client, "key-release-event", G_CALLBACK(OnKey), nullptr);
        g_signal_connect(client, "realize", G_CALLBACK(OnRealize), nullptr);
    }

    static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
        const WindowId id = Live(widget);
        GdkWindow* bin = gtk_layout_get_bin_window(GTK_LAYOUT(widget));
        if (!id || !bin || !gtk_cairo_should_draw_window(cr, bin)) return FALSE;
        cairo_save(cr);
        gtk_cairo_transform_to_window(cr, widget, bin);
        cairo_t* outerCr = paintCr;
        const WindowId outerWindow = paintWindow;
        paintCr = cr;
        paintWindow = id;
        PaintWindow(id);
        paintCr = outerCr;
        paintWindow = outerWindow;
        cairo_restore(cr);
        return FALSE;  // the children draw next
    }

    static gboolean OnDrawAfter(GtkWidget* widget, cairo_t* cr, gpointer) {
        GtkRec* rec = Self().Get(Live(widget));
        GdkWindow* bin = gtk_layout_get_bin_window(GTK_LAYOUT(widget));
        if (!rec || rec->focusRects.empty() || !bin || !gtk_cairo_should_draw_window(cr, bin)) return FALSE;
        cairo_save(cr);
        gtk_cairo_transform_to_window(cr, widget, bin);
        cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 1);
        const double dash[] = {1.0, 1.0};
        cairo_set_dash(cr, dash, 2, 0);
        for (const Rect& r : rec->focusRects) {
            cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, std::max(0, r.Width() - 1), std::max(0, r.Height() - 1));
            cairo_stroke(cr);
        }
        cairo_restore(cr);
        return FALSE;
    }

    static gboolean OnButton(GtkWidget* widget, GdkEventButton* e, gpointer) {
        const WindowId id = Live(widget);
        if (!id) return FALSE;
        if (e->button != 1 && e->button != 3) return TRUE;
        const bool left = e->button == 1;
        std::uint32_t message = 0;
        WParam keys = MouseKeys(e->state);
        if (e->type == GDK_BUTTON_PRESS) {
            message = left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
            keys |= ButtonKey(e->button);
        } else if (e->type == GDK_2BUTTON_PRESS) {
            message = left ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
            keys |= ButtonKey(e->button);
        } else if (e->type == GDK_BUTTON_RELEASE) {
            message = left ? WM_LBUTTONUP : WM_RBUTTONUP;
            keys &= ~ButtonKey(e->button);
        } else {
            return TRUE;
        }
        DeliverMouse(id, message, keys, Point{static_cast<int>(std::floor(e->x)), static_cast<int>(std::floor(e->y))});
        return TRUE;
    }

    static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* e, gpointer) {
        const WindowId id = Live(widget);
        if (!id) return FALSE;
        DeliverMouse(id, WM_MOUSEMOVE, MouseKeys(e->state),
                     Point{static_cast<int>(std::floor(e->x)), static_cast<int>(std::floor(e->y))});
        return TRUE;
    }

    static gboolean OnScroll(GtkWidget* widget, GdkEventScroll* e, gpointer) {
        const WindowId id = Live(widget);
        if (!id) return FALSE;
        int delta = 0;
        if (e->direction == GDK_SCROLL_UP) delta = 120;
        else if (e->direction == GDK_SCROLL_DOWN) delta = -120;
        else if (e->direction == GDK_SCROLL_SMOOTH) delta = static_cast<int>(std::lround(-e->delta_y * 120));
        if (delta == 0) return TRUE;
        const Point screen =
            ClientToScreen(id, Point{static_cast<int>(std::floor(e->x)), static_cast<int>(std::floor(e->y))});
        const WParam wParam = (static_cast<WParam>(delta & 0xFFFF) << 16) | MouseKeys(e->state);
        SendMessage(id, WM_MOUSEWHEEL, wParam, MakeLParam(screen.x, screen.y));
        return TRUE;
    }

    static gboolean OnKey(GtkWidget* widget, GdkEventKey* e, gpointer) {
        const WindowId id = Live(widget);
        if (!id) return FALSE;
        const std::uint32_t vk = VirtualKey(e->keyval);
        if (e->type == GDK_KEY_RELEASE) {
            std::string committed;
            bool composing = false;
            gtk::ImeFilterKey(id, widget, e, committed, composing);
            if (vk) SendMessage(id, WM_KEYUP, vk, static_cast<LParam>(0xC0000001u));
            if (IsWindow(id)) gtk::SendCharUnits(id, committed);
            return TRUE;
        }
        // The one place that decides whether a key types: with Control or
        // Alt held (either or both) it is a command (Ctrl+V pastes, it types
        // no "v") and brings no printable character of its own, whether or
        // not the input method echoes it. The window gets no character to
        // sort out. On X the key that types a layout's third level (AltGr)
        // is its own modifier, not Control with Alt, so it still types.
        const bool command = (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0;
        const gunichar own = gdk_keyval_to_unicode(e->keyval);
        std::string committed;
        bool composing = false;
        if (gtk::ImeFilterKey(id, widget, e, committed, composing)) {
            if (command && !composing && own != 0 && committed == Utf8Of(own)) committed.clear();
            // A key the input method used for a composition is VK_PROCESSKEY;
            // a command key stays itself.
            const bool processKey = composing || (committed.empty() && !command) || !vk;
            SendMessage(id, WM_KEYDOWN, processKey ? VK_PROCESSKEY : vk, 1);
            if (IsWindow(id)) gtk::SendCharUnits(id, committed);
            return TRUE;
        }
        if (vk) SendMessage(id, WM_KEYDOWN, vk, 1);
        const gunichar ch = command ? 0 : own;
        if (ch && IsWindow(id)) {
            if (ch >= 0x10000) {  // WM_CHAR carries UTF-16 units
                const gunichar v = ch - 0x10000;
                SendMessage(id, WM_CHAR, 0xD800 + (v >> 10), 1);
                SendMessage(id, WM_CHAR, 0xDC00 + (v & 0x3FF), 1);
            } else {
                SendMessage(id, WM_CHAR, ch, 1);
            }
        }
        return TRUE;
    }

    // GTK moves its focus widget (a click, Tab, a widget going away): the
    // window owning the new focus widget becomes the focus. Runs before the
    // move, with the widget that will have the focus.
    static void OnSetFocus(GtkWindow* toplevel, GtkWidget* focus, gpointer) {
        if (Self().focusGivenBackQuietly_) return;
        if (const WindowId top = Live(toplevel)) NativeFocusMoved(top, gtk::OwnerOf(focus));
    }

    // A text field taking the focus selects its whole text (GTK's select-on-focus), and the next
    // key typed would replace it: a field given its focus back keeps its caret and selection.
    static void GrabFocusKeepingSelection(GtkWidget* widget) {
        if (!GTK_IS_EDITABLE(widget)) {
            gtk_widget_grab_focus(widget);
            return;
        }
        gint anchor = 0, caret = 0;
        gtk_editable_get_selection_bounds(GTK_EDITABLE(widget), &anchor, &caret);
        gtk_widget_grab_focus(widget);
        gtk_editable_select_region(GTK_EDITABLE(widget), anchor, caret);
    }

    static void KeepFocusForHold(GtkRec& rec) {
        if (!rec.toplevel) return;
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(rec.toplevel));
        g_object_set_data_full(G_OBJECT(rec.toplevel), kFocusBeforeHoldKey, focus ? g_object_ref(focus) : nullptr,
                               focus ? g_object_unref : nullptr);
    }

    // A window that is not the desktop's active one only notes its focus widget: the program's
    // focus moves there when the window becomes active (OnTopLevelFocus), not before.
    void GiveFocusBack(GtkRec& rec) {
        if (!rec.toplevel) return;
        GObject* top = G_OBJECT(rec.toplevel);
        auto* kept = static_cast<GtkWidget*>(g_object_steal_data(top, kFocusBeforeHoldKey));
        if (!kept) return;
        GtkWindow* window = GTK_WINDOW(rec.toplevel);
        const bool stillThere = gtk_widget_get_toplevel(kept) == rec.toplevel && gtk_widget_is_sensitive(kept) &&
                                gtk_widget_is_visible(kept);
        if (stillThere && !gtk_window_get_focus(window)) {
            focusGivenBackQuietly_ = !gtk_window_is_active(window);
            GrabFocusKeepingSelection(kept);
            focusGivenBackQuietly_ = false;
        }
        g_object_unref(kept);
    }

    // Every key of the window passes here first, whichever widget takes it:
    // the key state the program asks about (IsKeyDown), and the dialog
    // manager's keys of a dialog made from a table, before a control (an
    // entry, a text view, a button) takes Tab, Escape or Enter for itself.
    static gboolean OnTopLevelKey(GtkWidget* toplevel, GdkEventKey* e, gpointer) {
        const std::uint32_t vk = VirtualKey(e->keyval);
        if (!vk) return FALSE;
        const bool press = e->type == GDK_KEY_PRESS;
        NoteKey(vk, press);
        if (!press || (vk != VK_TAB && vk != VK_ESCAPE && vk != VK_RETURN && vk != VK_SPACE)) return FALSE;
        const WindowId top = Live(toplevel);
        if (!top) return FALSE;
        WindowId focus = gtk::OwnerOf(gtk_window_get_focus(GTK_WINDOW(toplevel)));
        if (focus == kNoWindow) focus = top;
        return DialogKeyDown(focus, vk, (e->state & GDK_SHIFT_MASK) != 0) ? TRUE : FALSE;
    }

    // The top-level window gained or lost the keyboard focus of the desktop.
    // A window a modal loop disabled that the desktop made active (a click on its title bar or
    // frame, which the window manager raised it for and never hands on) brings the modal window
    // back over it.
    static gboolean OnTopLevelFocus(GtkWidget* toplevel, GdkEventFocus* e, gpointer) {
        if (!e->in) ForgetKeys();  // their releases go elsewhere
        const WindowId top = Live(toplevel);
        if (!top) return FALSE;
        NativeFocusMoved(top, e->in ? gtk::OwnerOf(gtk_window_get_focus(GTK_WINDOW(toplevel))) : kNoWindow);
        if (e->in && !IsWindowEnabled(top)) RaiseFrontModal(top);
        return FALSE;
    }

    static void OnRealize(GtkWidget* widget, gpointer) {
        if (GtkRec* rec = Self().Get(Live(widget))) ApplyCursor(*rec);
    }

    // Every GDK event passes here on its way to GTK; keys that overtook a
    // click wait for it (KeysAfterClick).
    static void OnGdkEvent(GdkEvent* event, gpointer) {
        gtk::KeysAfterClick& keys = Self().keysAfterClick_;
        if (keys.Hold(event)) return;
        HandleEvent(event);
        keys.Dispatched(event);
    }

    // A close request for one of our top-level windows goes to the core
    // first: while a modal window holds GTK's grab, GTK would drop it without
    // a word, and the core brings the modal window to the front instead.
    //
    // A press on a window a modal loop disabled (its title strip, its close
    // button, its OpenGL view) brings the modal window to the front and goes
    // no further: GTK would hand it to the modal window's grab, where it did
    // nothing, and the modal window could stay hidden behind the window that
    // was clicked. Releases and motion pass, so a button held before the
    // loop began is let go; keys pass too, and GTK's grab gives them to the
    // modal window (Escape typed while the owner has the keyboard answers
    // the message box).
    //
    // A drag the program carries out itself, and the pointer over a window's
    // resize border, go no further either (FollowOwnDrag, TakenByFrame).
    static void HandleEvent(GdkEvent* event) {
        if (event->type == GDK_DELETE && event->any.window) {
            gpointer widget = nullptr;
            gdk_window_get_user_data(event->any.window, &widget);
            if (widget && GTK_IS_WINDOW(widget)) {
                if (const WindowId id = Live(widget)) {
                    NativeCloseRequest(id);
                    return;
                }
            }
        }
        if (FollowOwnDrag(event)) return;
        if (IsPress(event->type)) {
            if (const WindowId id = TopLevelIdOf(event->any.window); id && NativePressOnDisabled(id)) return;
        }
        // A key for a window a modal loop disabled goes to the modal window GTK's grab hands it to
        // (Escape answers the message box): that window comes to the front first, so the key never
        // lands in a field the member cannot see. Without a grab in its group (a dialog of another
        // window that holds this one too) the disabled window's widgets take no key.
        if (event->type == GDK_KEY_PRESS) {
            if (const WindowId id = TopLevelIdOf(event->any.window); id && !IsWindowEnabled(id)) RaiseFrontModal(id);
        }
        if (TakenByFrame(event)) return;
        gtk_main_do_event(event);
    }

    // The program's top-level window that a native window lies in, or none.
    static WindowId TopLevelIdOf(GdkWindow* window) {
        if (!window) return kNoWindow;
        gpointer widget = nullptr;
        gdk_window_get_user_data(gdk_window_get_toplevel(window), &widget);
        return widget && GTK_IS_WINDOW(widget) ? Live(widget) : kNoWindow;
    }

    static bool IsPress(GdkEventType type) {
        return type == GDK_BUTTON_PRESS || type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS ||
               type == GDK_SCROLL || type == GDK_TOUCH_BEGIN;
    }

    static gboolean OnDelete(GtkWidget* widget, GdkEvent*, gpointer) {
        if (const WindowId id = Live(widget)) NativeCloseRequest(id);
        return TRUE;  // the procedure decides; GTK never destroys on its own
    }

    // Where the configure event puts the frame, when it tells. A window manager that put a frame
    // around the window sends its own event (ICCCM) when it moves the window, naming the window's
    // new place, possibly before the frame got there; the server's events then come from a
    // resize or the reparenting and tell nothing about the place. Without a manager the server's
    // event gives the window's place.
    static std::optional<std::pair<int, int>> ConfiguredPlace(const GtkRec& rec, const GdkEventConfigure& e) {
        GdkWindow* window = gtk_widget_get_window(rec.toplevel);
        if (!window || !GDK_IS_X11_WINDOW(window)) return std::nullopt;
        if (!e.send_event) {
            if (Reparented(window)) return std::nullopt;
            return std::pair<int, int>{e.x, e.y};
        }
        // The window's offset inside its frame (the manager's decorations) does not change with a move.
        const std::pair<int, int> frame = FramePlace(rec);
        int x = 0, y = 0;
        gdk_window_get_origin(window, &x, &y);
        return std::pair<int, int>{e.x - (x - frame.first), e.y - (y - frame.second)};
    }

    static bool Reparented(GdkWindow* window) {
        Display* display = GDK_WINDOW_XDISPLAY(window);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, GDK_WINDOW_XID(window), &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        return parent != root;
    }

    // The configured place when it is news: an echo of one of our own places (an older one
    // included) changes nothing. The window manager's own word on a place we did not ask for (it
    // placed or constrained the window, or the member moved it) is taken, and our places still on
    // the way are forgotten: it may never send them back. The server's event of another place is
    // taken only when none of ours is on the way (without a manager every request of ours comes
    // back in order).
    static std::pair<int, int> PlaceFromOutside(GtkRec& rec, const GdkEventConfigure& e, const Rect& current) {
        const std::pair<int, int> recorded{current.left, current.top};
        const std::optional<std::pair<int, int>> configured = ConfiguredPlace(rec, e);
        if (!configured) return recorded;
        const std::pair<int, int> place = *configured;
        auto& pending = rec.requestedPlaces;
        const auto echo = std::find(pending.begin(), pending.end(), place);
        if (echo != pending.end()) {
            pending.erase(pending.begin(), echo + 1);
            return recorded;
        }
        if (e.send_event) pending.clear();
        return pending.empty() ? place : recorded;
    }

    // The desktop minimised the window or showed it again: without this the program took a window
    // the member had minimised for shown, and a question about it (Python回測's, on its close) did
    // not bring it back first.
    static gboolean OnWindowState(GtkWidget* widget, GdkEventWindowState* e, gpointer) {
        if (!(e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
        if (const WindowId id = Live(widget)) NativeMinimised(id, (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
        return FALSE;
    }

    // The window manager (or the user through it) moved or resized a top-level window.
    static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* e, gpointer) {
        const WindowId id = Live(widget);
        GtkRec* rec = Self().Get(id);
        if (!rec) return FALSE;
        const Rect before = GetWindowRect(id);
        const std::pair<int, int> place = PlaceFromOutside(*rec, *e, before);
        if (place != std::pair<int, int>{before.left, before.top}) {
            // Moved from outside: the record follows, so the next drag starts from the window's
            // real place and a restore goes back to it.
            NativeMovedOrResized(id, Rect{place.first, place.second, place.first + before.Width(),
                                          place.second + before.Height()});
            if (!(rec = Self().Get(id))) return FALSE;
        }
        auto& pending = rec->requestedSizes;
        const auto echo = std::find(pending.begin(), pending.end(), std::pair<int, int>{e->width, e->height});
        const std::uint32_t style = GetWindowStyle(id);
        const bool decorated = (style & WS_CAPTION) == WS_CAPTION;
        const Rect current = GetWindowRect(id);
        const Rect grown = decorated ? AdjustWindowRect(Rect{0, 0, e->width, e->height}, style, false, 0)
                                     : Rect{0, 0, e->width, e->height};
        if (echo != pending.end()) {
            pending.erase(pending.begin(), echo + 1);
            // The echo of our own request changes nothing, unless it is the
            // last one asked for and a configure from outside came between
            // (a maximise's late event after a restore): the window has this
            // size now, and the record must have it too.
            const bool recorded = current.Width() == grown.Width() && current.Height() == grown.Height();
            if (!pending.empty() || recorded) return FALSE;
        }
        NativeMovedOrResized(id, Rect{current.left, current.top, current.left + grown.Width(),
                                      current.top + grown.Height()});
        // A size from outside (the window manager, a drag on the frame) reaches the widgets too, not
        // just the window record: the frame and client area kept the sizes the program last set, so
        // a grown window showed its content clipped at the old size.
        if ((rec = Self().Get(id)) != nullptr) SizeWidgets(*rec, GeometryOf(id), style);
        return FALSE;
    }

    // A move or resize the program carries out itself (no window: none runs): the window, what is
    // dragged (HTCAPTION: the whole window; otherwise an edge or corner), where the left button
    // went down, the window's rectangle then and its least size.
    struct OwnDrag {
        WindowId window = kNoWindow;
        LResult hit = HTCAPTION;
        Point pointer;
        Rect start;
        Point least;
    };

    // The resize arrows shown over a border: the native window they are on and its own cursor.
    struct BorderArrows {
        GdkWindow* window = nullptr;
        GdkCursor* own = nullptr;
    };

    bool ready_ = false;
    std::unordered_map<WindowId, GtkRec> recs_;
    OwnDrag ownDrag_;
    BorderArrows arrows_;
    bool focusGivenBackQuietly_ = false;
    gtk::KeysAfterClick keysAfterClick_{[](GdkEvent* event) { gtk_main_do_event(event); }};
};

}  // namespace

Backend& GetBackend() {
    static GtkBackend backend;
    return backend;
}

namespace gtk {
namespace {

GtkRec* Rec(WindowId window) { return static_cast<GtkBackend&>(GetBackend()).Get(window); }

}  // namespace

GtkWidget* ClientContainer(WindowId window) {
    const GtkRec* rec = Rec(window);
    return rec ? rec->client : nullptr;
}

GtkWidget* FrameWidget(WindowId window) {
    const GtkRec* rec = Rec(window);
    return rec ? rec->frame : nullptr;
}

GtkWidget* TopLevelWidget(WindowId window) {
    const GtkRec* rec = Rec(window);
    return rec ? rec->toplevel : nullptr;
}

void EmbedControl(WindowId window, GtkWidget* control, GtkWidget* focusTarget) {
    GtkRec* rec = Rec(window);
    if (!rec) return;
    rec->control = control;
    rec->focusTarget = focusTarget;
    g_object_set_data(G_OBJECT(control), kIdKey, reinterpret_cast<gpointer>(window));
    const Rect client = GetClientRect(window);
    gtk_widget_set_size_request(control, client.Width(), client.Height());
    gtk_layout_put(GTK_LAYOUT(rec->client), control, 0, 0);
    gtk_widget_show_all(control);
}

GtkWidget* EmbeddedControl(WindowId window) {
    const GtkRec* rec = Rec(window);
    return rec ? rec->control : nullptr;
}

WindowId OwnerOf(GtkWidget* widget) {
    for (; widget; widget = gtk_widget_get_parent(widget)) {
        const auto id = reinterpret_cast<WindowId>(g_object_get_data(G_OBJECT(widget), kIdKey));
        if (id != kNoWindow && Rec(id)) return id;
    }
    return kNoWindow;
}

gboolean KeepModalInView(GtkWidget* window, GdkEventWindowState* event, gpointer) {
    const GdkWindowState entered = static_cast<GdkWindowState>(event->changed_mask & event->new_window_state);
    if (entered & GDK_WINDOW_STATE_ICONIFIED) gtk_window_deiconify(GTK_WINDOW(window));
    if (entered & GDK_WINDOW_STATE_FULLSCREEN) gtk_window_unfullscreen(GTK_WINDOW(window));
    if (entered & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(GTK_WINDOW(window));
    return FALSE;
}

void KeepModal(GtkWidget* window, bool modal) {
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(KeepModalInView), nullptr);
    if (modal) g_signal_connect(window, "window-state-event", G_CALLBACK(KeepModalInView), nullptr);
    gtk_window_set_type_hint(GTK_WINDOW(window), modal ? GDK_WINDOW_TYPE_HINT_DIALOG : GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_widget_realize(window);
    if (GdkWindow* gdk = gtk_widget_get_window(window))
        gdk_window_set_functions(gdk, modal ? static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE) : GDK_FUNC_ALL);
}

void OfferOnlyMoveAndClose(GtkWidget* dialog) {
    g_signal_connect(dialog, "window-state-event", G_CALLBACK(KeepModalInView), nullptr);
    gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_widget_realize(dialog);
    if (GdkWindow* window = gtk_widget_get_window(dialog))
        gdk_window_set_functions(
            window, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
}

bool AwaitDialogAnswer(GtkWidget* dialog, gint& response) {
    gint awaited = GTK_RESPONSE_NONE;
    // GtkDialog's own handler turns the delete into a response first.
    const gulong keep = g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
    // An answered dialog goes from the screen (and drops its grab) at once: its loop may return
    // only later, when a loop that began inside it (a dialog of another window) has; the window
    // it held stays held until then (RunOwnedNativeModal). The first answer counts; a second
    // changes nothing.
    const gulong answer = g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* answered, gint id, gpointer data) {
                                               auto* out = static_cast<gint*>(data);
                                               if (*out != GTK_RESPONSE_NONE) return;
                                               *out = id;
                                               gtk_widget_hide(GTK_WIDGET(answered));
                                               NoteDialogAnswered();
                                           }),
                                           &awaited);
    const bool answered = RunModalLoopUntil([&] { return awaited != GTK_RESPONSE_NONE; });
    g_signal_handler_disconnect(dialog, answer);
    g_signal_handler_disconnect(dialog, keep);
    response = awaited;
    return answered;
}

namespace {

// Seconds an answered file chooser waits at most for GTK's operations on it to end (a folder that
// never answers) before it is destroyed all the same.
constexpr gint64 kChooserSettleLimitSeconds = 60;
constexpr guint kChooserSettlePollMs = 50;

GtkWidget* ChooserWidgetOf(GtkWidget* widget) {
    if (GTK_IS_FILE_CHOOSER_WIDGET(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* it = children; it && !found; it = it->next) found = ChooserWidgetOf(GTK_WIDGET(it->data));
    g_list_free(children);
    return found;
}

guint HoldersOf(GtkWidget* chooser) {
    return static_cast<guint>(g_atomic_int_get(reinterpret_cast<gint*>(&G_OBJECT(chooser)->ref_count)));
}

struct SettlingChooser {
    GtkWidget* dialog;
    GtkWidget* chooser;
    guint settled;
    gint64 giveUpAt;
};

gboolean DestroySettledChooser(gpointer data) {
    auto* settling = static_cast<SettlingChooser*>(data);
    if (HoldersOf(settling->chooser) > settling->settled && g_get_monotonic_time() < settling->giveUpAt)
        return G_SOURCE_CONTINUE;
    gtk_widget_destroy(settling->dialog);
    g_object_unref(settling->dialog);
    delete settling;
    return G_SOURCE_REMOVE;
}

}  // namespace

guint FileChooserSettledHolders(GtkWidget* dialog) {
    GtkWidget* chooser = ChooserWidgetOf(dialog);
    return chooser ? HoldersOf(chooser) : 0;
}

void DestroyFileChooserOnceSettled(GtkWidget* dialog, guint settledHolders) {
    GtkWidget* chooser = ChooserWidgetOf(dialog);
    if (!chooser || HoldersOf(chooser) <= settledHolders) {
        gtk_widget_destroy(dialog);
        return;
    }
    gtk_widget_hide(dialog);
    g_timeout_add(kChooserSettlePollMs, DestroySettledChooser,
                  new SettlingChooser{GTK_WIDGET(g_object_ref(dialog)), chooser, settledHolders,
                                      g_get_monotonic_time() + kChooserSettleLimitSeconds * G_USEC_PER_SEC});
}

}  // namespace gtk

}  // namespace plat::detail
