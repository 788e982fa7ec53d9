/*
 * Turns the JSON arguments of a tool call into a typed record or one error text. A Shape
 * specialization gives each record its name and a list of fields, whose setters write through
 * references into the record being filled. read_record makes the record, binds the list to it and
 * runs the strict reader; read_tool_args wraps that and puts the tool's context in front of a
 * failure. Skill edits take a second step, read_skill_edits, because UpdateSkillArgs keeps them as
 * raw JSON.
 */
#include "agent/tool_args.hpp"

#include <fmt/format.h>

#include "core/record_reader.hpp"

namespace vellumora::agent {
namespace {

// Keeps the value as it came, whatever its type, so judging it is left to the user of the record.
// `out` is captured by reference and must outlive the field.
RecordField any_field(std::string_view key, Json& out) {
    return {key, FieldRule::Defaulted, [&out](const JsonIn& in) -> Result<void> {
                out = in.json();
                return {};
            }};
}

RecordField number_field(std::string_view key, double& out) {
    return {key, FieldRule::Required, [&out](const JsonIn& in) -> Result<void> {
                out = TRY(in.f64());
                return {};
            }};
}

// The optional lets a caller tell a flag that was not sent from one sent as false.
RecordField flag_field(std::string_view key, std::optional<bool>& out) {
    return {key, FieldRule::OptionalDefaulted, [&out](const JsonIn& in) -> Result<void> {
                out = TRY(in.boolean());
                return {};
            }};
}

// The setter does not fail on the type: "study_note" gives One with that text, ["study_note", 5]
// gives Many with both elements unchecked, and 5 gives Other with `one` and `many` left empty.
RecordField source_types_field(std::string_view key, std::optional<SourceTypesArg>& out) {
    return {key, FieldRule::OptionalDefaulted, [&out](const JsonIn& in) -> Result<void> {
                SourceTypesArg arg;
                const Json v = in.json();
                if (v.is_string()) {
                    arg.kind = SourceTypesArg::Kind::One;
                    arg.one = v.get<std::string>();
                } else if (v.is_array()) {
                    arg.kind = SourceTypesArg::Kind::Many;
                    arg.many.assign(v.begin(), v.end());
                }
                out = std::move(arg);
                return {};
            }};
}

RecordField optional_text(std::string_view key, std::optional<std::string>& out) {
    return optional_text_field(key, out, FieldRule::OptionalDefaulted);
}
RecordField optional_number(std::string_view key, std::optional<double>& out) {
    return optional_f64_field(key, out, FieldRule::OptionalDefaulted);
}

// Each record's name in the error texts and its keys in declared order.
template <class T>
struct Shape;

// Shape is only declared in general, so read_record on a type without a specialization does not
// compile. The order of the fields matters, as a call may send an array in place of an object.
template <>
struct Shape<SearchLibraryArgs> {
    static constexpr std::string_view name = "SearchLibraryArgs";
    static std::vector<RecordField> fields(SearchLibraryArgs& a) {
        return {text_field("query", a.query), source_types_field("source_types", a.source_types)};
    }
};
template <>
struct Shape<QueryArgs> {
    static constexpr std::string_view name = "QueryArgs";
    static std::vector<RecordField> fields(QueryArgs& a) { return {text_field("query", a.query)}; }
};
template <>
struct Shape<UrlArgs> {
    static constexpr std::string_view name = "UrlArgs";
    static std::vector<RecordField> fields(UrlArgs& a) { return {text_field("url", a.url)}; }
};
template <>
struct Shape<CommandArgs> {
    static constexpr std::string_view name = "CommandArgs";
    static std::vector<RecordField> fields(CommandArgs& a) {
        return {text_field("command", a.command)};
    }
};
template <>
struct Shape<PathArgs> {
    static constexpr std::string_view name = "PathArgs";
    static std::vector<RecordField> fields(PathArgs& a) { return {text_field("path", a.path)}; }
};
template <>
struct Shape<WriteFileArgs> {
    static constexpr std::string_view name = "WriteFileArgs";
    static std::vector<RecordField> fields(WriteFileArgs& a) {
        return {text_field("path", a.path), text_field("content", a.content)};
    }
};
template <>
struct Shape<SaveSkillArgs> {
    static constexpr std::string_view name = "SaveSkillArgs";
    static std::vector<RecordField> fields(SaveSkillArgs& a) {
        return {text_field("name", a.name), text_field("description", a.description),
                text_field("body", a.body)};
    }
};
// `edits` is stored unread: a value such as 5 passes here and fails later in read_skill_edits.
template <>
struct Shape<UpdateSkillArgs> {
    static constexpr std::string_view name = "UpdateSkillArgs";
    static std::vector<RecordField> fields(UpdateSkillArgs& a) {
        return {text_field("name", a.name), optional_text("description", a.description),
                any_field("edits", a.edits)};
    }
};
template <>
struct Shape<FindInVideoArgs> {
    static constexpr std::string_view name = "FindInVideoArgs";
    static std::vector<RecordField> fields(FindInVideoArgs& a) {
        return {text_field("query", a.query), any_field("video_id", a.video_id)};
    }
};
// No field here is marked Required, and the two times are not compared with each other at this
// step.
template <>
struct Shape<GetTranscriptArgs> {
    static constexpr std::string_view name = "GetTranscriptArgs";
    static std::vector<RecordField> fields(GetTranscriptArgs& a) {
        return {any_field("video_id", a.video_id), optional_number("from_seconds", a.from_seconds),
                optional_number("to_seconds", a.to_seconds)};
    }
};
// By position, [12.5, 7] gives seconds 12.5 and video_id 7; swapping the fields would change what
// an array call means.
template <>
struct Shape<PlayAtArgs> {
    static constexpr std::string_view name = "PlayAtArgs";
    static std::vector<RecordField> fields(PlayAtArgs& a) {
        return {number_field("seconds", a.seconds), any_field("video_id", a.video_id)};
    }
};
// The positions here differ from the order in the tool's schema, which starts with `sections`.
// Objects are unaffected, as their keys go by name.
template <>
struct Shape<SetSectionsArgs> {
    static constexpr std::string_view name = "SetSectionsArgs";
    static std::vector<RecordField> fields(SetSectionsArgs& a) {
        return {any_field("video_id", a.video_id), any_field("sections", a.sections),
                flag_field("replace", a.replace)};
    }
};
template <>
struct Shape<skills::SkillEdit> {
    static constexpr std::string_view name = "SkillEdit";
    static std::vector<RecordField> fields(skills::SkillEdit& e) {
        return {text_field("old", e.old_text), text_field("new", e.new_text)};
    }
};

// `out` is made before `fields` because the setters write into it. On a failure TRY returns the
// error and the partly filled record is dropped.
template <class T>
Result<T> read_record(const Json& value) {
    T out{};
    const auto fields = Shape<T>::fields(out);
    TRY(read_json_value(value,
                        [&](const JsonIn& in) { return in.record(Shape<T>::name, fields); }));
    return out;
}

}  // namespace

// The size is checked first, so an oversized text costs no parse. The limit is inclusive and
// counts bytes: 1048576 go on to the parser, 1048577 fail.
Result<Json> parse_tool_arguments(std::string_view text) {
    if (text.size() > kMaxToolArgumentBytes) {
        return fail(fmt::format("arguments larger than {} bytes", kMaxToolArgumentBytes));
    }
    return parse_strict(text);
}

// For QueryArgs with the context "missing query", an empty object fails as "missing query (missing
// field `query`)".
template <class Args>
Result<Args> read_tool_args(const Json& arguments, std::string_view context) {
    auto r = read_record<Args>(arguments);
    if (!r) return fail(fmt::format("{} ({})", context, r.error().text()));
    return r;
}

// Takes the outcome of an earlier parse, so the text is not parsed again.
template <class Args>
Result<Args> read_tool_args(const Result<Json>& parsed, std::string_view context) {
    if (!parsed) return fail(fmt::format("{} ({})", context, parsed.error().text()));
    return read_tool_args<Args>(*parsed, context);
}

// All or nothing: the first element that does not read ends the loop and drops the edits gathered
// before it. The order of the array is kept.
Result<std::vector<skills::SkillEdit>> read_skill_edits(const Json& edits) {
    std::vector<skills::SkillEdit> out;
    if (edits.is_null()) return out;
    if (!edits.is_array()) return fail(mismatch_detail(edits, "a sequence"));
    for (const auto& e : edits) out.push_back(TRY(read_record<skills::SkillEdit>(e)));
    return out;
}

// The template bodies live in this file, so a new record needs a line below as well as its Shape,
// or its callers do not link. SkillEdit needs none, being read only by read_skill_edits.
#define VELLUMORA_TOOL_ARGS(T)                                                             \
    template Result<T> read_tool_args<T>(const Json& arguments, std::string_view context); \
    template Result<T> read_tool_args<T>(const Result<Json>& parsed, std::string_view context);
VELLUMORA_TOOL_ARGS(SearchLibraryArgs)
VELLUMORA_TOOL_ARGS(QueryArgs)
VELLUMORA_TOOL_ARGS(UrlArgs)
VELLUMORA_TOOL_ARGS(CommandArgs)
VELLUMORA_TOOL_ARGS(PathArgs)
VELLUMORA_TOOL_ARGS(WriteFileArgs)
VELLUMORA_TOOL_ARGS(SaveSkillArgs)
VELLUMORA_TOOL_ARGS(UpdateSkillArgs)
VELLUMORA_TOOL_ARGS(FindInVideoArgs)
VELLUMORA_TOOL_ARGS(GetTranscriptArgs)
VELLUMORA_TOOL_ARGS(PlayAtArgs)
VELLUMORA_TOOL_ARGS(SetSectionsArgs)
#undef VELLUMORA_TOOL_ARGS

}  // namespace vellumora::agent
