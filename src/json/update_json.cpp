/*
 * Converts the update records to and from JSON. Each read_value hands the deserializer a list that
 * binds key names to the fields of r, and the matching write_value emits the same keys in the same
 * order. The two lists are spelled out separately, so a key that is added or renamed has to change
 * in both.
 */
#include "json/update_json.hpp"

namespace pelvarok {

using json::Deserializer;
using json::JsonWriter;
using json::member;
using json::opt;
using json::req;

bool read_value(Deserializer& d, UpdatePhase& r) {
  std::size_t index = 0;
  // The position of a name in this list becomes the enum value: "syncing" gives index 2 and so
  // static_cast<UpdatePhase>(2). The order must therefore follow the enumerators of UpdatePhase.
  if (!d.read_enum({"idle", "checking", "syncing", "downloading", "installing", "restarting", "failed"}, index)) {
    // r is left as it was when the name is refused.
    return false;
  }
  r = static_cast<UpdatePhase>(index);
  return true;
}

bool read_value(Deserializer& d, AvailableUpdate& r) {
  return d.read_record("struct AvailableUpdate", {req("version", r.version), opt("notes", r.notes),
                                                  opt("pub_date", r.pub_date),
                                                  opt("download_page", r.download_page)});
}

bool read_value(Deserializer& d, UpdateStatus& r) {
  return d.read_record("struct UpdateStatus",
                       {req("enabled", r.enabled), req("current_version", r.current_version),
                        opt("available", r.available), req("required_by_server", r.required_by_server),
                        opt("checked_at_ms", r.checked_at_ms), req("phase", r.phase),
                        req("downloaded", r.downloaded), opt("total", r.total), opt("error", r.error)});
}

// For a phase to survive a round trip, to_text must give exactly the names listed in the
// UpdatePhase reader.
void write_value(JsonWriter& w, UpdatePhase r) { w.string(to_text(r)); }

void write_value(JsonWriter& w, const AvailableUpdate& r) {
  w.begin_object();
  member(w, "version", r.version);
  member(w, "notes", r.notes);
  member(w, "pub_date", r.pub_date);
  member(w, "download_page", r.download_page);
  w.end_object();
}

void write_value(JsonWriter& w, const UpdateStatus& r) {
  w.begin_object();
  member(w, "enabled", r.enabled);
  member(w, "current_version", r.current_version);
  member(w, "available", r.available);
  member(w, "required_by_server", r.required_by_server);
  member(w, "checked_at_ms", r.checked_at_ms);
  member(w, "phase", r.phase);
  member(w, "downloaded", r.downloaded);
  member(w, "total", r.total);
  member(w, "error", r.error);
  w.end_object();
}

}  // namespace pelvarok
