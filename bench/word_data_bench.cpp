// What the seed word dictionary costs a fresh install, from the build's seed
// (resources/lexicon/dictionary.db beside the bench's build tree):
// - the first start's dictionary work (the seed copied in, then the set-up's CEFR-J import,
//   slot-free forms and word frequencies) beside a later start's set-up of the same file, which
//   only checks its markers; the difference is the first start's extra time. Counters: the seed's
//   size and the data folder's copy after set-up, in MB;
// - loading the set-up dictionary into memory (done once, at the dictionary's first use);
// - the phrase matching of a 1,600-cue film (28,000 words) against the dictionary's phrases,
//   through their first-token index, beside trying every phrase at every position. The counter
//   x_scan is how many times faster the index is.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/paths.hpp"
#include "lexicon/dict_setup.hpp"
#include "lexicon/dictionary.hpp"
#include "lexicon/lemmatizer.hpp"
#include "lexicon/pipeline.hpp"

namespace {

using namespace vellumora;
namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "word data bench: %s\n", what.c_str());
    std::abort();
}

fs::path seed() {
    auto dir = executable_dir();
    if (!dir) die("no executable folder");
    auto path = dir->parent_path() / "resources" / "lexicon" / "dictionary.db";
    if (!fs::is_regular_file(path)) die("no seed at " + path.string());
    return path;
}

fs::path temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "vellumora-word-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) die("mkdtemp");
    return tmpl;
}

double mb(const fs::path& p) { return static_cast<double>(fs::file_size(p)) / 1e6; }

// The set-up's progress lines go to standard error; the bench's output stays readable.
struct QuietStderr {
    int saved = -1;
    QuietStderr() {
        std::fflush(stderr);
        saved = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        if (saved < 0 || null < 0 || ::dup2(null, 2) < 0) die("cannot silence standard error");
        ::close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
    }
};

// A data folder whose dictionary is set up already, removed when the bench ends.
const fs::path& set_up_folder() {
    struct Folder {
        fs::path dir = temp_dir();
        Folder() {
            QuietStderr quiet;
            if (auto r = lexicon::install_seed_dictionary(dir, seed()); !r || !*r) die("seed copy");
            lexicon::setup_dictionary(dir, lexicon::builtin_dictionary_lists());
        }
        ~Folder() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    };
    static const Folder folder;
    return folder.dir;
}

void BM_FirstStartDictionary(benchmark::State& st) {
    const auto lists = lexicon::builtin_dictionary_lists();
    double data_mb = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const auto dir = temp_dir();
        st.ResumeTiming();
        {
            QuietStderr quiet;
            auto copied = lexicon::install_seed_dictionary(dir, seed());
            if (!copied || !*copied) die("seed copy");
            lexicon::setup_dictionary(dir, lists);
        }
        st.PauseTiming();
        data_mb = mb(dir / "dictionary.db");
        fs::remove_all(dir);
        st.ResumeTiming();
    }
    st.counters["seed_mb"] = mb(seed());
    st.counters["data_mb"] = data_mb;
}
BENCHMARK(BM_FirstStartDictionary)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LaterStartDictionary(benchmark::State& st) {
    const auto& dir = set_up_folder();
    const auto lists = lexicon::builtin_dictionary_lists();
    for (auto _ : st) {
        QuietStderr quiet;
        lexicon::setup_dictionary(dir, lists);
    }
}
BENCHMARK(BM_LaterStartDictionary)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LoadLexicon(benchmark::State& st) {
    const auto path = set_up_folder() / "dictionary.db";
    std::size_t phrases = 0;
    for (auto _ : st) {
        auto lex = lexicon::load_lexicon(path);
        if (!lex) die(lex.error().text());
        phrases = lex->phrases.size();
        benchmark::DoNotOptimize(lex->words.size());
    }
    st.counters["phrases"] = static_cast<double>(phrases);
}
BENCHMARK(BM_LoadLexicon)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

struct Film {
    std::vector<lexicon::LexiconPhrase> phrases;  // longest first, as a run sorts them
    std::vector<std::vector<std::string>> cues;   // the lemmas of each cue
};

const Film& film() {
    static const Film f = [] {
        auto lex = lexicon::load_lexicon(set_up_folder() / "dictionary.db");
        if (!lex) die(lex.error().text());
        Film out;
        out.phrases = lex->phrases;
        std::stable_sort(out.phrases.begin(), out.phrases.end(), [](const auto& a, const auto& b) {
            return a.tokens.size() > b.tokens.size();
        });
        const char* lines[] = {
            "Every morning my neighbour walks her two dogs along the river before work",
            "She gave up on the plan and went back home to look after her brother",
            "The news about the new shop spread fast and people came running",
            "We picked up the pace because the train was about to leave the station",
        };
        for (int i = 0; i < 1600; ++i) {
            std::vector<std::string> lemmas;
            for (const auto& w : lexicon::split_cue_words(lines[i % 4])) {
                lemmas.push_back(lexicon::lemmatize_english(w, lex->words).first);
            }
            out.cues.push_back(std::move(lemmas));
        }
        return out;
    }();
    return f;
}

// Every phrase at every position, stopping at the first differing token: the floor the index
// is measured against (placeholders compared as plain words, which only makes it faster).
std::size_t scan(const std::vector<lexicon::LexiconPhrase>& phrases,
                 const std::vector<std::string>& lemmas) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < lemmas.size();) {
        std::size_t step = 1;
        for (const auto& p : phrases) {
            const std::size_t k = p.tokens.size();
            if (i + k > lemmas.size()) continue;
            std::size_t j = 0;
            while (j < k && p.tokens[j] == lemmas[i + j]) ++j;
            if (j == k) {
                step = k;
                ++found;
                break;
            }
        }
        i += step;
    }
    return found;
}

double scan_seconds = 0;

void BM_PhraseScan(benchmark::State& st) {
    const auto& f = film();
    double total = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t found = 0;
        for (const auto& cue : f.cues) found += scan(f.phrases, cue);
        benchmark::DoNotOptimize(found);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    scan_seconds = total / static_cast<double>(st.iterations());
}
BENCHMARK(BM_PhraseScan)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_PhraseIndex(benchmark::State& st) {
    const auto& f = film();
    double total = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        const auto index = lexicon::index_phrases(f.phrases);
        std::size_t found = 0;
        for (const auto& cue : f.cues) found += lexicon::match_phrases(index, cue).size();
        benchmark::DoNotOptimize(found);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (scan_seconds > 0) {
        st.counters["x_scan"] = scan_seconds / (total / static_cast<double>(st.iterations()));
    }
}
BENCHMARK(BM_PhraseIndex)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
