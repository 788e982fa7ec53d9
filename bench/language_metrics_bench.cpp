// The lexical measures and the language batch against their floors, measured in the same run:
// - compute_metrics over 1,000,000 tokens of subtitle text against tokenize alone on the same
//   text (counter x_tokenize; the goal is at most 3);
// - lang_run_batch's work for one new source of a speaker whose year holds 100,000 cues (the
//   source, its week, month and year measured again whole) against a plain pass computing the
//   same values over the same texts, the sample ratio's 100 samples included (counter ratio;
//   the goal is at most 3).

#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_support.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "language_metrics/metrics.hpp"
#include "language_metrics/metrics_mattr.hpp"
#include "language_metrics/metrics_tokenize.hpp"
#include "language_metrics/source.hpp"
#include "schema/schema.hpp"

namespace {

using namespace vellumora;
using bench::die;

constexpr int kTokens = 1'000'000;
constexpr int kYearCues = 100'000;
constexpr int kDays = 366;  // 2024
constexpr int kNewCues = 20;

// Subtitle-like lines: words of a 4,000-word vocabulary, frequent ones far more often, about
// ten to a cue, with sentence marks, commas, contractions, numbers and stage directions.
class Lines {
  public:
    std::string next() {
        std::string line;
        if (random() % 40 == 0) line += "[Music] ";
        const int words = 6 + static_cast<int>(random() % 9);
        for (int i = 0; i < words; ++i) {
            if (i) line += random() % 12 == 0 ? ", " : " ";
            const double u = std::uniform_real_distribution<double>(0, 1)(random);
            const int w = static_cast<int>(u * u * u * 4000);
            line += word(w);
            if (w % 97 == 0) line += "'s";
            if (random() % 60 == 0) line += " 2024";
        }
        line += random() % 5 == 0 ? "?" : ".";
        tokens += words;
        return line;
    }
    std::int64_t tokens = 0;

  private:
    static std::string word(int i) {
        std::string w;
        for (int k = 0; k < 2 + i % 6; ++k) {
            w += static_cast<char>('a' + (i * 7 + k * 13) % 26);
        }
        return i % 11 == 0 ? "Le" + w : w;
    }
    std::mt19937_64 random{42};
};

const std::string& subtitle_text() {
    static const std::string text = [] {
        Lines lines;
        std::string out;
        while (lines.tokens < kTokens) {
            if (!out.empty()) out += ' ';
            out += lines.next();
        }
        return out;
    }();
    return text;
}

double tokenize_seconds = 0;

void BM_Tokenize(benchmark::State& st) {
    const auto& text = subtitle_text();
    double total = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        auto tokens = language_metrics::tokenize(text);
        benchmark::DoNotOptimize(tokens.data());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        st.counters["tokens"] = static_cast<double>(tokens.size());
    }
    if (st.iterations() > 0) tokenize_seconds = total / static_cast<double>(st.iterations());
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ComputeMetrics(benchmark::State& st) {
    const auto& text = subtitle_text();
    double total = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        auto m = language_metrics::compute_metrics(text);
        benchmark::DoNotOptimize(m.mtld);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (tokenize_seconds > 0 && st.iterations() > 0) {
        st.counters["x_tokenize"] = total / static_cast<double>(st.iterations()) / tokenize_seconds;
    }
}
BENCHMARK(BM_ComputeMetrics)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One speaker with a processed source on every day of 2024 (100,000 cues in all) and one new
// source on 2024-06-15.
struct YearFixture {
    std::filesystem::path dir;
    db::DbPool pool;
    std::string year_text;
    std::int64_t new_source = 0;

    YearFixture() {
        dir = bench::temp_dir();
        auto p = db::DbPool::create(dir / "vellumora.db");
        if (!p) die(p.error().text());
        pool = std::move(*p);
        auto c = db::db_conn(pool);
        if (!c) die(c.error().text());
        auto& conn = **c;
        if (auto made = schema::create_final_schema(conn); !made) die(made.error().text());
        auto tx = db::Transaction::begin(conn);
        if (!tx) die(tx.error().text());
        auto run = [&](std::string_view sql, const auto&... args) {
            if (auto r = conn.execute(sql, args...); !r) die(r.error().text());
        };
        run("INSERT INTO speakers (id, name) VALUES ('s', 'S')");
        Lines lines;
        const auto item = [&](int day, int cues, bool processed) {
            // Day 0 is 2024-01-01; 08:00 UTC stays on that date in any zone within 8 hours.
            const std::int64_t epoch_day = 19'723 + day;
            const std::time_t t = static_cast<std::time_t>(epoch_day * 86'400 + 8 * 3600);
            std::tm tm{};
            gmtime_r(&t, &tm);
            char created[32];
            std::strftime(created, sizeof created, "%Y-%m-%d %H:%M:%S", &tm);
            run("INSERT INTO videos (path, title, created_at) VALUES (?1, 'V', ?2)",
                fmt::format("/m/{}-{}.mp4", day, processed), std::string(created));
            const std::int64_t video = conn.last_insert_rowid();
            const std::string entity = fmt::format("e{}", video);
            run("INSERT INTO media_entities (id, speaker_id, video_id, name) VALUES (?1, 's', ?2, "
                "'S')",
                entity, video);
            for (int k = 0; k < cues; ++k) {
                run("INSERT INTO subtitles (video_id, start_time, end_time, text, entity_id) "
                    "VALUES (?1, ?2, ?3, ?4, ?5)",
                    video, k * 2.0, k * 2.0 + 1.5, lines.next(), entity);
            }
            run("INSERT INTO language_sources (speaker_id, video_id, speech_date, is_processed, "
                "is_dirty, added_at) VALUES ('s', ?1, substr(?2, 1, 10), ?3, ?4, 0)",
                video, std::string(created), processed ? 1 : 0, processed ? 0 : 1);
            return conn.last_insert_rowid();
        };
        for (int day = 0; day < kDays; ++day) {
            item(day, kYearCues / kDays + (day < kYearCues % kDays ? 1 : 0), true);
        }
        new_source = item(166, kNewCues, false);
        if (auto r = tx->commit(); !r) die(r.error().text());

        auto texts = conn.query_rows(
            "SELECT s.text FROM subtitles s JOIN media_entities e ON e.id = s.entity_id JOIN "
            "language_sources l ON l.video_id = e.video_id ORDER BY l.speech_date, l.id, "
            "s.start_time",
            [](const db::Statement& st) { return st.get<std::string>(0); });
        if (!texts) die(texts.error().text());
        for (const auto& t : *texts) {
            if (!year_text.empty()) year_text += ' ';
            year_text += t;
        }
    }
    ~YearFixture() {
        pool = db::DbPool{};
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

YearFixture& year() {
    static YearFixture f;
    return f;
}

void BM_YearComputeMetrics(benchmark::State& st) {
    auto& f = year();
    double total = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        auto m = language_metrics::compute_metrics(f.year_text);
        benchmark::DoNotOptimize(m.mtld);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        st.counters["tokens"] = static_cast<double>(m.tokens);
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_YearComputeMetrics)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The texts the batch of the new source measures: the source, its week, month and year, each
// as the batch joins it (after one batch has measured the source).
struct BatchTexts {
    std::vector<std::string> texts;
};

const BatchTexts& batch_texts() {
    static const BatchTexts t = [] {
        auto& f = year();
        {
            auto c = db::db_conn(f.pool);
            if (!c) die(c.error().text());
            if (auto r = (*c)->execute("UPDATE language_sources SET is_dirty = 1 WHERE id = ?1",
                                       f.new_source);
                !r) {
                die(r.error().text());
            }
        }
        if (auto r = language_metrics::process_dirty_sources(f.pool); !r) die(r.error().text());
        auto c = db::db_conn(f.pool);
        if (!c) die(c.error().text());
        BatchTexts out;
        const std::pair<const char*, const char*> ranges[] = {{"2024-06-15", "2024-06-15"},
                                                              {"2024-06-10", "2024-06-16"},
                                                              {"2024-06-01", "2024-06-30"},
                                                              {"2024-01-01", "2024-12-31"}};
        for (const auto& [first, last] : ranges) {
            const bool source_only = std::string_view(first) == last;
            auto texts = (*c)->query_rows(
                "SELECT s.text FROM subtitles s JOIN media_entities e ON e.id = s.entity_id JOIN "
                "language_sources l ON l.video_id = e.video_id WHERE l.is_processed = 1 AND "
                "l.speech_date BETWEEN ?1 AND ?2 AND (?3 = 0 OR l.id = ?4) ORDER BY "
                "l.speech_date, l.id, s.start_time",
                [](const db::Statement& st) { return st.get<std::string>(0); }, std::string(first),
                std::string(last), source_only ? 1 : 0, f.new_source);
            if (!texts) die(texts.error().text());
            std::string joined;
            for (const auto& line : *texts) {
                if (!joined.empty()) joined += ' ';
                joined += line;
            }
            out.texts.push_back(std::move(joined));
        }
        return out;
    }();
    return t;
}

// The measures of one text by a plain pass: words cut at anything but ASCII letters and digits
// (an apostrophe or full stop between two letters kept inside), stage directions in brackets
// left out, then the same measures over their numbers. For the benchmark's texts it gives the
// tokens compute_metrics gives.
language_metrics::LexicalMetrics plain_metrics(std::string_view text, std::mt19937_64& random) {
    const auto letter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::vector<std::string> words;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const char c = text[i];
        if (c == '[' || c == '(') {
            const char close = c == '[' ? ']' : ')';
            std::size_t k = i + 1;
            while (k < n && (letter(text[k]) || digit(text[k]) || text[k] == ' ')) ++k;
            if (k < n && k > i + 1 && text[k] == close) {
                i = k + 1;
                continue;
            }
        }
        if (!letter(c) && !digit(c)) {
            ++i;
            continue;
        }
        std::string word;
        bool has_letter = false;
        while (i < n) {
            const char d = text[i];
            if (letter(d) || digit(d)) {
                has_letter = has_letter || letter(d);
                word += static_cast<char>(letter(d) ? d | 0x20 : d);
                ++i;
            } else if ((d == '\'' || d == '.') && i + 1 < n && letter(text[i + 1]) &&
                       !word.empty() && letter(word.back())) {
                word += d;
                ++i;
            } else {
                break;
            }
        }
        if (has_letter) words.push_back(std::move(word));
    }
    language_metrics::LexicalMetrics m;
    const auto ids = language_metrics::intern_tokens(words);
    m.tokens = words.size();
    m.types = ids.types;
    if (m.tokens == 0) return m;
    m.ttr = static_cast<double>(m.types) / static_cast<double>(m.tokens);
    m.mattr = language_metrics::mattr(ids);
    m.mtld = language_metrics::mtld(ids);
    m.vocd_d = language_metrics::vocd_d(ids, random);
    std::uint64_t characters = 0;
    for (const auto& w : words) characters += w.size();
    m.avg_word_length = static_cast<double>(characters) / static_cast<double>(m.tokens);
    m.avg_sentence_length = language_metrics::avg_sentence_length(text, m.tokens);
    m.is_reliable = m.tokens >= language_metrics::kReliableTokens;
    return m;
}

double plain_pass_seconds() {
    std::mt19937_64 random(1);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& text : batch_texts().texts) {
        auto m = plain_metrics(text, random);
        benchmark::DoNotOptimize(m.mtld);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The batch's floor: the plain pass over the four texts (no database, no Unicode rules).
void BM_MetricsBatchFloor(benchmark::State& st) {
    // The floor must count what the batch counts.
    std::mt19937_64 a(1), b(1);
    for (const auto& text : batch_texts().texts) {
        const auto plain = plain_metrics(text, a);
        const auto real = language_metrics::compute_metrics(text, b);
        if (plain.tokens != real.tokens || plain.types != real.types || plain.mtld != real.mtld ||
            plain.vocd_d != real.vocd_d || plain.avg_word_length != real.avg_word_length) {
            die("the plain pass measures other values than compute_metrics");
        }
    }
    double total = 0;
    for (auto _ : st) total += plain_pass_seconds();
    st.counters["tokens"] = static_cast<double>(kYearCues);
}
BENCHMARK(BM_MetricsBatchFloor)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// lang_run_batch's work for one new source of a speaker whose year holds 100,000 cues (the
// source, its week, month and year measured again whole, from the database) against the plain
// pass over the same texts, the two interleaved: counter ratio (the goal is at most 3).
void BM_MetricsBatchOneNewSource(benchmark::State& st) {
    auto& f = year();
    (void)batch_texts();
    double total = 0;
    double floor_total = 0;
    for (auto _ : st) {
        {
            auto c = db::db_conn(f.pool);
            if (!c) die(c.error().text());
            if (auto r = (*c)->execute("UPDATE language_sources SET is_dirty = 1 WHERE id = ?1",
                                       f.new_source);
                !r) {
                die(r.error().text());
            }
        }
        const auto start = std::chrono::steady_clock::now();
        auto result = language_metrics::process_dirty_sources(f.pool);
        if (!result) die(result.error().text());
        if (result->processed_count != 1 || result->affected_periods != 3) die("wrong batch");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        floor_total += plain_pass_seconds();
    }
    if (floor_total > 0) st.counters["ratio"] = total / floor_total;
}
BENCHMARK(BM_MetricsBatchOneNewSource)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

}  // namespace
