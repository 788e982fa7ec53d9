/*
 * Converts visual briefs between JSON and structs, and checks a layer's speech bubbles. Reading
 * goes from parse_visual_brief through read_visual_brief to read_layer and its bubble and panel
 * readers; writing mirrors this, with serialize_visual_brief at the top. Each reader builds a
 * table of fields bound to a local record, which read_record_value then fills. Enums travel as
 * names from the arrays below, and reading and writing share those arrays.
 */
#include "card_content/visual_brief.hpp"

#include <array>

#include <fmt/format.h>

#include "core/json_writer.hpp"
#include "core/record_reader.hpp"

namespace vellumora::card_content {

namespace {

// An index into these arrays is cast straight to the enum and back, so their order must follow
// that of the enumerators. Inserting or moving a name in one place only would silently change what
// stored briefs mean.
constexpr std::array<std::string_view, 3> kStatuses{"ok", "ambiguous", "not_depictable"};
constexpr std::array<std::string_view, 8> kTemplates{"moment",   "dialogue", "before_after",
                                                     "timeline", "contrast", "sequence",
                                                     "labelled", "thought"};
constexpr std::array<std::string_view, 2> kSides{"left", "right"};

Result<Bubble> read_bubble(const Json& value) {
    Bubble b;
    // The fields hold references to b, so b must be declared first and stay in place until
    // read_record_value has run.
    const std::array fields{
        RecordField{"side", FieldRule::Required,
                    [&](const JsonIn& v) -> Result<void> {
                        b.side = static_cast<Side>(TRY(v.variant(kSides)));
                        return {};
                    }},
        text_field("text", b.text),
    };
    TRY(read_record_value(value, "Bubble", fields));
    return b;
}

Result<Panel> read_panel(const Json& value) {
    Panel p;
    const std::array fields{
        text_field("tag", p.tag, FieldRule::Defaulted),
        text_field("caption", p.caption, FieldRule::Defaulted),
    };
    TRY(read_record_value(value, "Panel", fields));
    return p;
}

// Makes a field whose value is a list of records, each read by read. The lambda holds out by
// reference, as it belongs to the caller's record, but copies read, a parameter that is gone by
// the time the field is used.
template <class T, class F>
RecordField records_field(std::string_view key, std::vector<T>& out, F read) {
    return {key, FieldRule::Defaulted, [&out, read](const JsonIn& v) -> Result<void> {
                // Starts from an empty list, so the values read replace what was there and are not
                // appended to it.
                out.clear();
                return v.list([&](const JsonIn& e) -> Result<void> {
                    out.push_back(TRY(read(e.json())));
                    return {};
                });
            }};
}

void write_panel(JsonWriter& w, const Panel& p) {
    w.begin_object();
    if (!p.tag.empty()) w.member("tag", p.tag);
    if (!p.caption.empty()) w.member("caption", p.caption);
    w.end_object();
}

void write_bubble(JsonWriter& w, const Bubble& b) {
    w.begin_object();
    w.member("side", side_name(b.side));
    w.member("text", b.text);
    w.end_object();
}

}  // namespace

// The three name functions index without a bounds check, so the value must be a real enumerator,
// not an arbitrary cast number. The views point at literals and never expire.
std::string_view brief_status_name(BriefStatus s) { return kStatuses[static_cast<std::size_t>(s)]; }
std::string_view template_name(BriefTemplate t) { return kTemplates[static_cast<std::size_t>(t)]; }
std::string_view side_name(Side s) { return kSides[static_cast<std::size_t>(s)]; }

// Strict in itself: an error from read_record_value is returned. It is read_visual_brief that
// turns such an error into a missing layer.
Result<Layer> read_layer(const Json& value) {
    Layer l;
    const std::array fields{
        records_field("bubbles", l.bubbles, read_bubble),
        records_field("panels", l.panels, read_panel),
        text_field("bubble", l.bubble, FieldRule::Defaulted),
        text_field("caption", l.caption, FieldRule::Defaulted),
        text_field("long", l.long_action, FieldRule::Defaulted),
        text_field("point", l.point, FieldRule::Defaulted),
        text_list_field("focus", l.focus, FieldRule::Defaulted),
        text_list_field("labels", l.labels, FieldRule::Defaulted),
    };
    TRY(read_record_value(value, "Layer", fields));
    return l;
}

// Unlike the template field inside a brief, an unknown name is an error here.
Result<BriefTemplate> read_template(const Json& value) {
    return static_cast<BriefTemplate>(TRY(read_variant_value(value, kTemplates)));
}

// Only the status is required, and an unknown one fails the whole brief, because later code relies
// on it being one of the three. Template and layer are extras whose loss leaves the rest usable.
Result<VisualBrief> read_visual_brief(const Json& value) {
    VisualBrief b;
    const std::array fields{
        RecordField{"status", FieldRule::Required,
                    [&](const JsonIn& v) -> Result<void> {
                        b.status = static_cast<BriefStatus>(TRY(v.variant(kStatuses)));
                        return {};
                    }},
        optional_text_field("strategy", b.strategy, FieldRule::OptionalDefaulted),
        text_field("scene", b.scene, FieldRule::Defaulted),
        text_list_field("avoid", b.avoid, FieldRule::Defaulted),
        text_field("reason", b.reason, FieldRule::Defaulted),
        // Lenient: a value that is not a template, or not a layer, is dropped.
        RecordField{"template", FieldRule::Defaulted,
                    [&](const JsonIn& v) -> Result<void> {
                        // No TRY here, on purpose of the rule above: the error is swallowed and
                        // template_kind stays unset, so write_json will leave the key out.
                        if (auto t = v.variant(kTemplates))
                            b.template_kind = static_cast<BriefTemplate>(*t);
                        return {};
                    }},
        RecordField{"layer", FieldRule::Defaulted,
                    [&](const JsonIn& v) -> Result<void> {
                        // A layer is taken whole or not at all; parts read before an error are not
                        // kept.
                        if (auto l = read_layer(v.json())) b.layer = std::move(*l);
                        return {};
                    }},
    };
    TRY(read_record_value(value, "VisualBrief", fields));
    return b;
}

// The text must be the JSON document itself, as no fences or surrounding prose are stripped here.
Result<VisualBrief> parse_visual_brief(std::string_view text) {
    const auto doc = TRY(parse_strict(text));
    return read_visual_brief(doc);
}

// Leaves out whatever is empty, so a layer with just a caption becomes an object with one key and
// an untouched layer becomes {}. read_layer marks all these fields Defaulted, so it accepts the
// shorter form.
void write_json(JsonWriter& w, const Layer& l) {
    w.begin_object();
    if (!l.bubbles.empty()) {
        w.key("bubbles");
        w.begin_array();
        for (const auto& b : l.bubbles) write_bubble(w, b);
        w.end_array();
    }
    if (!l.panels.empty()) {
        w.key("panels");
        w.begin_array();
        for (const auto& p : l.panels) write_panel(w, p);
        w.end_array();
    }
    if (!l.bubble.empty()) w.member("bubble", l.bubble);
    if (!l.caption.empty()) w.member("caption", l.caption);
    if (!l.long_action.empty()) w.member("long", l.long_action);
    if (!l.point.empty()) w.member("point", l.point);
    if (!l.focus.empty()) w.member("focus", l.focus);
    if (!l.labels.empty()) w.member("labels", l.labels);
    w.end_object();
}

// The first five keys are written even when empty, so readers can count on them; template and
// layer appear only when set.
void write_json(JsonWriter& w, const VisualBrief& b) {
    w.begin_object();
    w.member("status", brief_status_name(b.status));
    w.member("strategy", b.strategy);
    w.member("scene", b.scene);
    w.member("avoid", b.avoid);
    w.member("reason", b.reason);
    if (b.template_kind) w.member("template", template_name(*b.template_kind));
    if (b.layer) {
        w.key("layer");
        write_json(w, *b.layer);
    }
    w.end_object();
}

Result<std::string> serialize_visual_brief(const VisualBrief& b) {
    JsonWriter w;
    write_json(w, b);
    // finish() is called on an rvalue, which uses the writer up; w must not be written to
    // afterwards.
    return std::move(w).finish();
}

// Nothing is conditional here or in the CardImageDraw writer below: each key is present whatever
// its value.
void write_json(JsonWriter& w, const CardImageBrief& b) {
    w.begin_object();
    w.member("provider", b.provider);
    w.member("model", b.model);
    w.member("style", b.style);
    w.member("brief", b.brief);
    w.member("createdAt", b.created_at);
    w.member("stale", b.stale);
    w.end_object();
}

void write_json(JsonWriter& w, const CardImageDraw& d) {
    w.begin_object();
    w.member("file", d.file);
    w.member("path", d.path);
    w.member("info", d.info);
    w.end_object();
}

// Returns a new list and leaves the layer untouched. The texts are those check_text hands back,
// which may differ from the input, and its first error ends the check. With min 1, three bubbles
// fail with "bubbles: expected 1-2, got 3"; with min 0, no bubbles is a valid, empty result.
Result<std::vector<Bubble>> validate_layer_bubbles(
    const Layer& layer, std::size_t min,
    const std::function<Result<std::string>(std::string_view)>& check_text) {
    constexpr std::size_t kMax = 2;
    const std::size_t n = layer.bubbles.size();
    if (n > kMax || n < min) {
        return fail(fmt::format("bubbles: expected {}-{}, got {}", min, kMax, n));
    }
    // Together with the limit of two, this leaves at most one bubble per side. The count test
    // above makes both indexes valid.
    if (n == 2 && layer.bubbles[0].side == layer.bubbles[1].side) {
        return fail("both bubbles on one side");
    }
    std::vector<Bubble> out;
    for (const auto& b : layer.bubbles) out.push_back({b.side, TRY(check_text(b.text))});
    return out;
}

}  // namespace vellumora::card_content
