// A small X11 client for the desktop end-to-end test. It lists the
// application's top-level windows by the object path that GTK gives each
// application window on the session bus ("/com/tarnwick/app/window/2"), and
// asks one of them to close the way a window manager's close button does: a
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. It can also give a
// window the input focus, as a window manager would on a click, and type a
// key combination through the XTEST extension.
//
// usage: tarnwick-e2e-x11 list           one "<object path> <viewable|unmapped>" per line
//        tarnwick-e2e-x11 close <path>   exit status 2 when no window has that path
//        tarnwick-e2e-x11 focus <path>   exit status 2 when no window has that path
//        tarnwick-e2e-x11 focused        the object path of the window with the focus
//        tarnwick-e2e-x11 keys <keysym>...  pressed in order, released in reverse
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Toplevel {
  Window id;
  std::string path;
  bool viewable;
};

std::optional<std::string> text_property(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &remaining, &data) != Success)
    return std::nullopt;
  std::optional<std::string> text;
  if (data != nullptr && format == 8)
    text = std::string(reinterpret_cast<const char*>(data), count);
  if (data != nullptr)
    XFree(data);
  return text;
}

// Windows vanish while we look: errors about them are expected and ignored.
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

std::vector<Toplevel> toplevels(Display* display) {
  const Atom path_atom = XInternAtom(display, "_GTK_WINDOW_OBJECT_PATH", False);
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Toplevel> found;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) ==
      0)
    return found;
  for (unsigned int i = 0; i < count; ++i) {
    auto path = text_property(display, children[i], path_atom);
    if (!path)
      continue;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) == 0)
      continue;
    found.push_back({children[i], *path, attributes.map_state == IsViewable});
  }
  if (children != nullptr)
    XFree(children);
  return found;
}

void send_delete(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

void focus(Display* display, Window window) {
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
}

// The top-level window that holds the input focus (the focus may be on one
// of its children), or 0.
Window focused_toplevel(Display* display) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  const Window root = DefaultRootWindow(display);
  while (focus != 0 && focus != PointerRoot && focus != root) {
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, focus, &root_return, &parent, &children, &count) == 0)
      return 0;
    if (children != nullptr)
      XFree(children);
    if (parent == root)
      return focus;
    focus = parent;
  }
  return 0;
}

// False when a key name is unknown or the server has no XTEST.
bool type_keys(Display* display, const std::vector<const char*>& names) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor))
    return false;
  std::vector<KeyCode> codes;
  for (const char* name : names) {
    KeySym symbol = XStringToKeysym(name);
    KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0)
      return false;
    codes.push_back(code);
  }
  for (KeyCode code : codes)
    XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it)
    XTestFakeKeyEvent(display, *it, False, CurrentTime);
  XSync(display, False);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc >= 2 ? argv[1] : "";
  const bool on_window = (verb == "close" || verb == "focus") && argc == 3;
  const bool plain = (verb == "list" || verb == "focused") && argc == 2;
  if (!plain && !on_window && !(verb == "keys" && argc >= 3)) {
    std::fprintf(
        stderr,
        "usage: %s list | focused | close <object path> | focus <object path> | keys <keysym>...\n",
        argv[0]);
    return 64;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  int status = 0;
  if (verb == "list") {
    for (const auto& window : toplevels(display))
      std::printf("%s %s\n", window.path.c_str(), window.viewable ? "viewable" : "unmapped");
  } else if (verb == "focused") {
    const Window focus = focused_toplevel(display);
    for (const auto& window : toplevels(display))
      if (window.id == focus)
        std::printf("%s\n", window.path.c_str());
  } else if (verb == "keys") {
    status = type_keys(display, std::vector<const char*>(argv + 2, argv + argc)) ? 0 : 1;
  } else {
    status = 2;
    for (const auto& window : toplevels(display)) {
      if (window.path != argv[2])
        continue;
      if (verb == "close")
        send_delete(display, window.id);
      else
        focus(display, window.id);
      status = 0;
    }
  }
  XCloseDisplay(display);
  return status;
}
