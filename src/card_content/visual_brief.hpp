#pragma once
// The visual brief of a card picture: whether the card's meaning can be pictured, how, what the
// picture shows and must avoid, and for pictures that carry words a template and the words drawn
// over it (the layer). One JSON form travels four ways: the model's reply, the `brief` column of
// vocab_card_images, a command result and a command argument. Also the results that report a
// card's stored picture, and the check of a layer's speech bubbles.
//
// Readers follow core/record_reader.hpp. Inside a brief, `template` and `layer` are lenient: a
// value that does not read as one is dropped (the rest of the brief is kept); as command arguments
// they are strict. Writers leave out `template` and `layer` when absent and every empty member of a
// layer or panel; what they write reads back as the same record. Pure; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::card_content {

enum class BriefStatus { Ok, Ambiguous, NotDepictable };  // "ok", "ambiguous", "not_depictable"
enum class BriefTemplate {
    Moment,
    Dialogue,
    BeforeAfter,
    Timeline,
    Contrast,
    Sequence,
    Labelled,
    Thought,
};  // "moment", "dialogue", "before_after", "timeline", "contrast", "sequence", "labelled",
    // "thought"
enum class Side { Left, Right };  // "left", "right"

[[nodiscard]] std::string_view brief_status_name(BriefStatus s);
[[nodiscard]] std::string_view template_name(BriefTemplate t);
[[nodiscard]] std::string_view side_name(Side s);

// {side, text}, both required.
struct Bubble {
    Side side = Side::Left;
    std::string text;
};
// {tag, caption}, both default to "".
struct Panel {
    std::string tag;
    std::string caption;
};
// Every member defaults to empty.
struct Layer {
    std::vector<Bubble> bubbles;
    std::vector<Panel> panels;
    std::string bubble;
    std::string caption;
    std::string long_action;  // "long"
    std::string point;
    std::vector<std::string> focus;
    std::vector<std::string> labels;
};
// {status, strategy, scene, avoid, reason[, template][, layer]}: status required; strategy
// optional; scene, avoid and reason default to empty.
struct VisualBrief {
    BriefStatus status = BriefStatus::Ok;
    std::optional<std::string> strategy;
    std::string scene;
    std::vector<std::string> avoid;
    std::string reason;
    std::optional<BriefTemplate> template_kind;
    std::optional<Layer> layer;
};

[[nodiscard]] Result<VisualBrief> parse_visual_brief(std::string_view text);
[[nodiscard]] Result<VisualBrief> read_visual_brief(const Json& value);
// Strict readers for command arguments.
[[nodiscard]] Result<Layer> read_layer(const Json& value);
[[nodiscard]] Result<BriefTemplate> read_template(const Json& value);

[[nodiscard]] Result<std::string> serialize_visual_brief(const VisualBrief& b);
void write_json(JsonWriter& w, const VisualBrief& b);
void write_json(JsonWriter& w, const Layer& l);

// What is stored with a card's picture: {provider, model, style, brief, createdAt, stale}.
struct CardImageBrief {
    std::string provider;
    std::string model;
    std::string style;
    std::optional<VisualBrief> brief;  // none when the stored text does not read
    std::int64_t created_at = 0;
    bool stale = false;
};
void write_json(JsonWriter& w, const CardImageBrief& b);

// The result of drawing a picture: {file, path, info}.
struct CardImageDraw {
    std::string file;
    std::string path;
    std::optional<CardImageBrief> info;
};
void write_json(JsonWriter& w, const CardImageDraw& d);

// The check of a layer's speech bubbles: between `min` and 2 of them ("bubbles: expected
// {min}-2, got {n}"), not both on one side ("both bubbles on one side"), and each text passed
// through `check_text` (its first failure is the result). The bubbles with their checked texts.
[[nodiscard]] Result<std::vector<Bubble>> validate_layer_bubbles(
    const Layer& layer, std::size_t min,
    const std::function<Result<std::string>(std::string_view)>& check_text);

}  // namespace vellumora::card_content
