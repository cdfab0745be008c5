// The GTK 3 + WebKitGTK 4.1 backend of our platform layer: the only file that
// includes GTK and WebKit. Background threads never touch GTK or WebKit: they
// hand work to the main thread through the ordered queue below.
#include "shell/webview.hpp"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "base/file_mask.hpp"
#include "shell/asset_server.hpp"
#include "shell/bridge_script.hpp"
#include "shell/navigation.hpp"
#include "shell/webview_data.hpp"

namespace pelvarok::shell {
namespace {

// One FIFO for everything bound for the main thread (command answers and
// events alike), drained by one idle source at a time. GLib gives no order
// between separate idle sources, this queue does. Lives for the whole
// process: detached tasks may post while the process ends.
class MainQueue {
 public:
  static MainQueue& instance() {
    static auto* queue = new MainQueue();
    return *queue;
  }

  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(work));
    if (!scheduled_) {
      scheduled_ = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
    }
  }

 private:
  static gboolean drain(gpointer self_ptr) {
    auto* self = static_cast<MainQueue*>(self_ptr);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self->mutex_);
      batch.swap(self->items_);
      self->scheduled_ = false;
    }
    for (auto& work : batch) work();
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;  // guards items_, scheduled_
  std::deque<std::function<void()>> items_;
  bool scheduled_ = false;
};

constexpr std::string_view kStartFailureTitle = "Zaviv ishga tushmadi";

// The page shown when the program was built without web/dist.
constexpr std::string_view kNotBuiltPage =
    "<!doctype html><html lang=\"uz\"><meta charset=\"utf-8\"><title>Pelvarok Zaviv</title>"
    "<body style=\"font-family:sans-serif;padding:2em\"><h1>Web interfeysi yig'ilmagan</h1>"
    "<p>The web interface was not built: web/dist was missing when this program was compiled. "
    "Run <code>make build</code>.</p></body></html>";

// A cashier sees no standard error: a start that cannot go on says why in a
// plain dialog, and the program ends once it is closed. The empty main
// window goes out of sight first.
void show_start_failure(GtkWidget* main_window, const std::string& text) {
  if (main_window != nullptr) gtk_widget_hide(main_window);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                             std::string(kStartFailureTitle).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Yopish", GTK_RESPONSE_CLOSE);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(kStartFailureTitle).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace

struct WebviewApp::Impl {
  WebviewApp* owner = nullptr;
  WebviewOptions options;
  Channel channel;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  const std::string channel_key = Channel::make_key();  // known to the bridge script alone
  int exit_code = 0;

  Impl(WebviewApp* o, WebviewOptions opts)
      : owner(o), options(std::move(opts)), channel(options.handler) {}

  // --- the own origin -------------------------------------------------------
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    AssetResponse response;
    if (!is_own_origin(uri)) {
      response.status = 403;
      response.content_type = "text/plain";
      response.body = "forbidden";
    } else if (self->options.context.assets == nullptr || self->options.context.assets->files.empty()) {
      response.status = 200;
      response.content_type = "text/html";
      response.headers = {{"Access-Control-Allow-Origin", std::string(kOrigin)},
                          {"Content-Type", response.content_type},
                          {"Content-Security-Policy",
                           complete_policy(self->options.context.content_security_policy, {})}};
      response.body = std::string(kNotBuiltPage);
    } else {
      response = serve_asset(*self->options.context.assets, uri, self->options.context.content_security_policy);
    }
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // --- the command channel ----------------------------------------------------
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* self = static_cast<Impl*>(data);
    char* text = jsc_value_to_string(value);
    const std::string message = text != nullptr ? text : "";
    g_free(text);
    // Only the bridge script in our own main frame knows the key; a message
    // from any other frame is dropped here, before anything reads it. Its
    // reply is left alone (WebKit settles it with nothing), so the sender
    // learns nothing either.
    const auto unsealed = Channel::unseal(message, self->channel_key);
    if (!unsealed) return TRUE;
    const std::string_view request = *unsealed;
    // The answer travels as the reply's text form, which needs no script
    // engine on our side. Holding the message's engine until a late answer,
    // or keeping one of our own, left two engines on this thread, and tearing
    // either down beside the other crashed the window in JSC's string tables.
    // The bridge script reads the envelope back out of the rejection.
    webkit_script_message_reply_ref(reply);
    // The sink runs once, on any thread; the reply itself is given on the
    // main thread, in queue order with the events.
    Responder::Sink sink = [self, reply](std::string envelope) {
      self->owner->post([reply, envelope = std::move(envelope)] {
        webkit_script_message_reply_return_error_message(reply, envelope.c_str());
        webkit_script_message_reply_unref(reply);
      });
    };
    self->channel.handle(request, std::move(sink));
    return TRUE;  // answered now or later, always exactly once
  }

  // --- navigation -------------------------------------------------------------
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri != nullptr ? uri : "";
    switch (navigation_verdict(target, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
      case NavigationVerdict::kAllow:
        webkit_policy_decision_use(decision);
        return TRUE;
      case NavigationVerdict::kOpenExternally:
        webkit_policy_decision_ignore(decision);
        open_in_system_browser(target);
        return TRUE;
      case NavigationVerdict::kRefuse:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document starts with no listeners of its own.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(data)->channel.reset_listeners();
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    // The page's process crashed or ran out of memory: show the page again
    // rather than leave the cashier with an empty window.
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    static_cast<Impl*>(data)->window = nullptr;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  // --- automation (WebKitWebDriver), only when asked on the command line ----
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Impl*>(data)->view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(kPackageName).c_str());
    webkit_application_info_set_version(info, 0, 2, 2);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
  }

  void create_window() {
    web_context = private_web_context(options.data_dir);
    webkit_web_context_register_uri_scheme(web_context, std::string(kScheme).c_str(), &Impl::on_scheme_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());
    if (options.automation) {
      webkit_web_context_set_automation_allowed(web_context, TRUE);
      g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    content_manager = webkit_user_content_manager_new();
    const std::string handler_name(kMessageHandlerName);
    g_signal_connect(content_manager, ("script-message-with-reply-received::" + handler_name).c_str(),
                     G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_manager, handler_name.c_str(),
                                                                           nullptr);
    const std::string allow = std::string(kOrigin) + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(
        bridge_script(channel_key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content_manager, script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                std::getenv("PELVAROK_WEBVIEW_CONSOLE") != nullptr);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                        content_manager, "settings", settings, "is-controlled-by-automation",
                                        options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    const WindowConfig& config = options.context.window;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    // Never larger than the monitor's work area, at every start: nothing else fits it where no window
    // manager runs.
    GdkRectangle area{};
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
    const WindowSize size = fit_to_work_area(config, area.width, area.height);
    gtk_window_set_default_size(GTK_WINDOW(window), size.width, size.height);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable ? TRUE : FALSE);
    GdkGeometry geometry{};
    geometry.min_width = size.min_width;
    geometry.min_height = size.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (const WindowIcon* icon = options.context.icon; icon != nullptr && !icon->rgba.empty()) {
      // The pixels are compiled in and live for the process; no copy needed.
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(icon->rgba.data()),
                                                   GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height,
                                                   icon->width * 4, nullptr, nullptr);
      gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
      g_object_unref(pixbuf);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    if (options.show_window) gtk_widget_show_all(window);
  }
};

WebviewApp::WebviewApp(WebviewOptions options) : impl_(std::make_unique<Impl>(this, std::move(options))) {}

WebviewApp::~WebviewApp() {
  if (impl_->window != nullptr) gtk_widget_destroy(impl_->window);
  if (impl_->content_manager != nullptr) g_object_unref(impl_->content_manager);
}

const AppContext& WebviewApp::context() const { return impl_->options.context; }

int WebviewApp::run() {
  start();
  gtk_main();
  return impl_->exit_code;
}

bool WebviewApp::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

void WebviewApp::start() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Pelvarok desktop failed to start: cannot open the display\n");
    std::abort();
  }
  impl_->create_window();
  if (impl_->options.setup) {
    if (auto failure = impl_->options.setup(*this)) {
      std::fprintf(stderr, "Pelvarok desktop setup failed: %s\n", failure->c_str());
      std::fflush(stderr);
      if (impl_->options.setup_failure_notice) {
        show_start_failure(impl_->window, impl_->options.setup_failure_notice(*failure));
      }
      std::abort();
    }
  }
  webkit_web_view_load_uri(impl_->view, impl_->options.context.window.url.c_str());
}

void WebviewApp::post(std::function<void()> work) { MainQueue::instance().post(std::move(work)); }

void WebviewApp::emit(std::string_view event, std::string payload_json) {
  post([this, event = std::string(event), payload = std::move(payload_json)] {
    if (impl_->view == nullptr || !impl_->channel.has_listener(event)) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "event", "s", event.c_str());
    g_variant_dict_insert(&args, "payload", "s", payload.c_str());
    webkit_web_view_call_async_javascript_function(
        impl_->view, kDeliverEventBody.data(), static_cast<gssize>(kDeliverEventBody.size()),
        g_variant_dict_end(&args), nullptr, "zaviv://localhost/__events__", nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                 &error);
          if (value != nullptr) g_object_unref(value);
          if (error != nullptr) g_error_free(error);  // a page between documents misses the event
        },
        nullptr);
  });
}

void WebviewApp::evaluate(std::string body, std::function<void(bool, std::string)> done) {
  auto* callback = new std::function<void(bool, std::string)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      impl_->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, "zaviv://localhost/__evaluate__",
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool, std::string)>> cb(static_cast<std::function<void(bool, std::string)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          std::string message = error != nullptr ? error->message : "evaluation failed";
          if (error != nullptr) g_error_free(error);
          (*cb)(false, message);
          return;
        }
        std::string json = "null";
        if (!jsc_value_is_undefined(value)) {
          char* text = jsc_value_to_json(value, 0);
          if (text != nullptr) json = text;
          g_free(text);
        }
        g_object_unref(value);
        (*cb)(true, json);
      },
      callback);
}

void WebviewApp::tweak_webview_cache() {
  if (impl_->view == nullptr) return;
  if (WebKitWebContext* web_context = webkit_web_view_get_context(impl_->view); web_context != nullptr) {
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }
  if (WebKitSettings* settings = webkit_web_view_get_settings(impl_->view); settings != nullptr) {
    webkit_settings_set_enable_page_cache(settings, FALSE);
  }
}

void WebviewApp::present_main_window() {
  post([this] {
    if (impl_->window == nullptr) return;
    gtk_window_deiconify(GTK_WINDOW(impl_->window));
    gtk_window_present(GTK_WINDOW(impl_->window));
  });
}

void WebviewApp::quit(int exit_code) {
  post([this, exit_code] {
    impl_->exit_code = exit_code;
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

std::string WebviewApp::current_uri() const {
  const char* uri = impl_->view != nullptr ? webkit_web_view_get_uri(impl_->view) : nullptr;
  return uri != nullptr ? uri : "";
}

bool open_in_system_browser(std::string_view url) {
  if (!is_web_address(url) && !is_desktop_link(url)) return false;
  const std::string target(url);
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
  GError* error = nullptr;
  const gboolean started = g_spawn_async(nullptr, argv, nullptr,
                                         static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                                  G_SPAWN_STDERR_TO_DEV_NULL),
                                         [](gpointer) { ::umask(user_file_mask()); }, nullptr, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return started == TRUE;
}

}  // namespace pelvarok::shell
