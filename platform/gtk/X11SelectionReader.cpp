#include "X11SelectionReader.h"

#include <glib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>

// X11 last: its macros (None, Status, Bool, ...) clash with much else.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace plat::detail {
namespace {

using Clock = std::chrono::steady_clock;

// The longest property read in one request, in 32-bit units (2 GiB): a text
// never comes near it, so one read takes a whole property or INCR piece.
constexpr long kWholeProperty = 0x1FFFFFFF;

Display* Dpy(void* display) { return static_cast<Display*>(display); }

// The next event of the connection, waiting on its socket until the deadline.
bool NextEvent(Display* dpy, Clock::time_point deadline, XEvent& event) {
    for (;;) {
        if (XPending(dpy) > 0) {
            XNextEvent(dpy, &event);
            return true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd socket{ConnectionNumber(dpy), POLLIN, 0};
        if (poll(&socket, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    }
}

struct PropertyValue {
    Atom type = None;
    int format = 0;
    std::string bytes;  // the value of an 8-bit property; empty for others
};

// Reads the whole property and deletes it; in an INCR transfer the deletion
// asks the owner for the next piece.
bool TakeProperty(Display* dpy, Window window, Atom property, PropertyValue& value) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, property, 0, kWholeProperty, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success)
        return false;
    value.type = type;
    value.format = format;
    value.bytes.clear();
    if (data && format == 8) value.bytes.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return true;
}

std::string Latin1ToUtf8(const std::string& latin1) {
    std::string utf8;
    utf8.reserve(latin1.size() * 2);
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | byte >> 6);
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

}  // namespace

std::string WellFormedClipboardText(const std::string& bytes) {
    const std::string text = bytes.substr(0, bytes.find('\0'));
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

X11SelectionReader::X11SelectionReader(const char* displayName) {
    Display* dpy = XOpenDisplay(displayName);
    if (!dpy) return;
    display_ = dpy;
    // An unmapped window of our own receives the answer as a property.
    const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy, window, PropertyChangeMask);
    window_ = window;
    char clipboardName[] = "CLIPBOARD", utf8Name[] = "UTF8_STRING", incrName[] = "INCR",
         propertyName[] = "TARNWICK_CLIPBOARD";
    char* names[] = {clipboardName, utf8Name, incrName, propertyName};
    Atom atoms[4] = {};
    XInternAtoms(dpy, names, 4, False, atoms);
    clipboard_ = atoms[0];
    utf8String_ = atoms[1];
    incr_ = atoms[2];
    property_ = atoms[3];
}

X11SelectionReader::~X11SelectionReader() {
    if (!display_) return;
    XDestroyWindow(Dpy(display_), window_);
    XCloseDisplay(Dpy(display_));
}

bool X11SelectionReader::ReadClipboardText(std::string& utf8, const SelectionReadLimits& limits) {
    if (!display_ || XGetSelectionOwner(Dpy(display_), clipboard_) == None) return false;
    const Clock::time_point end = Clock::now() + limits.total;
    std::string bytes;
    unsigned long type = None;
    Answer answer = Convert(utf8String_, bytes, type, limits, end);
    if (answer == Answer::Refused) answer = Convert(XA_STRING, bytes, type, limits, end);
    if (answer != Answer::Text) return false;
    if (type == XA_STRING) {
        utf8 = WellFormedClipboardText(Latin1ToUtf8(bytes));
    } else if (type == utf8String_) {
        utf8 = WellFormedClipboardText(bytes);
    } else {
        return false;  // an answer in a form we did not ask for
    }
    return true;
}

X11SelectionReader::Answer X11SelectionReader::Convert(unsigned long target, std::string& bytes,
                                                       unsigned long& type, const SelectionReadLimits& limits,
                                                       Clock::time_point end) {
    Display* dpy = Dpy(display_);
    XDeleteProperty(dpy, window_, property_);
    XConvertSelection(dpy, clipboard_, target, property_, window_, CurrentTime);
    XFlush(dpy);
    const Clock::time_point deadline = std::min(Clock::now() + limits.step, end);
    XEvent event;
    while (NextEvent(dpy, deadline, event)) {
        if (event.type != SelectionNotify || event.xselection.requestor != window_ ||
            event.xselection.selection != clipboard_)
            continue;
        if (event.xselection.property == None) return Answer::Refused;
        PropertyValue value;
        if (!TakeProperty(dpy, window_, property_, value)) return Answer::Refused;
        if (value.type == incr_) {
            if (!ReadIncrements(bytes, type, limits, end)) return Answer::Silent;
            return Answer::Text;
        }
        if (value.format != 8) return Answer::Refused;
        if (value.bytes.size() > limits.maxBytes) return Answer::Silent;
        bytes = std::move(value.bytes);
        type = value.type;
        return Answer::Text;
    }
    return Answer::Silent;
}

// The INCR protocol: the owner writes the text piece by piece into our
// property, each piece after we deleted the one before; an empty piece ends it.
bool X11SelectionReader::ReadIncrements(std::string& bytes, unsigned long& type, const SelectionReadLimits& limits,
                                        Clock::time_point end) {
    Display* dpy = Dpy(display_);
    bytes.clear();
    type = None;
    Clock::time_point deadline = std::min(Clock::now() + limits.step, end);
    XEvent event;
    while (NextEvent(dpy, deadline, event)) {
        if (event.type != PropertyNotify || event.xproperty.window != window_ ||
            event.xproperty.atom != property_ || event.xproperty.state != PropertyNewValue)
            continue;
        PropertyValue piece;
        if (!TakeProperty(dpy, window_, property_, piece)) return false;
        if (type == None) type = piece.type;  // an empty text ends at once, typed all the same
        if (piece.bytes.empty()) return true;
        if (piece.format != 8 || piece.type != type) return false;
        if (piece.bytes.size() > limits.maxBytes - bytes.size()) return false;  // an owner that never ends
        bytes += piece.bytes;
        deadline = std::min(Clock::now() + limits.step, end);
    }
    return false;
}

}  // namespace plat::detail
