#include "commands/device_commands.hpp"

#include <utility>

#include "commands/body_support.hpp"
#include "commands/command_services.hpp"
#include "json/wire_json.hpp"
#include "remote/api_proxy.hpp"
#include "remote/browser_login.hpp"
#include "remote/device_session.hpp"
#include "state/refused_session.hpp"
#include "state/session_end.hpp"
#include "state/wake.hpp"
#include "sync/sync_thread.hpp"

namespace pelvarok::commands {
namespace {

// The page's copy of what the core removed with the session must not write it back.
void tell_session_ended(const CommandEnv& env) {
  if (auto emit = services_for(env).emit) emit(kSessionEndedEvent, "null");
}

}  // namespace

Result<std::string> sync_now_body(AppState& state, const NoArgs&, CommandEnv& env) {
  // Runs on this task's own worker; the pass's failures travel in the outcome.
  const SyncOutcome outcome = run_sync_and_publish(state, sync_deps_for(services_for(env)));
  return json::to_json_text(outcome);
}

Result<std::string> device_pair_body(AppState& state, const DevicePairArgs& a, CommandEnv&) {
  auto paired = handle_device_pair(state, a.base_url, a.code, a.name);
  if (!paired) return fail(std::move(paired).error());
  std::string out;
  json::JsonWriter writer(out);
  write_device_context(*paired, writer);
  return out;
}

Result<std::string> device_sign_in_body(AppState& state, const DeviceSignInArgs& a, CommandEnv&) {
  auto me = sign_in(state.store, *state.secrets, a.email, a.password);
  if (!me) return fail(std::move(me).error());
  // A session signed in over another ends that one: B never reads A's page data.
  forget_session_page_data(state);
  wake_sync(state);
  return json::to_json_text(*me);
}

Result<std::string> device_browser_login_body(AppState& state, const DeviceBrowserLoginArgs& a, CommandEnv& env) {
  const CommandServices services = services_for(env);
  // The login itself raises the window and wakes the sync thread after a success.
  auto me = run_browser_login(state, a.base_url, services.browser_login, services.raise_window);
  if (me) forget_session_page_data(state);
  return answer(std::move(me));
}

Result<std::string> device_sign_out_body(AppState& state, const NoArgs&, CommandEnv& env) {
  auto r = handle_sign_out(state);
  if (r) tell_session_ended(env);
  return answer_null(std::move(r));
}

Result<std::string> device_unpair_body(AppState& state, const NoArgs&, CommandEnv& env) {
  auto r = handle_device_unpair(state);
  if (r) tell_session_ended(env);
  return answer_null(std::move(r));
}

// The body, often a whole catalog, goes to the page after the envelope.
Result<TailedResult> api_fetch_body(AppState& state, const ApiFetchArgs& a, CommandEnv& env) {
  // The shop refused the session: its page data goes before the reply is
  // answered, and the page is told to go to the sign-in page with the core.
  auto refused = [&state, emit = services_for(env).emit] {
    forget_session_page_data(state);
    if (emit) emit(kSessionEndedEvent, std::string(kSessionRefusedPayload));
  };
  auto reply = handle_api_fetch(state, a.method, a.path, a.body, a.headers, a.owner, refused);
  if (!reply) return fail(std::move(reply).error());
  std::string body = std::exchange(reply->body, std::string());
  return TailedResult{serialize_server_reply(std::move(*reply)), "body", std::move(body)};
}

}  // namespace pelvarok::commands
