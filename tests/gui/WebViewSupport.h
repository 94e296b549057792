// The GUI tests' look at a window's web view, and at the web processes
// WebKit starts for this test program (through /proc).
#pragma once

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtk_host.h"

// The web view of a web view window: the page part of the box the window
// embeds (the other part is the bar above it).
inline WebKitWebView* WebViewIn(plat::WindowId window) {
    GtkWidget* box = plat::detail::gtk::EmbeddedControl(window);
    WebKitWebView* view = nullptr;
    if (box && GTK_IS_CONTAINER(box)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(box));
        for (GList* it = children; it && !view; it = it->next)
            if (WEBKIT_IS_WEB_VIEW(it->data)) view = WEBKIT_WEB_VIEW(it->data);
        g_list_free(children);
    }
    return view;
}

// The web processes started by this program (descendants of it), by id.
inline std::vector<int> OwnWebProcesses() {
    const auto field = [](int id, const std::string& name) {
        std::ifstream status("/proc/" + std::to_string(id) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
        return std::string();
    };
    const auto descends = [&](int id) {
        for (int at = id; at > 1;) {
            at = std::atoi(field(at, "PPid").c_str());
            if (at == getpid()) return true;
        }
        return false;
    };
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const int id = std::atoi(entry.path().filename().c_str());
        if (id > 0 && field(id, "Name").find("WebKitWebProces") != std::string::npos && descends(id))
            found.push_back(id);
    }
    return found;
}
