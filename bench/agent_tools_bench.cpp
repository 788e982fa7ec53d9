// The page-text functions of the agent's web tools over a 5 MiB page of ordinary markup (nested
// blocks, paragraphs with inline tags and entities, navigation lists, scripts and styles, and a
// link every few hundred bytes, relative and absolute). The goal is at least 100 MB/s for each
// (the benchmark's bytes_per_second).

#include <cstddef>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "agent/crawl_links.hpp"
#include "agent/web_fetch.hpp"

namespace {

using namespace vellumora;

// Builds one synthetic HTML page in memory and times two functions over it, turning it into text
// and collecting its links. Both benchmarks borrow the same string, which is made on first use and
// not changed afterwards, so their throughput figures rest on identical input. Each fetches the
// page before its loop starts, which keeps the building out of the measured time.
constexpr std::size_t kPageBytes = 5u << 20;

std::string make_page() {
    // The fixed seed makes repeated runs of one build produce the same page, so their timings can
    // be compared.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> id(1, 400);
    std::uniform_int_distribution<int> article(1, 100'000);
    const char* const words[] = {"cherry",   "blossom", "festival", "the",   "crowd",
                                 "gathered", "under",   "trees",    "&amp;", "evening",
                                 "lanterns", "river",   "&nbsp;",   "quiet"};
    std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
    std::string page =
        "<!DOCTYPE html><html><head><title>Bench</title>"
        "<style>body { margin: 0 } .nav > a { color: red }</style></head><body>";
    // The size is tested only between blocks, so the page ends slightly above 5,242,880 bytes with
    // its last block whole.
    while (page.size() < kPageBytes) {
        // Kinds 0, 1 and 2 each come up about one time in ten; the other seven values give the
        // paragraph block.
        switch (kind(rng)) {
            case 0:
                page += "<nav class=\"menu\"><ul>";
                for (int i = 0; i < 6; ++i)
                    page +=
                        fmt::format("<li><a href=\"/section/{}\">Section {}</a></li>", id(rng), i);
                page += "</ul></nav>\n";
                break;
            case 1:
                // Doubled braces are fmt's escape for a single one. The bare < and > in the script
                // are not tags.
                page += fmt::format(
                    "<script type=\"text/javascript\">var x = {}; if (x < 3 && x > 1) {{ go(); "
                    "}}</script>\n",
                    id(rng));
                break;
            case 2:
                page += fmt::format(
                    "<div class=\"card\"><h2>Heading {}</h2><a class='more' data-id=\"{}\" "
                    "href='https://other.example/{}?a=1&amp;b=2#frag'>more</a></div>\n",
                    id(rng), id(rng), article(rng));
                break;
            default: {
                page += "<div class=\"content\"><p>";
                for (int i = 0; i < 60; ++i) {
                    page += words[word(rng)];
                    // Of the 60 words, those at i = 16, 33 and 50 are followed by a comma.
                    page += i % 17 == 16 ? ", " : " ";
                    if (i == 30)
                        page += fmt::format("<a href=\"../article/{}.html\">link</a> <b>bold</b> ",
                                            article(rng));
                }
                page += "</p><br></div>\n";
            }
        }
    }
    return page + "</body></html>";
}

const std::string& page() {
    static const std::string p = make_page();
    return p;
}

void BM_HtmlToText(benchmark::State& state) {
    const std::string& html = page();
    for (auto _ : state) benchmark::DoNotOptimize(agent::html_to_text(html));
    // Uses the real page length, since it exceeds kPageBytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_HtmlToText)->Unit(benchmark::kMillisecond);

void BM_ExtractLinks(benchmark::State& state) {
    const std::string& html = page();
    // The result is dereferenced unchecked, so this address must parse. It gives relative links
    // such as ../article/5.html something to resolve against.
    const auto base = *agent::parse_crawl_url("https://site.example/guide/intro");
    for (auto _ : state) benchmark::DoNotOptimize(agent::extract_links(html, base));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_ExtractLinks)->Unit(benchmark::kMillisecond);

}  // namespace
