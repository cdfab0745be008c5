/*
 * Polls the page's kept state, the core's fiscal queue, the fake module and the shop's sales count
 * until they agree. Each look rebuilds *why from scratch, so after a timeout it describes the last
 * look alone.
 */
#include "support/till_settled.hpp"

#include <chrono>
#include <string>
#include <thread>

#include "fakes/fake_fiscal_module.hpp"
#include "support/program_driver.hpp"

namespace pelvarok::testing {

namespace {

using nlohmann::json;

// Whether the page keeps nothing under `key`: no value, or an empty list.
bool nothing_kept(ProgramDriver& driver, const char* key, json* why) {
  // The answer's "ok" is null or a string that itself holds JSON: "[]" and "{}" count as nothing
  // kept, a filled list does not. An answer without "ok" counts as not settled, so the caller
  // looks again.
  const json kept = driver.invoke("page_state_read", {{"key", key}});
  (*why)[key] = kept;
  if (!kept.contains("ok")) return false;
  if (kept["ok"].is_null()) return true;
  if (!kept["ok"].is_string()) return false;
  // With exceptions off, bad JSON comes back as a discarded value and counts as something kept.
  const json value = json::parse(kept["ok"].get<std::string>(), nullptr, false);
  return !value.is_discarded() && (value.is_array() || value.is_object()) && value.empty();
}

bool settled_now(ProgramDriver& driver, const FakeFiscalModule& module, const std::function<std::size_t()>& sales,
                 json* why) {
  *why = json::object();
  // The kept purchases sit among the open attempts, or in a list of their own in later versions.
  bool kept_none = true;
  for (const char* key : {"zaviv.attempts", "zaviv.owed.purchases", "zaviv.owed.registrations"}) {
    // The call stands left of && so that every key is read and recorded in *why, even after one
    // was found filled.
    kept_none = nothing_kept(driver, key, why) && kept_none;
  }
  const json queue = driver.invoke("fiscal_list", json::object());
  const std::size_t registered = module.registered_txids().size();
  const std::size_t sold = sales();
  why->update({{"fiscal_list", queue}, {"module_registered", registered}, {"shop_sales", sold}});
  if (!kept_none || !queue.contains("ok") || !queue["ok"].is_array()) return false;
  for (const json& receipt : queue["ok"]) {
    if (receipt.value("status", "") != "registered") return false;
  }
  // Three receipts, three registrations and two sales still wait for the shop; a till with none of
  // each is settled.
  return queue["ok"].size() == registered && registered == sold;
}

}  // namespace

bool wait_till_settled(ProgramDriver& driver, const FakeFiscalModule& module, const std::function<std::size_t()>& sales,
                       json* why) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!settled_now(driver, module, sales, why)) {
    // Checked after a failed look, so there is at least one look however late it is.
    if (std::chrono::steady_clock::now() > bound) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return true;
}

}  // namespace pelvarok::testing
