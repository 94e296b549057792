/* The start-up benchmark's peer: the least a program of this kind must do
 * before its first window maps. A GTK window holding a WebKitGTK view and a
 * child widget with its own X window on which EGL makes a window surface and
 * an OpenGL ES 2 context. WM_CLASS "BareGtkWebKitEgl"; it stays open until it
 * is ended. */
#include <EGL/egl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void on_realize(GtkWidget *area, gpointer unused) {
    (void)unused;
    GdkWindow *window = gtk_widget_get_window(area);
    gdk_window_ensure_native(window);
    EGLDisplay display = eglGetDisplay((EGLNativeDisplayType)GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window)));
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, NULL, NULL)) return;
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return;
    EGLSurface surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)GDK_WINDOW_XID(window), NULL);
    const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    eglMakeCurrent(display, surface, surface, context);
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    g_set_prgname("BareGtkWebKitEgl");
    gdk_set_program_class("BareGtkWebKitEgl");
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget *view = webkit_web_view_new();
    GtkWidget *area = gtk_drawing_area_new();
    g_signal_connect(area, "realize", G_CALLBACK(on_realize), NULL);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
