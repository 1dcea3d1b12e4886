/*
 * Sends pointer and key events through XTEST to the window that holds a widget. Mouse input first
 * goes through screenPoint, which has placedWindow move and raise the window, converts widget
 * coordinates to root coordinates and checks which window is on top there. Key input needs no
 * point: it places the window and gives it the X input focus. Requests are queued on GDK's own X
 * connection, and a successful call ends with XSync, so the server has processed them when it
 * returns true.
 */
#include "XTestInput.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace {

// Where the widget's window is moved: clear of the top left corner where the other test
// programs' windows open, and inside the display of 1280 x 1024 for windows of 640 x 640.
constexpr int kWindowX = 600;
constexpr int kWindowY = 340;

Display* xDisplay() {
  // GDK may run on another backend, where asking for the Xlib display would be invalid, so callers
  // get nullptr and report failure.
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// The widget's window on top at its place; 0 when it has none on screen.
Window placedWindow(Display* x, Gtk::Widget& widget) {
  // Remembers the windows already moved, for the life of the process, so a window is moved on its
  // first use and later calls just raise it.
  static std::set<Window> moved;
  GtkNative* native = gtk_widget_get_native(widget.gobj());
  GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return 0;
  Window window = gdk_x11_surface_get_xid(surface);
  if (moved.insert(window).second) {
    // A larger window (a file chooser of 815 points) moves only as far as keeps it whole on
    // the display: a point past its edge would land on whatever the pointer stops at.
    XWindowAttributes size{};
    XGetWindowAttributes(x, window, &size);
    const int screenWidth = DisplayWidth(x, DefaultScreen(x)), screenHeight = DisplayHeight(x, DefaultScreen(x));
    // On a display 1280 wide, a window 815 wide goes to x = min(600, 465) = 465 and one 640 wide
    // to 600. A window wider than the display gives a negative number, which becomes 0.
    XMoveWindow(x, window, std::max(0, std::min(kWindowX, screenWidth - size.width)),
                std::max(0, std::min(kWindowY, screenHeight - size.height)));
  }
  XRaiseWindow(x, window);
  // Waits until the server has processed the move and the raise; the coordinates and the stacking
  // asked for next depend on both.
  XSync(x, False);
  return window;
}

// The point (x, y) of widget on the screen; false when another window covers it.
bool screenPoint(Display* x, Gtk::Widget& widget, double px, double py, int& rootX, int& rootY) {
  Window window = placedWindow(x, widget);
  if (!window) return false;
  GtkNative* native = gtk_widget_get_native(widget.gobj());
  graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(px), static_cast<float>(py));
  graphene_point_t out;
  if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native), &in, &out)) return false;
  // The native widget's origin need not be the surface's origin, for instance when the window
  // draws its own shadow, so the offset is added before the conversion.
  double dx = 0, dy = 0;
  gtk_native_get_surface_transform(native, &dx, &dy);
  // GTK counts in logical units and X in device pixels: at scale 2 a point 10 units in lies 20
  // pixels from the window's edge.
  const int scale = widget.get_scale_factor();
  Window root = DefaultRootWindow(x);
  Window child = 0;
  if (!XTranslateCoordinates(x, window, root, static_cast<int>((out.x + dx) * scale),
                             static_cast<int>((out.y + dy) * scale), &rootX, &rootY, &child))
    return false;
  int ignoredX = 0, ignoredY = 0;
  Window top = 0;
  // Translating from root to root leaves the point as it is, but reports the root's child that
  // contains it, which is the topmost one there. The test therefore passes for a window that is
  // itself a child of the root.
  XTranslateCoordinates(x, root, root, rootX, rootY, &ignoredX, &ignoredY, &top);
  return top == window;
}

void pressButton(Display* x, unsigned button) {
  XTestFakeButtonEvent(x, button, True, CurrentTime);
  XTestFakeButtonEvent(x, button, False, CurrentTime);
}

}  // namespace

bool XTestInput::available(std::string* reason) {
  Display* x = xDisplay();
  int event = 0, error = 0, major = 0, minor = 0;
  if (!x) {
    if (reason) *reason = "the display is not an X11 display";
    return false;
  }
  if (!XTestQueryExtension(x, &event, &error, &major, &minor)) {
    if (reason) *reason = "the X server has no XTEST";
    return false;
  }
  return true;
}

bool XTestInput::click(Gtk::Widget& widget, double px, double py, int count, unsigned button) {
  Display* x = xDisplay();
  int rootX = 0, rootY = 0;
  if (!x || !screenPoint(x, widget, px, py, rootX, rootY)) return false;
  // Screen -1 stands for the screen the pointer is on. The motion comes before the buttons because
  // XTEST button events carry no position of their own.
  XTestFakeMotionEvent(x, -1, rootX, rootY, CurrentTime);
  // No pause lies between the presses, so they can count as a double click. A count of 0 just
  // moves the pointer.
  for (int i = 0; i < count; ++i) pressButton(x, button);
  XSync(x, False);
  return true;
}

bool XTestInput::wheel(Gtk::Widget& widget, double px, double py, bool down, bool control) {
  Display* x = xDisplay();
  int rootX = 0, rootY = 0;
  if (!x || !screenPoint(x, widget, px, py, rootX, rootY)) return false;
  const KeyCode controlKey = XKeysymToKeycode(x, XK_Control_L);
  XTestFakeMotionEvent(x, -1, rootX, rootY, CurrentTime);
  if (control) XTestFakeKeyEvent(x, controlKey, True, CurrentTime);
  // X reports the wheel as buttons: 4 is a notch up and 5 a notch down, each as a press with its
  // release.
  pressButton(x, down ? 5 : 4);
  if (control) XTestFakeKeyEvent(x, controlKey, False, CurrentTime);
  XSync(x, False);
  return true;
}

bool XTestInput::key(Gtk::Widget& widget, unsigned keyval, unsigned modifiers) {
  Display* x = xDisplay();
  Window window = x ? placedWindow(x, widget) : 0;
  // GDK key values are numerically X keysyms, so no table is needed. The code is 0 when the
  // keyboard map has no key for the symbol.
  const KeyCode code = x ? XKeysymToKeycode(x, keyval) : 0;
  if (!window || !code) return false;
  // Level 0 is the plain key and level 1 the shifted one. On a US map "question" shares a key with
  // "slash": level 0 differs, level 1 matches, so Shift is added to the caller's modifiers.
  if (XkbKeycodeToKeysym(x, code, 0, 0) != keyval && XkbKeycodeToKeysym(x, code, 0, 1) == keyval)
    modifiers |= GDK_SHIFT_MASK;
  std::vector<KeyCode> held;
  for (auto [mask, symbol] : {std::pair<unsigned, KeySym>{GDK_CONTROL_MASK, XK_Control_L},
                              {GDK_SHIFT_MASK, XK_Shift_L}, {GDK_ALT_MASK, XK_Alt_L}})
    if (modifiers & mask) held.push_back(XKeysymToKeycode(x, symbol));
  // Faked keys go to the window with the input focus, wherever the pointer is, so the focus is set
  // before the first key.
  XSetInputFocus(x, window, RevertToParent, CurrentTime);
  for (KeyCode modifier : held) XTestFakeKeyEvent(x, modifier, True, CurrentTime);
  XTestFakeKeyEvent(x, code, True, CurrentTime);
  XTestFakeKeyEvent(x, code, False, CurrentTime);
  // Releases in reverse order, as a hand would. A modifier left down would stay pressed on the
  // server and change later input.
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(x, *it, False, CurrentTime);
  XSync(x, False);
  return true;
}

bool XTestInput::type(Gtk::Widget& widget, const std::string& text) {
  Display* x = xDisplay();
  Window window = x ? placedWindow(x, widget) : 0;
  if (!window) return false;
  XSetInputFocus(x, window, RevertToParent, CurrentTime);
  const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
  for (char c : text) {
    // Printable ASCII characters are their own keysyms.
    const KeySym symbol = static_cast<unsigned char>(c);
    const KeyCode code = XKeysymToKeycode(x, symbol);
    // Bytes of 0x80 and above fail here whether char is signed or not. Characters before the
    // refused one have already been queued, so false does not mean that nothing was typed.
    if (!code || c < 0x20 || c > 0x7e) return false;
    // On a US map the key of "A" has "a" on level 0, so the symbols differ and Shift is held for
    // this one character.
    const bool shifted = XkbKeycodeToKeysym(x, code, 0, 0) != symbol;
    if (shifted) XTestFakeKeyEvent(x, shift, True, CurrentTime);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(x, shift, False, CurrentTime);
  }
  XSync(x, False);
  return true;
}
