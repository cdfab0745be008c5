// The baseline of the start-up benchmark: the least a WebKitGTK 4.1 + GTK 3
// program needs to show the till's compiled-in page in one window. It serves
// the page from the same custom scheme and origin as the till (so the page's
// own address checks and its router behave alike) and has nothing else: no
// native command channel, no store, no keyring, no sync thread, WebKit's
// default settings and cache model.
//
// The page picks which sign-in screen to draw from the shell's answer to
// "desktop_status"; without any answer it draws the browser's sign-in, which
// asks a shop server, and that is another screen. So a script object answers
// the few commands the sign-in screen asks, from a JSON file the benchmark
// gives (what a freshly installed till answers, computed by the core's own
// command code), and rejects every other one; events never come.
//
//   minimal_webview ANSWERS.json
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "shell/web_assets.hpp"

namespace {

using pelvarok::shell::compiled_web_assets;

const char* content_type(std::string_view path) {
  const auto ends = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".json") || ends(".webmanifest")) return "application/json";
  return "text/html";
}

// A path with no file of its own is a route of the page: it gets index.html.
void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  const pelvarok::shell::WebAsset* asset = pelvarok::shell::find_asset(compiled_web_assets(), path);
  if (asset == nullptr) {
    path = "/index.html";
    asset = pelvarok::shell::find_asset(compiled_web_assets(), path);
  }
  std::optional<std::string> bytes = asset != nullptr ? pelvarok::shell::decompress_asset(*asset) : std::nullopt;
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file in the page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gssize>(bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(bytes->data(), bytes->size()), size, g_free);
  webkit_uri_scheme_request_finish(request, stream, size, content_type(path));
  g_object_unref(stream);
}

std::string answering_script(const std::string& answers_json) {
  return "(() => {\n"
         "  const answers = " + answers_json + ";\n"
         "  const invoke = async (cmd) => {\n"
         "    const e = answers[cmd];\n"
         "    if (!e) throw 'unknown command';\n"
         "    if (e.ok) return e.value;\n"
         "    throw e.error;\n"
         "  };\n"
         "  const listen = async () => async () => {};\n"
         "  Object.defineProperty(window, '__ZAVIV_IPC__', { value: Object.freeze({ invoke, listen }) });\n"
         "})();";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: minimal_webview ANSWERS.json\n");
    return 2;
  }
  gchar* text = nullptr;
  gsize length = 0;
  const std::string answers = g_file_get_contents(argv[1], &text, &length, nullptr) ? std::string(text, length) : "";
  g_free(text);
  if (answers.empty()) {
    std::fprintf(stderr, "minimal_webview: cannot read %s\n", argv[1]);
    return 2;
  }
  if (compiled_web_assets().files.empty()) {
    std::fprintf(stderr, "minimal_webview: this build has no compiled-in page (build web/ first)\n");
    return 2;
  }

  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "zaviv", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "zaviv");

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  const std::string source = answering_script(answers);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, script);
  webkit_user_script_unref(script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Pelvarok Zaviv");
  // The till's window size, so both draw the sign-in screen on the same area.
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, nullptr));
  g_object_unref(scripts);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "zaviv://localhost/");
  gtk_main();
  return 0;
}
