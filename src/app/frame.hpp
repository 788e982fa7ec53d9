#pragma once
// The frame every command runs in: it produces each parameter of the body in declaration order
// (a state object by type, the application handle, or a JSON argument by key), runs the body and
// answers exactly once. Bodies never parse their arguments by hand.
//
// Parameter kinds by C++ type:
//   App&                         the application handle (key "app")
//   T& or std::shared_ptr<T>     the registered state object of type T
//   const T& or T (value)        the JSON argument converted by ArgReader<T>
//   std::optional<T>             an optional argument: missing or null means absent
//   CancelToken                  the cancel flag of the work, registered under the key given
//                                for it, e.g. "generation"; each "{argKey}" in that key stands
//                                for the argument's value (a string, or an integer in decimal),
//                                so "model-download:{modelId}" gives one flag per model. The
//                                token is taken only once every other parameter was produced.
//   ProgressSink                 the progress events of the work, named by the key given for it
//                                (e.g. "whisper-stage")
//   Reply<T>                     the call's answer, for a body that answers later (key "reply"):
//                                the body returns void and hands the reply to the work that
//                                finishes the call, which answers once with reply(Result<T>)
//
// Results: void / Result<void> answer null; T / Result<T> answer T as compact JSON; ByteBody
// answers its bytes unchanged (see Outcome); an error answers its display text unchanged.

#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/cancel.hpp"
#include "app/invocation.hpp"
#include "core/json.hpp"
#include "core/json_depth.hpp"
#include "core/json_writer.hpp"
#include "core/result.hpp"

namespace vellumora {

template <class T>
class Reply;

// Converts one JSON argument; the error is the detail after "invalid args `k` for command `n`: ".
// Areas specialise it for their own argument records.
template <class T, class Enable = void>
struct ArgReader;

template <>
struct ArgReader<std::string> {
    static std::expected<std::string, std::string> read(const Json& v) {
        if (!v.is_string()) return std::unexpected(mismatch_detail(v, "a string"));
        return v.get_ref<const std::string&>();
    }
};

template <>
struct ArgReader<bool> {
    static std::expected<bool, std::string> read(const Json& v) {
        if (!v.is_boolean()) return std::unexpected(mismatch_detail(v, "a boolean"));
        return v.get<bool>();
    }
};

template <class T>
constexpr const char* int_type_name() {
    if constexpr (std::is_same_v<T, std::int64_t>)
        return "i64";
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return "i32";
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return "i16";
    else if constexpr (std::is_same_v<T, std::int8_t>)
        return "i8";
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return "u16";
    else
        return "u8";
}

// Integers accept only integers written without fraction or exponent, inside the type's range.
template <class T>
struct ArgReader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static std::expected<T, std::string> read(const Json& v) {
        constexpr const char* name = int_type_name<T>();
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return std::unexpected(invalid_value_detail(v, name));
            }
            return static_cast<T>(u);
        }
        if (v.is_number_integer()) {
            auto i = v.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (i < 0) return std::unexpected(invalid_value_detail(v, name));
                if (static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max()) {
                    return std::unexpected(invalid_value_detail(v, name));
                }
            } else {
                if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) {
                    return std::unexpected(invalid_value_detail(v, name));
                }
            }
            return static_cast<T>(i);
        }
        return std::unexpected(mismatch_detail(v, name));
    }
};

template <class T>
struct ArgReader<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static std::expected<T, std::string> read(const Json& v) {
        if (!v.is_number()) {
            return std::unexpected(mismatch_detail(v, std::is_same_v<T, float> ? "f32" : "f64"));
        }
        return static_cast<T>(v.get<double>());
    }
};

template <class T>
struct ArgReader<std::vector<T>> {
    static std::expected<std::vector<T>, std::string> read(const Json& v) {
        if (!v.is_array()) return std::unexpected(mismatch_detail(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& e : v) {
            auto r = ArgReader<T>::read(e);
            if (!r) return std::unexpected(std::move(r).error());
            out.push_back(std::move(*r));
        }
        return out;
    }
};

// Any JSON value, for arguments whose record the body reads with a strict reader of its own.
// Its nesting is bounded as the strict reader bounds it: a copy recurses once per level, so a
// page sending any depth could otherwise exhaust the stack.
template <>
struct ArgReader<Json> {
    static std::expected<Json, std::string> read(const Json& v) {
        if (!json_depth_within(v, kStrictMaxDepth))
            return std::unexpected("recursion limit exceeded");
        return v;
    }
};

namespace frame {

template <class T>
struct is_shared_ptr : std::false_type {};
template <class T>
struct is_shared_ptr<std::shared_ptr<T>> : std::true_type {
    using element = T;
};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {
    using element = T;
};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_reply : std::false_type {};
template <class T>
struct is_reply<Reply<T>> : std::true_type {};
template <class T>
struct reply_value {
    using type = void;
};
template <class T>
struct reply_value<Reply<T>> {
    using type = T;
};
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<std::expected<T, Error>> : std::true_type {
    using value_type = T;
};

enum class ParamKind { AppHandle, State, Argument, Cancel, Progress, Answer };

template <class P>
constexpr ParamKind param_kind() {
    using D = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<D, App>)
        return ParamKind::AppHandle;
    else if constexpr (std::is_same_v<D, CancelToken>)
        return ParamKind::Cancel;
    else if constexpr (std::is_same_v<D, ProgressSink>)
        return ParamKind::Progress;
    else if constexpr (is_reply<D>::value)
        return ParamKind::Answer;
    else if constexpr (is_shared_ptr<D>::value)
        return ParamKind::State;
    else if constexpr (std::is_lvalue_reference_v<P> &&
                       !std::is_const_v<std::remove_reference_t<P>>)
        return ParamKind::State;
    else
        return ParamKind::Argument;
}

// Appends the state type a parameter of kind State takes (nothing for other kinds).
template <class P>
void add_state_type(std::vector<const std::type_info*>& out) {
    if constexpr (param_kind<P>() == ParamKind::State) {
        using D = std::remove_cvref_t<P>;
        if constexpr (is_shared_ptr<D>::value)
            out.push_back(&typeid(typename is_shared_ptr<D>::element));
        else
            out.push_back(&typeid(D));
    }
}

// A cancel token's key, read with the other parameters; the token itself is taken from the
// registry only when all of them were produced, so a refused call clears no running work's flag.
struct PendingToken {
    std::string key;
    CancelToken token;
};

// What the frame holds for a parameter between producing it and calling the body.
template <class P>
struct Held {
    using D = std::remove_cvref_t<P>;
    using type = std::conditional_t<
        param_kind<P>() == ParamKind::AppHandle, App*,
        std::conditional_t<
            param_kind<P>() == ParamKind::State,
            std::conditional_t<is_shared_ptr<D>::value, D, std::shared_ptr<D>>,
            std::conditional_t<param_kind<P>() == ParamKind::Cancel, PendingToken, D>>>;
};

std::string bytes_payload_detail(std::string_view name, std::string_view key);
std::string missing_key_detail(std::string_view name, std::string_view key);
std::string invalid_args(std::string_view name, std::string_view key, std::string_view detail);
std::string state_not_managed(std::string_view name, std::string_view key);

// The member named `key`, or nullptr (a payload that is not an object has no members).
const Json* member(const Json& payload, std::string_view key);

// `pattern` with each "{argKey}" replaced by the call's argument of that key: a string as it is,
// an integer in decimal. A missing argument, a bytes payload or another kind of value is refused
// with the frame's texts for that key. A '{' without its '}' is kept as written.
std::expected<std::string, std::string> work_key(const Invocation& inv, std::string_view pattern);

template <class T>
std::expected<T, std::string> take_argument(const Invocation& inv, std::string_view key) {
    if (!std::holds_alternative<Json>(inv.payload)) {
        return std::unexpected(invalid_args(inv.name, key, bytes_payload_detail(inv.name, key)));
    }
    const Json& payload = std::get<Json>(inv.payload);
    if constexpr (is_optional<T>::value) {
        const Json* m = member(payload, key);
        if (!m || m->is_null()) return T{};
        auto r = ArgReader<typename is_optional<T>::element>::read(*m);
        if (!r) return std::unexpected(invalid_args(inv.name, key, r.error()));
        return T{std::move(*r)};
    } else {
        const Json* m = member(payload, key);
        if (!m)
            return std::unexpected(invalid_args(inv.name, key, missing_key_detail(inv.name, key)));
        auto r = ArgReader<T>::read(*m);
        if (!r) return std::unexpected(invalid_args(inv.name, key, r.error()));
        return std::move(*r);
    }
}

template <class P>
bool produce(Invocation& inv, std::string_view key, std::optional<typename Held<P>::type>& slot,
             std::string& error) {
    using D = std::remove_cvref_t<P>;
    if constexpr (param_kind<P>() == ParamKind::AppHandle) {
        slot = inv.app;
        return true;
    } else if constexpr (param_kind<P>() == ParamKind::Answer) {
        slot.emplace(inv.name, inv.responder);
        return true;
    } else if constexpr (param_kind<P>() == ParamKind::Cancel ||
                         param_kind<P>() == ParamKind::Progress) {
        if (!inv.app) {
            error = state_not_managed(inv.name, key);
            return false;
        }
        if constexpr (param_kind<P>() == ParamKind::Progress) {
            slot.emplace(*inv.app, std::string(key));
        } else {
            auto resolved = work_key(inv, key);
            if (!resolved) {
                error = std::move(resolved).error();
                return false;
            }
            slot.emplace(PendingToken{std::move(*resolved), CancelToken()});
        }
        return true;
    } else if constexpr (param_kind<P>() == ParamKind::State) {
        using S = typename Held<P>::type::element_type;
        const StateRegistry* registry =
            inv.states ? inv.states : (inv.app ? &inv.app->states() : nullptr);
        auto p = registry ? registry->template try_get<S>() : nullptr;
        if (!p) {
            error = state_not_managed(inv.name, key);
            return false;
        }
        slot = std::move(p);
        return true;
    } else {
        auto r = take_argument<D>(inv, key);
        if (!r) {
            error = std::move(r).error();
            return false;
        }
        slot = std::move(*r);
        return true;
    }
}

// Takes the cancel token of a produced parameter; other parameters are left as they are.
template <class P, class H>
void take_token(Invocation& inv, H& held) {
    if constexpr (param_kind<P>() == ParamKind::Cancel) {
        held.token = inv.app->cancels().begin(held.key);
    }
}

template <class P, class H>
decltype(auto) unwrap(H& held) {
    if constexpr (param_kind<P>() == ParamKind::AppHandle) {
        return *held;
    } else if constexpr (param_kind<P>() == ParamKind::Cancel) {
        return (held.token);
    } else if constexpr (param_kind<P>() == ParamKind::Progress) {
        return (held);
    } else if constexpr (param_kind<P>() == ParamKind::Answer) {
        return std::move(held);
    } else if constexpr (param_kind<P>() == ParamKind::State) {
        if constexpr (is_shared_ptr<std::remove_cvref_t<P>>::value)
            return std::move(held);
        else
            return *held;
    } else {
        return std::move(held);
    }
}

void answer_json_value(Responder& r, const OrderedJson& j);
void answer_json_value(Responder& r, const Json& j);

template <class T>
void answer_value(Responder& r, T&& value) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, Json> || std::is_same_v<D, OrderedJson>) {
        answer_json_value(r, value);
    } else if constexpr (std::is_same_v<D, ByteBody>) {
        r.resolve_bytes(std::move(value.bytes));
    } else if constexpr (writes_json_v<D>) {
        // Records with their own writer go straight to text, without a tree in between.
        JsonWriter w;
        if constexpr (is_vector<D>::value) w.reserve(value.size() * 256);
        w.value(value);
        auto text = std::move(w).finish();
        if (!text) {
            r.reject("JSON error: " + text.error().text());
        } else {
            r.resolve(std::move(*text));
        }
    } else if constexpr (is_optional<D>::value) {
        if (!value) {
            r.resolve("null");
        } else {
            answer_value(r, std::move(*value));
        }
    } else {
        OrderedJson j;
        try {
            j = std::forward<T>(value);
        } catch (const std::exception& e) {
            r.reject(std::string("JSON error: ") + e.what());
            return;
        }
        answer_json_value(r, j);
    }
}

template <class R>
void answer_outcome(Responder& r, R&& outcome) {
    using D = std::remove_cvref_t<R>;
    if constexpr (is_result<D>::value) {
        if (!outcome) {
            r.reject(outcome.error().text());
        } else if constexpr (std::is_void_v<typename is_result<D>::value_type>) {
            r.resolve("null");
        } else {
            answer_value(r, std::move(*outcome));
        }
    } else {
        answer_value(r, std::forward<R>(outcome));
    }
}

// Runs the whole frame for one call of `fn`, whose parameters are named by `keys`.
template <class R, class... P, std::size_t... I>
void run_impl(R (*fn)(P...), const std::vector<std::string>& keys, Invocation& inv,
              std::index_sequence<I...>) {
    std::tuple<std::optional<typename Held<P>::type>...> held;
    std::string error;
    bool ok = (produce<P>(inv, keys[I], std::get<I>(held), error) && ...);
    if (!ok) {
        inv.responder.reject(std::move(error));
        return;
    }
    (take_token<P>(inv, *std::get<I>(held)), ...);
    constexpr bool answers_later = (is_reply<std::remove_cvref_t<P>>::value || ...);
    static_assert(!answers_later || std::is_void_v<R>, "a body that takes a Reply returns void");
    // Bodies report failures as values; a library exception that escapes one still answers the
    // call instead of taking the thread down.
    try {
        if constexpr (answers_later) {
            fn(unwrap<P>(*std::get<I>(held))...);
        } else if constexpr (std::is_void_v<R>) {
            fn(unwrap<P>(*std::get<I>(held))...);
            inv.responder.resolve("null");
        } else {
            answer_outcome(inv.responder, fn(unwrap<P>(*std::get<I>(held))...));
        }
    } catch (const std::exception& e) {
        inv.responder.reject(e.what());
    }
}

// The value a body answers: the T of a Reply<T> parameter, else its result without Result<>.
template <class R>
struct result_value {
    using type = R;
};
template <class T>
struct result_value<std::expected<T, Error>> {
    using type = T;
};
template <class R, class... P>
struct answer_of {
    using type = typename result_value<R>::type;
};
template <class R, class P, class... Rest>
struct answer_of<R, P, Rest...> {
    using D = std::remove_cvref_t<P>;
    using type = std::conditional_t<is_reply<D>::value, typename reply_value<D>::type,
                                    typename answer_of<R, Rest...>::type>;
};

template <class R, class... P>
void run(R (*fn)(P...), const std::vector<std::string>& keys, Invocation& inv) {
    run_impl(fn, keys, inv, std::index_sequence_for<P...>{});
}

template <class R, class... P>
constexpr std::size_t arity(R (*)(P...)) {
    return sizeof...(P);
}

}  // namespace frame

// The answer of a call whose body finishes later (see the parameter kinds above). Move-only; any
// thread may answer, once. A reply dropped unanswered (work thrown away at exit, a lost
// continuation) rejects the call with "{command}: the work ended without an answer", unless it
// goes while an exception unwinds, which the frame answers itself.
template <class T>
class Reply {
  public:
    Reply(std::string command, Responder responder)
        : command(std::move(command)), responder(std::move(responder)), live(true) {}
    Reply(Reply&& other) noexcept
        : command(std::move(other.command)),
          responder(std::move(other.responder)),
          live(std::exchange(other.live, false)) {}
    Reply& operator=(Reply&& other) noexcept {
        if (this != &other) {
            drop();
            command = std::move(other.command);
            responder = std::move(other.responder);
            live = std::exchange(other.live, false);
        }
        return *this;
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() { drop(); }

    // Answers the call: the value as the frame answers a body's result, or the error's text.
    void operator()(Result<T> outcome) {
        if (!live) return;
        live = false;
        frame::answer_outcome(responder, std::move(outcome));
    }

  private:
    void drop() {
        if (!live) return;
        live = false;
        if (std::uncaught_exceptions() == 0 && !responder.answered()) {
            responder.reject(command + ": the work ended without an answer");
        }
    }
    std::string command;
    Responder responder;
    bool live = false;
};

}  // namespace vellumora
