/*
 * Reads and writes receipt documents, whose lines are variants told apart by a kind name. A line
 * is first parsed into a whole JSON value, because kind may stand anywhere in the object;
 * read_kind then turns the name into an index, and shape_for switches the output to that
 * alternative and lists the fields that fill it. The writer puts kind first, followed by the
 * fields of the held alternative. The kind names appear both in the table and in the writer, and
 * the two must agree.
 */
#include "json/receipt_document_json.hpp"

#include "json/describe.hpp"
#include "json/value_reader.hpp"

namespace pelvarok {

using json::def;
using json::Deserializer;
using json::FieldSpec;
using json::JsonWriter;
using json::member;
using json::req;
using json::ValueDeserializer;

namespace {

// The position in this table is the kind number used by shape_for, and read_line treats 3 as the
// divider. A new kind must keep these positions or change them in those places too.
const std::vector<std::string_view> kKinds = {"center", "text", "pair", "divider", "qr", "feed"};

// The variant's name and fields; `line` receives the variant chosen by kind.
struct VariantShape {
  std::string_view name;
  // These specs write into the line given to shape_for, so that line must not change its
  // alternative again until they have been read.
  std::vector<FieldSpec> fields;
};

// emplace discards the old content and returns a reference into the variant, which the field list
// then binds to. Absent def fields keep the values the fresh alternative started with, not those
// of an earlier line.
VariantShape shape_for(std::size_t kind, Line& line) {
  switch (kind) {
    case 0: {
      auto& v = line.emplace<CenterLine>();
      return {"struct variant Line::Center", {req("text", v.text), def("bold", v.bold), def("big", v.big)}};
    }
    case 1: {
      auto& v = line.emplace<TextLine>();
      return {"struct variant Line::Text", {req("text", v.text), def("bold", v.bold)}};
    }
    case 2: {
      auto& v = line.emplace<PairLine>();
      return {"struct variant Line::Pair", {req("left", v.left), req("right", v.right), def("bold", v.bold)}};
    }
    case 3: line.emplace<DividerLine>(); return {"unit variant Line::Divider", {}};
    case 4: {
      auto& v = line.emplace<QrLine>();
      return {"struct variant Line::Qr", {req("data", v.data)}};
    }
    // Stands for index 5, feed. read_kind yields only indexes of the table, so nothing else
    // arrives here as long as the table has six names.
    default: {
      auto& v = line.emplace<FeedLine>();
      return {"struct variant Line::Feed", {req("lines", v.lines)}};
    }
  }
}

// kind is set only when a name matches. The comparison is exact, so "Text" is reported as an
// unknown variant.
bool read_kind(ValueDeserializer& d, const nlohmann::json& tag, std::size_t& kind) {
  if (!tag.is_string()) return d.fail(json::invalid_type(json::describe_value(tag), "variant identifier"));
  const auto& name = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (kKinds[i] == name) {
      kind = i;
      return true;
    }
  }
  return d.fail(json::unknown_variant(name, kKinds));
}

// The kind has to be settled before any other field, since it decides which fields exist. If a
// later field fails, out has already been switched to the new alternative.
bool read_line(ValueDeserializer& d, Line& out) {
  const nlohmann::json& v = d.current();
  std::size_t kind = 0;
  if (v.is_object()) {
    auto tag = v.find("kind");
    if (tag == v.end()) return d.fail(json::missing_field("kind"));
    if (!read_kind(d, *tag, kind)) return false;
    VariantShape shape = shape_for(kind, out);
    if (kind == 3) return true;  // a divider ignores every other key
    // "kind" names no field of the variant, so the record reader skips it.
    return d.read_record(shape.name, shape.fields);
  }
  // In array form the kind is element 0 and the fields follow in shape order: ["pair", "Total",
  // "5"] sets left and right, and bold may be missing.
  if (v.is_array()) {
    if (v.empty()) return d.fail(json::missing_field("kind"));
    if (!read_kind(d, v[0], kind)) return false;
    VariantShape shape = shape_for(kind, out);
    if (kind == 3) return true;
    const std::size_t n = shape.fields.size();
    // Describes the expected length, counted without the kind: "1 element in sequence" for qr, "3
    // elements in sequence" for pair.
    const std::string too_long = std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
    // Reading starts at element 1, because element 0 has been used as the kind.
    return d.read_record_elements(shape.name, shape.fields, v, 1, too_long);
  }
  return d.fail(json::invalid_type(json::describe_value(v), "internally tagged enum Line"));
}

}  // namespace

bool read_value(Deserializer& d, Line& r) {
  return d.read_with_value([&r](ValueDeserializer& v) { return read_line(v, r); });
}

bool read_value(Deserializer& d, Document& r) {
  return d.read_record("struct Document", {req("lines", r.lines)});
}

// Defaulted fields such as bold are written too, so a text read without them comes back out with
// them spelled out.
void write_value(JsonWriter& w, const Line& r) {
  w.begin_object();
  if (const auto* c = std::get_if<CenterLine>(&r)) {
    member(w, "kind", "center");
    member(w, "text", c->text);
    member(w, "bold", c->bold);
    member(w, "big", c->big);
  } else if (const auto* t = std::get_if<TextLine>(&r)) {
    member(w, "kind", "text");
    member(w, "text", t->text);
    member(w, "bold", t->bold);
  } else if (const auto* p = std::get_if<PairLine>(&r)) {
    member(w, "kind", "pair");
    member(w, "left", p->left);
    member(w, "right", p->right);
    member(w, "bold", p->bold);
  } else if (std::holds_alternative<DividerLine>(r)) {
    member(w, "kind", "divider");
  } else if (const auto* q = std::get_if<QrLine>(&r)) {
    member(w, "kind", "qr");
    member(w, "data", q->data);
  } else if (const auto* f = std::get_if<FeedLine>(&r)) {
    member(w, "kind", "feed");
    member(w, "lines", f->lines);
  }
  w.end_object();
}

void write_value(JsonWriter& w, const Document& r) {
  w.begin_object();
  member(w, "lines", r.lines);
  w.end_object();
}

}  // namespace pelvarok
