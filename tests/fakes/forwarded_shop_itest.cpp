// The C++ fake of the device's protocol in front of the page's fake shop
// server: sign-in checked at the shop, the shop's paths answered by it for the
// signed-in user only, and the offline grant tied to the user's open shift.

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "offline/grant_base64url.hpp"
#include "support/page_shop.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

// Sends real HTTP through the device fake, which forwards the shop's paths to the page's server.
// Tests call sign_in() first and pass the token it returns to send(); last_status_ tells whether
// that string is a token or an error body.
class ForwardedShop : public ::testing::Test {
 protected:
  // Forwarding has to be set before the first request: pairing then names the page server's
  // branch, b-1, which sign_in() checks.
  void SetUp() override {
    ASSERT_TRUE(page_.ok()) << page_.error();
    shop_.forward_to(page_.port());
  }

  httplib::Result send(const std::string& method, const std::string& target, const json& body = nullptr,
                       const std::string& token = {}) {
    httplib::Request req;
    req.method = method;
    req.path = target;
    // A null body, the default, sends neither content nor a Content-Type header.
    if (!body.is_null()) {
      req.body = body.dump();
      req.set_header("Content-Type", "application/json");
    }
    if (!token.empty()) req.set_header("Authorization", "Bearer " + token);
    return client_.send(req);
  }

  // Pairs a device and signs the owner in on it; the session token.
  std::string sign_in(const std::string& password = "owner-parol-1") {
    auto paired = send("POST", "/api/v1/device/pair", {{"code", FakeShopServer::kPairingCode}, {"name", "Kassa 1"}});
    EXPECT_EQ(paired->status, 200);
    const json device = json::parse(paired->body);
    EXPECT_EQ(device["branch_id"], "b-1");
    auto session = send("POST", "/api/v1/auth/device-session",
                        {{"device_id", device["device_id"]}, {"device_secret", device["device_secret"]},
                         {"email", "owner@nonvoy.uz"}, {"password", password}});
    // Kept because the returned string alone does not tell success from refusal; tests assert on
    // it right after signing in.
    last_status_ = session->status;
    // Parses without throwing, so a reply that is not JSON still comes back as text for the
    // failure message.
    const json reply = json::parse(session->body, nullptr, false);
    return session->status == 200 ? reply["token"].get<std::string>() : reply.dump();
  }

  PageShop page_{"working-day"};
  FakeShopServer shop_;
  // Declared after shop_ because its initializer reads the port shop_ has already bound.
  httplib::Client client_{"127.0.0.1", shop_.port()};
  int last_status_ = 0;
};

// Covers a session from refusal to logout. The same catalog path answers 200 with the token and
// 401 without one or with an invented one, and the token that worked before gets 401 once logged
// out.
TEST_F(ForwardedShop, SignInIsCheckedAtTheShopAndItsPathsServeOnlyASession) {
  const std::string refused = sign_in("noto'g'ri");
  EXPECT_EQ(last_status_, 401);
  EXPECT_NE(refused.find("invalid_credentials"), std::string::npos) << refused;

  const std::string token = sign_in();
  ASSERT_EQ(last_status_, 200) << token;
  auto catalog = send("GET", "/api/v1/store/pos/catalog?branch_id=b-1", nullptr, token);
  ASSERT_EQ(catalog->status, 200) << catalog->body;
  // An item of the page server's own data, which shows that the catalog came from there and not
  // from the device fake.
  EXPECT_NE(catalog->body.find("\"v-non\""), std::string::npos);
  auto registers = send("GET", "/api/v1/store/registers", nullptr, token);
  EXPECT_EQ(registers->get_header_value("X-Total-Count"), "3");

  EXPECT_EQ(send("GET", "/api/v1/store/pos/catalog?branch_id=b-1")->status, 401);
  // The shop's name on the sign-in screen is public.
  auto tenant = send("GET", "/api/v1/public/tenant");
  EXPECT_EQ(tenant->status, 200) << tenant->body;
  EXPECT_EQ(send("GET", "/api/v1/store/pos/catalog?branch_id=b-1", nullptr, "tok-made-up")->status, 401);
  EXPECT_EQ(send("POST", "/api/v1/auth/logout", nullptr, token)->status, 204);
  EXPECT_EQ(send("GET", "/api/v1/me", nullptr, token)->status, 401);
}

TEST_F(ForwardedShop, TheGrantNamesTheShiftTheUserOpenedAtTheShop) {
  const std::string token = sign_in();
  ASSERT_EQ(last_status_, 200) << token;
  auto early = send("POST", "/api/v1/device/offline-grant", nullptr, token);
  // The user has no open shift yet, so there is nothing for a grant to name and the request is
  // refused.
  EXPECT_EQ(early->status, 409);
  EXPECT_NE(early->body.find("shift_required"), std::string::npos) << early->body;

  auto opened = send("POST", "/api/v1/store/pos/shifts", {{"register_id", "r-1"}, {"opening_float_amount", 0}}, token);
  ASSERT_EQ(opened->status, 201) << opened->body;
  const std::string shift = json::parse(opened->body)["id"];
  auto grant = send("POST", "/api/v1/device/offline-grant", nullptr, token);
  ASSERT_EQ(grant->status, 200) << grant->body;
  const std::string signed_token = json::parse(grant->body)["token"];
  // The token's payload is the base64url text before the first dot; the claims are read from it
  // without checking the signature.
  const std::string payload = signed_token.substr(0, signed_token.find('.'));
  const auto decoded = decode_base64url(payload);
  ASSERT_TRUE(decoded.has_value());
  const json claims = json::parse(std::string(decoded->begin(), decoded->end()));
  EXPECT_EQ(claims["shift_id"], shift);
  EXPECT_EQ(claims["user_id"], "u-1");
  EXPECT_EQ(claims["branch_id"], "b-1");
  EXPECT_EQ(claims["register_id"], "r-1");
  const json state = page_.state();
  int open_of_owner = 0;
  // Adds 1 for a shift that is both the owner's and open, and 0 otherwise, so the sum shows that
  // asking for grants opened no second shift.
  for (const auto& s : state["pos"]["shifts"]) open_of_owner += s["user_id"] == "u-1" && s["status"] == "open";
  EXPECT_EQ(open_of_owner, 1);
}

}  // namespace
}  // namespace pelvarok::testing
