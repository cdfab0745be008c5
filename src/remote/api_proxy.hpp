#pragma once
// The page's server requests, forwarded with the device's credentials. Only
// the server's API is reachable: five methods, a path held to strict rules so
// that no request can leave "/api/v1/", and two of the page's headers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "keyring/secret_store.hpp"
#include "offline/session_print_row.hpp"
#include "records/command_args.hpp"
#include "records/server_reach.hpp"
#include "records/wire.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

using PageHeaders = std::vector<std::pair<std::string, std::string>>;

[[nodiscard]] OfflineError err_invalid_method();
[[nodiscard]] OfflineError err_invalid_path();
// A reply longer than the 10 MiB the till takes (a shop's catalog of about
// 41,000 items or more), or whose body would cost the channel to the page more
// than 20 MiB: the body as it is, or escaped inside the answer when it holds a
// NUL.
[[nodiscard]] OfflineError err_reply_too_large();

[[nodiscard]] bool is_allowed_api_method(std::string_view method);
// 8 to 2048 bytes beginning "/api/v1/"; no control or white-space character
// anywhere; and in the part before "?": no "..", no "//", no "\" and no
// percent-encoded dot, slash or backslash (the server would decode those
// into a way out of the API).
[[nodiscard]] bool is_allowed_api_path(std::string_view path);
// "accept" and "idempotency-key" (any letter case) with a value of at most
// 200 bytes free of control characters; order and spelling kept.
[[nodiscard]] PageHeaders filter_page_headers(const PageHeaders& headers);

// A request the page marked as a kept purchase's, with no session of its
// owner to carry it: answered here, and nothing leaves.
[[nodiscard]] OfflineError err_not_owners_session();

// Whether the session the till would send under is the owner's: the token
// the keyring holds is the one the store vouches for, on the pairing the
// owner names, tied to the owner's user. A purchase is the promise of one
// cashier at one shop; another cashier's token, or none, never carries it.
[[nodiscard]] bool is_owners_session(const RequestOwner& owner, const std::optional<SessionPrint>& session,
                                     std::string_view device_id, const std::optional<std::string>& token);

// A request that went out notes in reach whether the server answered it. One
// with an owner goes only under that owner's session. The shop's 401
// "unauthorized" to a request that carried the session token ends that
// session at the till before the reply is answered
// (state/refused_session.hpp); `session_ended` then runs, with no lock held,
// when it was the till's current one.
Result<ServerReply> proxy_api_request(StoreLock& store, SecretStore& secrets, ServerReach& reach,
                                      std::string_view method, std::string_view path,
                                      const std::optional<std::string>& body, const PageHeaders& headers,
                                      const std::optional<RequestOwner>& owner = std::nullopt,
                                      const std::function<void()>& session_ended = {});
Result<ServerReply> handle_api_fetch(AppState& state, std::string_view method, std::string_view path,
                                     const std::optional<std::string>& body, const PageHeaders& headers,
                                     const std::optional<RequestOwner>& owner = std::nullopt,
                                     const std::function<void()>& session_ended = {});

}  // namespace pelvarok
