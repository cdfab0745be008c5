#include "support/x_keyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace pelvarok::testing {

std::vector<XKey> scanner_burst(const std::string& text, int gap_ms) {
  std::vector<XKey> keys;
  for (char c : text) keys.push_back({std::string(1, c), keys.empty() ? 0 : gap_ms});
  keys.push_back({"Return", gap_ms});
  return keys;
}

namespace {

struct CloseDisplay {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// The one top-level window shown that takes input: the program draws a single one, and its
// pop-ups (override-redirect) never take the keyboard.
Window shown_top_level(Display* d, std::string* why) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) {
    *why = "the root window's children could not be read";
    return 0;
  }
  Window found = 0;
  int shown = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) == 0) continue;
    if (a.map_state != IsViewable || a.override_redirect || a.c_class != InputOutput) continue;
    found = children[i];
    ++shown;
  }
  if (children != nullptr) XFree(children);
  if (shown != 1) {
    *why = std::to_string(shown) + " top-level windows shown: no one window to give the keyboard";
    return 0;
  }
  return found;
}

// The display, with XTest to send input through; none, with why, where either is missing.
std::unique_ptr<Display, CloseDisplay> open_with_xtest(const std::string& display, std::string* why) {
  std::unique_ptr<Display, CloseDisplay> d(XOpenDisplay(display.c_str()));
  if (!d) {
    *why = "display " + display + " could not be opened";
    return nullptr;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (XTestQueryExtension(d.get(), &event, &error, &major, &minor) == 0) {
    *why = "the X server has no XTest";
    return nullptr;
  }
  return d;
}

struct Stroke {
  KeyCode code;
  bool shift;
  int delay_ms;
};

}  // namespace

bool send_keys_at_x_server(const std::string& display, const std::vector<XKey>& keys, std::string* why) {
  const std::unique_ptr<Display, CloseDisplay> d = open_with_xtest(display, why);
  if (!d) return false;
  // Every key is looked up before the first is sent: a burst is never cut short half-way.
  const KeyCode shift = XKeysymToKeycode(d.get(), XK_Shift_L);
  std::vector<Stroke> strokes;
  for (const XKey& k : keys) {
    const KeySym sym = k.key.size() == 1 ? static_cast<KeySym>(static_cast<unsigned char>(k.key[0])) : XStringToKeysym(k.key.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d.get(), sym);
    if (code == 0) {
      *why = "no key of the server's keyboard gives \"" + k.key + "\"";
      return false;
    }
    const bool shifted = XkbKeycodeToKeysym(d.get(), code, 0, 0) != sym;
    if (shifted && (shift == 0 || XkbKeycodeToKeysym(d.get(), code, 0, 1) != sym)) {
      *why = "\"" + k.key + "\" is on no plain or shifted key of the server's keyboard";
      return false;
    }
    strokes.push_back({code, shifted, k.delay_ms});
  }
  // A server without a window manager leaves the keyboard to the pointer's window, or to none.
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d.get(), &focus, &revert);
  if (focus == None || focus == PointerRoot) {
    const Window top = shown_top_level(d.get(), why);
    if (top == 0) return false;
    XSetInputFocus(d.get(), top, RevertToParent, CurrentTime);
  }
  // The whole burst goes in one write; the server waits each key's delay itself.
  for (const Stroke& s : strokes) {
    const unsigned long delay = static_cast<unsigned long>(s.delay_ms);
    if (s.shift) XTestFakeKeyEvent(d.get(), shift, True, delay);
    XTestFakeKeyEvent(d.get(), s.code, True, s.shift ? 0 : delay);
    XTestFakeKeyEvent(d.get(), s.code, False, 0);
    if (s.shift) XTestFakeKeyEvent(d.get(), shift, False, 0);
  }
  XFlush(d.get());
  // The server answers only once it has taken every key before the question.
  XSync(d.get(), False);
  return true;
}

bool click_at_x_server(const std::string& display, int x, int y, std::string* why) {
  const std::unique_ptr<Display, CloseDisplay> d = open_with_xtest(display, why);
  if (!d) return false;
  XTestFakeMotionEvent(d.get(), -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d.get(), 1, True, CurrentTime);
  XTestFakeButtonEvent(d.get(), 1, False, CurrentTime);
  XFlush(d.get());
  XSync(d.get(), False);
  return true;
}

}  // namespace pelvarok::testing
