/*
 * Reads and writes the desktop status and turns an error into JSON, either as a value tree or
 * directly as text. Parts of the status, such as the journal, go through overloads from the
 * included headers. The two error forms hold the same members, but the order of their keys
 * differs.
 */
#include "json/results_json.hpp"

#include "json/offline_json.hpp"
#include "json/update_json.hpp"
#include "json/wire_json.hpp"

namespace pelvarok {

using json::Deserializer;
using json::JsonWriter;
using json::member;
using json::opt;
using json::req;

// The list order is also the array form of the status, so a new member belongs in the same place
// here and in the writer.
bool read_value(Deserializer& d, DesktopStatus& r) {
  return d.read_record("struct DesktopStatus",
                       {req("app_version", r.app_version), req("schema_version", r.schema_version),
                        req("paired", r.paired), opt("grant", r.grant), opt("grant_error", r.grant_error),
                        req("journal", r.journal), opt("device", r.device), req("signed_in", r.signed_in),
                        req("sync", r.sync), req("online", r.online), opt("last_base_url", r.last_base_url),
                        req("update", r.update), opt("page_state_set_aside", r.page_state_set_aside),
                        opt("page_state_error", r.page_state_error)});
}

void write_value(JsonWriter& w, const DesktopStatus& r) {
  w.begin_object();
  member(w, "app_version", r.app_version);
  member(w, "schema_version", r.schema_version);
  member(w, "paired", r.paired);
  member(w, "grant", r.grant);
  member(w, "grant_error", r.grant_error);
  member(w, "journal", r.journal);
  w.key("device");
  // The device is written by a function of its own, not by a member call. A key must be followed
  // by exactly one value, so the empty case needs an explicit null.
  if (r.device) {
    write_device_context(*r.device, w);
  } else {
    w.null();
  }
  member(w, "signed_in", r.signed_in);
  member(w, "sync", r.sync);
  member(w, "online", r.online);
  member(w, "last_base_url", r.last_base_url);
  member(w, "update", r.update);
  member(w, "page_state_set_aside", r.page_state_set_aside);
  member(w, "page_state_error", r.page_state_error);
  w.end_object();
}

std::string write_desktop_status(const DesktopStatus& status) { return json::to_json_text(status); }

// A default nlohmann object sorts its keys, so dumping this value gives code, details, message,
// whereas the text writer below puts details last.
nlohmann::json error_to_json(const OfflineError& error) {
  nlohmann::json out = nlohmann::json::object();
  out["code"] = error.code;
  out["message"] = error.message;
  if (error.details) {
    // nlohmann turns a braced list of pairs that start with a string into an object, so details
    // becomes an object with two keys and not an array.
    out["details"] = {{"expected_amount", error.details->expected_amount},
                      {"actual_amount", error.details->actual_amount}};
  }
  return out;
}

void write_value(JsonWriter& w, const OfflineError& error) {
  w.begin_object();
  member(w, "code", error.code);
  member(w, "message", error.message);
  // Without details the key is left out altogether, unlike the device above, which is written as
  // null.
  if (error.details) {
    w.key("details");
    w.begin_object();
    member(w, "expected_amount", error.details->expected_amount);
    member(w, "actual_amount", error.details->actual_amount);
    w.end_object();
  }
  w.end_object();
}

std::string error_to_json_text(const OfflineError& error) { return json::to_json_text(error); }

}  // namespace pelvarok
