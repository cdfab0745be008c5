#pragma once
// Where the web view keeps what it writes to disk (local storage, IndexedDB,
// caches, cookies, the web process's data): in a folder of the program's
// private data folder, never in WebKit's own folders under the user's home.
// Data an earlier version left in those (named after the program,
// "pelvarok-desktop", under the user's data and cache folders) is moved into
// the new place or removed, once, at the next start.

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace pelvarok::shell {

// The web context over `folder` (created 0700, with "data" and "cache" inside
// it); the caller owns it. An empty folder: WebKit's default context, for
// harnesses that keep nothing.
WebKitWebContext* private_web_context(const std::string& folder);

}  // namespace pelvarok::shell
