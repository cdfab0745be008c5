#pragma once
// Keys sent at the X server itself, as a keyboard-wedge scanner sends them:
// through the XTest extension, all at once, into the window that has the
// keyboard. The server stamps each key as it takes it, and the window reads
// that stamp (the key event's timeStamp), however late it gets to the key.
// WebDriver's keys instead reach the window one at a time, each stamped only
// when the window took the one before it: at a loaded window's pace.
// A click of the pointer goes the same way: to whatever the server finds at
// that point of the screen, as a hand on the mouse clicks, not to the element
// a script names.

#include <string>
#include <vector>

namespace pelvarok::testing {

struct XKey {
  // A printable ASCII character, or "Return", "Tab", ... (an X keysym's name).
  std::string key;
  // How long the server waits, after the key before, before it takes this one.
  int delay_ms = 0;
};

// The keys of a burst of text ended by Enter, gap_ms apart as the server takes them.
std::vector<XKey> scanner_burst(const std::string& text, int gap_ms = 0);

// Presses and releases each key at the server of `display` (the window on it that has
// the keyboard gets them; with none, the one top-level window shown is given it), then
// waits until the server has taken the last one. False with the reason in *why.
bool send_keys_at_x_server(const std::string& display, const std::vector<XKey>& keys, std::string* why);

// Moves the pointer of `display` to (x, y) of its screen and clicks the first button there, then
// waits until the server has taken the click. False with the reason in *why.
bool click_at_x_server(const std::string& display, int x, int y, std::string* why);

}  // namespace pelvarok::testing
