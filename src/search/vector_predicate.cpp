/*
 * Turns a small filter language into a SQL condition whose literals are all bound parameters. Text
 * goes through lex into a token list, Parser walks that list once by recursive descent, and
 * compile_predicate joins the two and turns a failure in either into one error. While parsing, SQL
 * text and parameter values grow side by side, so the numbers in the text match the order of the
 * values. Column names in the SQL come from the schema passed in, not from the predicate.
 */
#include "search/vector_predicate.hpp"

#include <charconv>
#include <optional>

#include <fmt/format.h>

namespace vellumora::search::vector_db {
namespace {

// Deeper nesting than this is refused, so a hostile predicate cannot exhaust the stack.
constexpr int kMaxDepth = 32;

// AND, IN and LIKE have no kind of their own: they arrive as Ident and are told apart by position
// through keyword().
enum class Tok { Ident, Integer, Real, Text, Eq, Ne, LParen, RParen, Comma, End };

struct Token {
    Tok kind = Tok::End;
    std::string text;
};

bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Gives nothing for a character outside the language, so other bytes can appear only inside quoted
// text. Empty or blank input still yields the End token, and the parser then refuses it because a
// condition must start with a column or a parenthesis.
std::optional<std::vector<Token>> lex(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (ident_start(c)) {
            std::size_t j = i;
            while (j < s.size() && ident_char(s[j])) ++j;
            out.push_back({Tok::Ident, std::string(s.substr(i, j - i))});
            i = j;
        } else if (digit(c) || (c == '-' && i + 1 < s.size() && digit(s[i + 1]))) {
            // Starts past the first digit or the minus sign, which was accepted only because a
            // digit follows it. "-5" becomes Integer and "1.5" Real, while "1.2.3" is refused at
            // its second point.
            std::size_t j = i + 1;
            bool real = false;
            while (j < s.size() && (digit(s[j]) || s[j] == '.')) {
                if (s[j] == '.') {
                    if (real) return std::nullopt;
                    real = true;
                }
                ++j;
            }
            // Without this check "12abc" would split into a number and a name. It also rules out
            // exponents such as "1e5".
            if (j < s.size() && ident_char(s[j])) return std::nullopt;
            out.push_back({real ? Tok::Real : Tok::Integer, std::string(s.substr(i, j - i))});
            i = j;
        } else if (c == '\'') {
            std::string text;
            std::size_t j = i + 1;
            bool closed = false;
            while (j < s.size()) {
                if (s[j] == '\'') {
                    // A doubled quote stands for one quote and does not end the text: 'it''s'
                    // gives it's.
                    if (j + 1 < s.size() && s[j + 1] == '\'') {
                        text += '\'';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                text += s[j++];
            }
            if (!closed) return std::nullopt;
            out.push_back({Tok::Text, std::move(text)});
            i = j;
        } else if (c == '=') {
            out.push_back({Tok::Eq, "="});
            ++i;
        } else if (c == '!' && i + 1 < s.size() && s[i + 1] == '=') {
            out.push_back({Tok::Ne, "!="});
            i += 2;
        } else if (c == '<' && i + 1 < s.size() && s[i + 1] == '>') {
            out.push_back({Tok::Ne, "<>"});
            i += 2;
        } else if (c == '(') {
            out.push_back({Tok::LParen, "("});
            ++i;
        } else if (c == ')') {
            out.push_back({Tok::RParen, ")"});
            ++i;
        } else if (c == ',') {
            out.push_back({Tok::Comma, ","});
            ++i;
        } else {
            return std::nullopt;
        }
    }
    // The closing End token keeps the list from ever being empty, which peek() and take() rely on
    // when they index it.
    out.push_back({Tok::End, ""});
    return out;
}

// Only the token's letters are folded, so `word` must be given in upper case.
bool keyword(const Token& t, std::string_view word) {
    if (t.kind != Tok::Ident || t.text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = t.text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

// Grammar: conditions joined by AND, each one either a parenthesised conjunction or a column, an
// operator and its literals. There is no OR or NOT. An instance serves one parse, and the columns
// and the qualifier's characters must outlive it because it only refers to them.
class Parser {
  public:
    Parser(std::vector<Token> tokens, const std::vector<Column>& columns, int first_param,
           std::string_view qualifier)
        : toks(std::move(tokens)), cols(columns), next_param(first_param), qual(qualifier) {}

    bool parse(CompiledPredicate& out) {
        if (!conjunction(out.sql, 0)) return false;
        // Refuses leftovers such as the "b" in "a = 1 b". By then out.sql is already filled, so
        // the output is meaningful only when true is returned.
        if (peek().kind != Tok::End) return false;
        out.params = std::move(params);
        return true;
    }

  private:
    const Token& peek() const { return toks[pos]; }
    // The End token is never passed, so reading on after it keeps answering End.
    const Token& take() {
        const Token& t = toks[pos];
        if (pos + 1 < toks.size()) ++pos;
        return t;
    }

    // Stores one value and uses up one number per call, so value i belongs to parameter
    // first_param + i. With first_param 3 the first two calls answer "?3" and "?4".
    std::string param(SqlValue v) {
        params.push_back(std::move(v));
        std::string name = std::to_string(next_param++);
        name.insert(name.begin(), '?');
        return name;
    }

    // Depth rises only with parentheses; a long chain of ANDs is handled by the loop and does not
    // recurse. 32 nested pairs pass and the 33rd is refused.
    bool conjunction(std::string& sql, int depth) {
        if (depth > kMaxDepth) return false;
        std::string first;
        if (!condition(first, depth)) return false;
        sql += first;
        while (keyword(peek(), "AND")) {
            take();
            std::string next;
            if (!condition(next, depth)) return false;
            sql += " AND " + next;
        }
        return true;
    }

    // Names must match exactly, including case, unlike keywords.
    const Column* column(const Token& t) const {
        if (t.kind != Tok::Ident) return nullptr;
        for (const auto& c : cols) {
            if (c.name == t.text) return &c;
        }
        return nullptr;
    }

    // Checks the literal against the column's type. Integers are accepted for a Float64 column and
    // widened (3 becomes 3.0), but a Real is refused for an integer column. An integer beyond 64
    // bits is refused even for a Float64 column, since it is read as an integer first.
    std::optional<SqlValue> literal(const Column& col, const Token& t) const {
        if (col.type == ColumnType::Text) {
            if (t.kind != Tok::Text) return std::nullopt;
            return SqlValue(t.text);
        }
        if (t.kind == Tok::Integer) {
            std::int64_t v = 0;
            const auto* end = t.text.data() + t.text.size();
            auto [p, ec] = std::from_chars(t.text.data(), end, v);
            if (ec != std::errc() || p != end) return std::nullopt;
            if (col.type == ColumnType::Float64) return SqlValue(static_cast<double>(v));
            return SqlValue(v);
        }
        if (t.kind == Tok::Real && col.type == ColumnType::Float64) {
            double v = 0;
            const auto* end = t.text.data() + t.text.size();
            auto [p, ec] = std::from_chars(t.text.data(), end, v);
            if (ec != std::errc() || p != end) return std::nullopt;
            return SqlValue(v);
        }
        return std::nullopt;
    }

    bool condition(std::string& sql, int depth) {
        if (peek().kind == Tok::LParen) {
            take();
            std::string inner;
            if (!conjunction(inner, depth + 1)) return false;
            if (take().kind != Tok::RParen) return false;
            sql = "(" + inner + ")";
            return true;
        }
        const Column* col = column(take());
        if (!col) return false;
        // The qualifier is put in front exactly as given, unquoted, so it must already be valid
        // SQL including its dot: "r." gives r."name".
        const std::string name = std::string(qual) + quote_identifier(col->name);
        const Token& op = take();
        if (op.kind == Tok::Eq || op.kind == Tok::Ne) {
            auto v = literal(*col, take());
            if (!v) return false;
            sql = name + (op.kind == Tok::Eq ? " = " : " != ") + param(std::move(*v));
            return true;
        }
        if (keyword(op, "IN")) {
            if (col->type != ColumnType::Text || take().kind != Tok::LParen) return false;
            std::string list;
            while (true) {
                const Token& t = take();
                // Demanding a text here on every round refuses both an empty list and a trailing
                // comma.
                if (t.kind != Tok::Text) return false;
                if (!list.empty()) list += ", ";
                list += param(SqlValue(t.text));
                const Token& sep = take();
                if (sep.kind == Tok::RParen) break;
                if (sep.kind != Tok::Comma) return false;
            }
            sql = name + " IN (" + list + ")";
            return true;
        }
        if (keyword(op, "LIKE")) {
            const Token& t = take();
            if (col->type != ColumnType::Text || t.kind != Tok::Text) return false;
            // SQLite's GLOB is case-sensitive, whereas its LIKE ignores ASCII case by default, so
            // LIKE in a predicate distinguishes case.
            sql = name + " GLOB " + param(SqlValue(like_to_glob(t.text)));
            return true;
        }
        return false;
    }

    std::vector<Token> toks;
    std::size_t pos = 0;
    const std::vector<Column>& cols;
    int next_param;
    std::string_view qual;
    std::vector<SqlValue> params;
};

}  // namespace

// Doubles inner quotes so that a name cannot end its own quoting: a"b becomes "a""b".
std::string quote_identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Maps % to * and _ to ?, and wraps GLOB's own special characters in brackets so they match
// themselves. A backslash makes the next character literal; one at the very end stands for itself.
// For example, a\_b%* becomes a_b*[*].
std::string like_to_glob(std::string_view like) {
    std::string out;
    out.reserve(like.size() + 8);
    for (std::size_t i = 0; i < like.size(); ++i) {
        char c = like[i];
        bool literal = false;
        if (c == '\\' && i + 1 < like.size()) {
            c = like[++i];
            literal = true;
        }
        if (!literal && c == '%') {
            out += '*';
        } else if (!literal && c == '_') {
            out += '?';
        } else if (c == '*' || c == '?' || c == '[') {
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// The error quotes the whole predicate but not the place where it failed, and partly built SQL is
// dropped with `out`. An empty predicate is an error, not a match for every row.
Result<CompiledPredicate> compile_predicate(std::string_view predicate,
                                            const std::vector<Column>& columns, int first_param,
                                            std::string_view qualifier) {
    auto invalid = [&] { return fail(fmt::format("invalid predicate: {}", predicate)); };
    auto tokens = lex(predicate);
    if (!tokens) return invalid();
    CompiledPredicate out;
    Parser parser(std::move(*tokens), columns, first_param, qualifier);
    if (!parser.parse(out)) return invalid();
    return out;
}

}  // namespace vellumora::search::vector_db
