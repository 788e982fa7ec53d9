/*
 * Converts JSON values into the subtitle records and writes two kinds of record back as JSON text.
 * Most readers first pass the value through record(), which checks its shape, and then pull each
 * field through Fields by both position and key. Field readers return a Result, and TRY ends the
 * whole read at the first failure, so a caller gets a complete record or an error. Stored texts
 * are parsed strictly and then go through the same readers as command arguments.
 */
#include "subtitles/payloads.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/json_depth.hpp"
#include "core/json_writer.hpp"

namespace vellumora::subtitles {

namespace {

// A record being read: an object, or the array of its values in field order.
class Fields {
  public:
    // Keeps only a reference, so the JSON value must outlive this object.
    Fields(const Json& v) : rec(v) {}

    // The value of field number `index` called `key`, or nullptr when it is absent.
    const Json* find(std::size_t index, std::string_view key) const {
        // An object is looked up by key and ignores the index; an array does the reverse. Both
        // numbers and names passed by the readers are therefore part of the accepted format.
        if (rec.is_object()) {
            auto it = rec.find(key);
            return it == rec.end() ? nullptr : &*it;
        }
        // The bounds check makes the missing tail of a short array read as absent: in a 3-element
        // TrackCue, index 3 (note) gives nullptr.
        return index < rec.size() ? &rec[index] : nullptr;
    }

    template <class F>
    auto required(std::size_t index, std::string_view key, F&& as) const
        -> decltype(as(std::declval<const Json&>())) {
        // Only a missing value is caught here. A null is handed to the field's own reader, which
        // reports it as a wrong type.
        const Json* v = find(index, key);
        if (!v) return fail(missing_field_detail(key));
        return as(*v);
    }

    template <class F>
    auto optional(std::size_t index, std::string_view key, F&& as) const
        -> Result<std::optional<typename decltype(as(std::declval<const Json&>()))::value_type>> {
        using T = typename decltype(as(std::declval<const Json&>()))::value_type;
        const Json* v = find(index, key);
        // Absent and null both become an empty optional. Any other value must satisfy the reader,
        // so a wrong type is an error and not a missing value.
        if (!v || v->is_null()) return std::optional<T>{};
        auto r = as(*v);
        if (!r) return std::unexpected(std::move(r).error());
        return std::optional<T>{std::move(*r)};
    }

  private:
    const Json& rec;
};

// Refuses anything but an object or an array of `min`..`max` elements.
Result<Fields> record(const Json& v, std::string_view name, std::size_t min, std::size_t max) {
    // An object's size is not checked, since keys may be left out or added; missing required ones
    // are reported when the field is read.
    if (v.is_object()) return Fields(v);
    if (!v.is_array()) return fail(mismatch_detail(v, fmt::format("struct {}", name)));
    // With limits 3 and 9, an array of 2 gives "invalid length 2, expected struct TrackCue with 3
    // to 9 elements". Equal limits give the shorter wording with one number.
    if (v.size() < min || v.size() > max) {
        const std::string expected =
            min == max ? fmt::format("struct {} with {} elements", name, min)
                       : fmt::format("struct {} with {} to {} elements", name, min, max);
        return fail(fmt::format("invalid length {}, expected {}", v.size(), expected));
    }
    return Fields(v);
}

// Track cues are stored as JSON text again, which has no infinities.
Result<double> as_finite_f64(const Json& v) {
    const double d = TRY(as_f64(v));
    if (!std::isfinite(d)) return fail(invalid_value_detail(v, "a finite f64"));
    return d;
}

Result<std::string> as_json_text(const Json& v) {
    // Checked before dumping, so a value nested too deeply is refused instead of being turned into
    // stored text.
    if (!json_depth_within(v, kStrictMaxDepth)) return fail("recursion limit exceeded");
    return dump_compact(v);
}

Result<std::vector<std::uint8_t>> as_bytes(const Json& v) {
    if (!v.is_array()) return fail(mismatch_detail(v, "a sequence"));
    std::vector<std::uint8_t> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        // True for signed and unsigned integers but not for reals, so 5.0 is refused here as a
        // wrong type, while 256 passes on to the range check.
        if (!e.is_number_integer()) return fail(mismatch_detail(e, "u8"));
        // The value is compared in the type it is stored in, so a number above the signed 64-bit
        // range is not converted before the test. 255 passes; 256 and -1 are refused.
        if (e.is_number_unsigned() ? e.get<std::uint64_t>() > 255
                                   : (e.get<std::int64_t>() < 0 || e.get<std::int64_t>() > 255)) {
            return fail(invalid_value_detail(e, "u8"));
        }
        out.push_back(static_cast<std::uint8_t>(e.get<std::int64_t>()));
    }
    return out;
}

// One bad element ends the read and discards the elements already converted. An empty array gives
// an empty list.
template <class T, class F>
Result<std::vector<T>> read_list(const Json& v, F&& read_one) {
    if (!v.is_array()) return fail(mismatch_detail(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(TRY(read_one(e)));
    return out;
}

// The key is written without escaping, so it must contain no quotes, backslashes or control
// characters. The callers here pass fixed names.
void append_key(std::string& out, std::string_view key) {
    out += '"';
    out += key;
    out += "\":";
}

// Appends `,"key":"text"`; false when the text is not UTF-8.
bool append_text_member(std::string& out, std::string_view key, std::string_view text,
                        std::string& error) {
    // The comma comes first, so the object must already have a member; write_track_cues writes
    // start and end before any call to this.
    out += ',';
    append_key(out, key);
    return json_text::append_string(out, text, error);
}

}  // namespace

// Only the first three fields are required, which is where the minimum of 3 comes from. A new
// field needs the next index and a higher maximum, and inserting one in the middle would change
// the meaning of existing positional arrays.
Result<TrackCue> read_track_cue(const Json& v) {
    const auto f = TRY(record(v, "TrackCue", 3, 9));
    TrackCue c;
    c.start = TRY(f.required(0, "start", as_finite_f64));
    c.end = TRY(f.required(1, "end", as_finite_f64));
    c.text = TRY(f.required(2, "text", as_string));
    c.note = TRY(f.optional(3, "note", as_string));
    c.marker_color = TRY(f.optional(4, "marker_color", as_string));
    c.speaker_name = TRY(f.optional(5, "speaker_name", as_string));
    c.speaker_hue = TRY(f.optional(6, "speaker_hue", as_i64));
    c.speaker_role = TRY(f.optional(7, "speaker_role", as_string));
    // Accepts any kind of JSON value and keeps it as text, so its content is not interpreted here.
    c.highlights = TRY(f.optional(8, "highlights", as_json_text));
    return c;
}

Result<ImportCue> read_import_cue(const Json& v) {
    const auto f = TRY(record(v, "ImportCue", 3, 9));
    ImportCue c;
    c.start = TRY(f.required(0, "start", as_f64));
    c.end = TRY(f.required(1, "end", as_f64));
    c.text = TRY(f.required(2, "text", as_string));
    c.note = TRY(f.optional(3, "note", as_string));
    c.marker_color = TRY(f.optional(4, "marker_color", as_string));
    // Takes position 5, which moves the speaker fields one place on from TrackCue: element 5 is
    // text_secondary here but speaker_name there.
    c.text_secondary = TRY(f.optional(5, "text_secondary", as_string));
    c.speaker_name = TRY(f.optional(6, "speaker_name", as_string));
    c.speaker_hue = TRY(f.optional(7, "speaker_hue", as_i64));
    c.speaker_role = TRY(f.optional(8, "speaker_role", as_string));
    return c;
}

Result<SecondaryEntry> read_secondary_entry(const Json& v) {
    const auto f = TRY(record(v, "SecondaryEntry", 2, 2));
    SecondaryEntry e;
    e.id = TRY(f.required(0, "id", as_i64));
    e.text_secondary = TRY(f.required(1, "text_secondary", as_string));
    return e;
}

// Does not use record(), because the permitted length depends on the kind, which has to be read
// first.
Result<ImageOp> read_image_op(const Json& v) {
    if (!v.is_object() && !v.is_array()) return fail(mismatch_detail(v, "enum ImageOp"));
    const Fields f(v);
    const Json* kind = f.find(0, "kind");
    // An empty array also ends here, since find returns nullptr for index 0.
    if (!kind) return fail(missing_field_detail("kind"));
    if (!kind->is_string()) return fail(mismatch_detail(*kind, "variant identifier"));
    const auto& name = kind->get_ref<const std::string&>();
    ImageOp op;
    if (name == "keep") {
        op.kind = ImageOp::Kind::Keep;
    } else if (name == "clear") {
        op.kind = ImageOp::Kind::Clear;
    } else if (name == "set") {
        // Only surplus elements are refused here: ["set", [1], [2]] gives "invalid length 3". A
        // lone ["set"] passes this test and fails below as a missing bytes field.
        if (v.is_array() && v.size() > 2) {
            return fail(
                fmt::format("invalid length {}, expected variant set with 2 elements", v.size()));
        }
        op.kind = ImageOp::Kind::Set;
        op.bytes = TRY(f.required(1, "bytes", as_bytes));
    } else {
        return fail(
            fmt::format("unknown variant `{}`, expected one of `keep`, `set`, `clear`", name));
    }
    return op;
}

Result<SpeakerInput> read_speaker_input(const Json& v) {
    // The positional form needs all six elements, with null for an optional one that has no value;
    // the object form may leave those keys out.
    const auto f = TRY(record(v, "SpeakerInput", 6, 6));
    SpeakerInput in;
    in.name = TRY(f.required(0, "name", as_string));
    in.role = TRY(f.optional(1, "role", as_string));
    in.hue = TRY(f.optional(2, "hue", as_i64));
    // An empty array yields a vector with no bytes inside the optional, which differs from the
    // empty optional that null gives.
    in.image_bytes = TRY(f.optional(3, "imageBytes", as_bytes));
    in.description = TRY(f.optional(4, "description", as_string));
    in.tags = TRY(f.optional(5, "tags", as_string));
    return in;
}

Result<SpeakerPatch> read_speaker_patch(const Json& v) {
    const auto f = TRY(record(v, "SpeakerPatch", 6, 6));
    SpeakerPatch p;
    p.name = TRY(f.required(0, "name", as_string));
    p.role = TRY(f.required(1, "role", as_string));
    p.hue = TRY(f.required(2, "hue", as_i64));
    // read_image_op serves as the field reader, so its errors become this record's. As the field
    // is required, an unchanged picture has to be sent as "keep".
    p.image_op = TRY(f.required(3, "imageOp", read_image_op));
    p.description = TRY(f.required(4, "description", as_string));
    p.tags = TRY(f.required(5, "tags", as_string));
    return p;
}

Result<SubtitleAppearance> read_subtitle_appearance(const Json& v) {
    // Used both to recognise known keys and, by position, to read the fields, so the order here is
    // also the order of the positional form.
    static constexpr std::string_view kKeys[] = {"fontSize", "bottomPct", "bgAlpha", "fontFamily",
                                                 "showSecondary"};
    const auto f = TRY(record(v, "SubtitleAppearance", 5, 5));
    // Arrays have no keys to check; their exact length of 5 already rules out extras.
    if (v.is_object()) {
        for (const auto& [key, value] : v.items()) {
            bool known = false;
            for (auto k : kKeys) known = known || key == k;
            // Runs before any field is read, so an object with both an unknown and a missing key
            // is reported for the unknown one.
            if (!known) {
                return fail(fmt::format(
                    "unknown field `{}`, expected one of `fontSize`, `bottomPct`, `bgAlpha`, "
                    "`fontFamily`, `showSecondary`",
                    key));
            }
        }
    }
    SubtitleAppearance a;
    a.font_size = TRY(f.required(0, kKeys[0], as_f64));
    a.bottom_pct = TRY(f.required(1, kKeys[1], as_f64));
    a.bg_alpha = TRY(f.required(2, kKeys[2], as_f64));
    a.font_family = TRY(f.required(3, kKeys[3], as_string));
    a.show_secondary = TRY(f.required(4, kKeys[4], as_bool));
    return a;
}

Result<SectionInput> read_section_input(const Json& v) {
    const auto f = TRY(record(v, "SectionInput", 2, 2));
    SectionInput s;
    s.start_ms = TRY(f.required(0, "startMs", as_i64));
    s.title = TRY(f.required(1, "title", as_string));
    return s;
}

Result<ResynthPiece> read_resynth_piece(const Json& v) {
    const auto f = TRY(record(v, "ResynthPiece", 4, 4));
    ResynthPiece p;
    p.source_path = TRY(f.required(0, "source_path", as_string));
    p.start_ms = TRY(f.required(1, "start_ms", as_i64));
    p.end_ms = TRY(f.required(2, "end_ms", as_i64));
    p.whole = TRY(f.required(3, "whole", as_bool));
    return p;
}

Result<std::vector<ResynthPiece>> read_resynth_pieces(const Json& v) {
    return read_list<ResynthPiece>(v, read_resynth_piece);
}

// The parser rejects malformed text first, then every cue must be readable; one bad cue fails the
// whole track instead of being dropped.
Result<std::vector<TrackCue>> read_stored_track_cues(std::string_view text) {
    const auto v = TRY(parse_strict(text));
    return read_list<TrackCue>(v, read_track_cue);
}

Result<std::string> write_track_cues(const std::vector<TrackCue>& cues) {
    std::string out;
    // A rough estimate that only saves reallocations: 100 cues reserve 6402 bytes, and longer
    // texts still grow the string.
    out.reserve(cues.size() * 64 + 2);
    std::string error;
    bool ok = true;
    // Writes nothing for an empty optional, and nothing once a member has failed, so the first
    // error is the one returned.
    auto text = [&](std::string_view key, const std::optional<std::string>& v) {
        if (ok && v) ok = append_text_member(out, key, *v, error);
    };
    out += '[';
    // Stops after the cue in which a text failed, as the output is then discarded.
    for (std::size_t i = 0; i < cues.size() && ok; ++i) {
        const auto& c = cues[i];
        if (i) out += ',';
        out += '{';
        append_key(out, "start");
        json_text::append_real(out, c.start);
        out += ',';
        append_key(out, "end");
        json_text::append_real(out, c.end);
        // Plain assignment is enough because the loop condition guarantees that ok is true here.
        // The later texts go through the lambda, which preserves a failure.
        ok = append_text_member(out, "text", c.text, error);
        text("note", c.note);
        text("marker_color", c.marker_color);
        text("speaker_name", c.speaker_name);
        // Tests presence and not the value, so a hue of 0 is still written.
        if (c.speaker_hue) {
            out += ',';
            append_key(out, "speaker_hue");
            json_text::append_integer(out, *c.speaker_hue);
        }
        text("speaker_role", c.speaker_role);
        if (c.highlights) {
            out += ',';
            append_key(out, "highlights");
            // Inserted without quotes so that it is read back as the same JSON value; as a quoted
            // string it would return as text. It must therefore hold one valid JSON value, as
            // as_json_text produces.
            out += *c.highlights;  // already compact JSON
        }
        out += '}';
    }
    // Checked before the closing bracket, so a partly written list is never returned.
    if (!ok) return fail(error);
    out += ']';
    return out;
}

Result<SubtitleAppearance> read_stored_subtitle_appearance(std::string_view text) {
    const auto v = TRY(parse_strict(text));
    return read_subtitle_appearance(v);
}

// The member names must match kKeys in read_subtitle_appearance, which refuses unknown keys and
// requires all five. Renaming one on a single side would make stored appearances unreadable.
void write_json(JsonWriter& w, const SubtitleAppearance& a) {
    w.begin_object();
    w.member("fontSize", a.font_size);
    w.member("bottomPct", a.bottom_pct);
    w.member("bgAlpha", a.bg_alpha);
    w.member("fontFamily", a.font_family);
    w.member("showSecondary", a.show_secondary);
    w.end_object();
}

Result<std::string> write_subtitle_appearance(const SubtitleAppearance& a) {
    JsonWriter w;
    // Goes through write_json, so the stored text and the object sent to the page cannot drift
    // apart.
    write_json(w, a);
    return std::move(w).finish();
}

}  // namespace vellumora::subtitles
