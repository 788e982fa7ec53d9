// Usage reports: merging per service, the request body, when a batch leaves, which token it
// carries, and the exit flush with its time limit.

#include "cloud/usage.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/runtime.hpp"
#include "cloud_test_support.hpp"
#include "support/wait.hpp"

namespace vellumora::cloud {
namespace {

using testing::Reply;
using namespace std::chrono_literals;

// Builds one event with its count fixed at 1, so a count in a merged result equals the number of
// events that went into it.
UsageEvent ev(UsageService s, double units, std::optional<double> aux = std::nullopt) {
    return UsageEvent{s, units, 1, aux};
}

// Azure comes first because its first event does, although its second arrives after the one from
// cartesia. The totals are 3.0 + 4.5 = 7.5 with a count of 2. Whole numbers are still written as
// doubles, so 412 becomes 412.0.
TEST(UsageMerge, SumsPerServiceInOrderOfFirstAppearance) {
    const UsageEvent events[] = {ev(UsageService::azure, 3.0), ev(UsageService::cartesia, 412),
                                 ev(UsageService::azure, 4.5)};
    const auto merged = merge_usage_events(events);
    EXPECT_EQ(usage_body(merged), R"({"events":[{"count":2,"service":"azure","units":7.5},)"
                                  R"({"count":1,"service":"cartesia","units":412.0}]})");
}

TEST(UsageMerge, AuxiliaryUnitsAddWhereTheyArePresent) {
    struct Case {
        std::optional<double> first, second, merged;
    };
    // An absent value is not a zero: one present value passes through unchanged from either side,
    // two add up (2.0 + 0.5 = 2.5), and two absent ones stay absent.
    const Case cases[] = {
        {2.0, std::nullopt, 2.0},
        {std::nullopt, 2.0, 2.0},
        {2.0, 0.5, 2.5},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const UsageEvent events[] = {ev(UsageService::runpod, 1, c.first),
                                     ev(UsageService::runpod, 1, c.second)};
        const auto merged = merge_usage_events(events);
        ASSERT_EQ(merged.size(), 1u);
        EXPECT_EQ(merged[0].units_aux, c.merged);
    }
    // 4294967295 + 2 is 4294967297, one more than 32 bits can count, so 1 is left.
    const UsageEvent big[] = {{UsageService::azure, 1, 0xFFFFFFFFu, std::nullopt},
                              {UsageService::azure, 1, 2, std::nullopt}};
    EXPECT_EQ(merge_usage_events(big)[0].count, 1u);  // 32-bit and wrapping
}

TEST(UsageBody, WritesAuxiliaryUnitsOnlyWhenPresentAndNonFiniteAsNull) {
    // JSON has no infinity or NaN. A NaN in the optional still counts as present, so its key is
    // written with null, whereas an empty optional leaves the key out.
    const UsageEvent batch[] = {
        {UsageService::runpod, std::numeric_limits<double>::infinity(), 3, 1.25},
        {UsageService::azure, 0.5, 1, std::nan("")},
    };
    EXPECT_EQ(usage_body(batch),
              R"({"events":[{"count":3,"service":"runpod","units":null,"units_aux":1.25},)"
              R"({"count":1,"service":"azure","units":0.5,"units_aux":null}]})");
}

TEST(UsageQueue, TheTwentiethEventOrTwoMinutesOfAgeMakeABatch) {
    std::vector<QueuedUsageEvent> queue;
    const SteadyTime t0 = std::chrono::steady_clock::now();
    // All these events carry the same time, so the queue has no age and only the number of events
    // can complete the batch.
    for (int i = 0; i < 19; ++i) {
        EXPECT_FALSE(queue_usage_event(queue, ev(UsageService::cartesia, 10), t0 + 119s));
    }
    // The limit counts queued events, not merged rows: 19 of one service and 1 of another make 20,
    // yet the batch holds two rows. The first has 19 × 10 = 190 units.
    auto batch = queue_usage_event(queue, ev(UsageService::azure, 2), t0 + 119s);
    ASSERT_TRUE(batch);
    EXPECT_TRUE(queue.empty());
    ASSERT_EQ(batch->size(), 2u);
    EXPECT_EQ((*batch)[0], (UsageEvent{UsageService::cartesia, 190, 19, std::nullopt}));

    // The age runs from the oldest event in the newly emptied queue. At 119999 ms it is one
    // millisecond short, and at exactly 120 s the batch leaves, with the event that completed it
    // included.
    EXPECT_FALSE(queue_usage_event(queue, ev(UsageService::azure, 1), t0));
    EXPECT_FALSE(queue_usage_event(queue, ev(UsageService::azure, 1), t0 + 119999ms));
    batch = queue_usage_event(queue, ev(UsageService::azure, 1), t0 + 120s);
    ASSERT_TRUE(batch);
    EXPECT_EQ((*batch)[0].count, 3u);
}

// The queue and the last token live in the fixture's cloud object and carry over between calls
// within a test, which is why some events below are recorded without a token.
class UsageReportTest : public testing::CloudTest {
  protected:
    void record(int n, UsageService s, double units, std::optional<std::string_view> token) {
        for (int i = 0; i < n; ++i) record_usage(cloud, runtime, ev(s, units), token);
    }
    // Waits for the send tasks started so far.
    void settle() { runtime.shutdown(); }
    std::vector<testing::RecordedRequest> sent() const {
        return proxy.received(testing::kUsagePath);
    }
    // settle() shuts this runtime down, so a test that records again afterwards makes a second
    // one.
    Runtime runtime{2, 2};
};

TEST_F(UsageReportTest, TheTwentiethEventSendsTheMergedTotals) {
    record(19, UsageService::cartesia, 5, "jwt-1");
    EXPECT_EQ(proxy.usage_count(), 0u);
    record(1, UsageService::azure, 1.5, std::nullopt);
    // The send runs as a task of the runtime, so its arrival is awaited before the shutdown.
    ASSERT_TRUE(proxy.server().wait_for_requests(1));
    settle();
    const auto reqs = sent();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    // The event recorded without a token goes with the last one given.
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer jwt-1");
    EXPECT_TRUE(reqs[0].header("content-type").starts_with("application/json"));
    EXPECT_EQ(reqs[0].body, R"({"events":[{"count":19,"service":"cartesia","units":95.0},)"
                            R"({"count":1,"service":"azure","units":1.5}]})");
}

TEST_F(UsageReportTest, AnOldQueueLeavesWithTheNextEvent) {
    record(1, UsageService::runpod, 30, "jwt");
    clock.advance(120s);
    // The first event is now exactly 120 s old, so this one completes the batch and goes out with
    // it: 30 + 12.5 = 42.5.
    record(1, UsageService::runpod, 12.5, std::nullopt);
    settle();
    const auto reqs = sent();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, R"({"events":[{"count":2,"service":"runpod","units":42.5}]})");
}

TEST_F(UsageReportTest, ExitSendsWhatIsQueuedOnceAndNothingWhenEmpty) {
    flush_usage(cloud);
    EXPECT_EQ(proxy.usage_count(), 0u);

    record(2, UsageService::azure, 3, "jwt-x");
    // The requests are read without settle(), because the flush itself makes the request before it
    // returns. The second flush finds an empty queue and sends nothing.
    flush_usage(cloud);
    flush_usage(cloud);
    const auto reqs = sent();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer jwt-x");
    EXPECT_EQ(reqs[0].body, R"({"events":[{"count":2,"service":"azure","units":6.0}]})");
}

TEST_F(UsageReportTest, ABatchWithoutAnyTokenIsDroppedForGood) {
    // Twenty events complete a batch and so leave the queue, even though there is no token to send
    // them with.
    record(20, UsageService::cartesia, 1, std::nullopt);
    settle();
    EXPECT_EQ(proxy.usage_count(), 0u);
    // A token arriving later does not bring the dropped batch back.
    Runtime later(1, 1);
    record_usage(cloud, later, ev(UsageService::azure, 1), "jwt");
    flush_usage(cloud);
    const auto reqs = sent();
    ASSERT_EQ(reqs.size(), 1u);
    // A count of 1 shows that none of the twenty earlier events were kept.
    EXPECT_EQ(reqs[0].body, R"({"events":[{"count":1,"service":"azure","units":1.0}]})");
}

TEST_F(UsageReportTest, AFailedBatchIsDroppedAndTheNextIsSent) {
    proxy.server().on_sequence("POST", testing::kUsagePath,
                               {{.status = 500, .body = "boom"}, {.status = 204}});
    record(20, UsageService::cartesia, 1, "jwt");
    // Waiting here makes sure that the first batch gets the 500. Otherwise the flush below could
    // reach the proxy first and take that reply.
    ASSERT_TRUE(proxy.server().wait_for_requests(1));
    record(1, UsageService::azure, 2, std::nullopt);
    flush_usage(cloud);
    settle();
    const auto reqs = sent();
    ASSERT_EQ(reqs.size(), 2u);
    // Only the azure event is in the second request: a batch that got an error is not put back in
    // the queue.
    EXPECT_EQ(reqs[1].body, R"({"events":[{"count":1,"service":"azure","units":2.0}]})");
}

TEST_F(UsageReportTest, SendFailuresAreReported) {
    const UsageEvent batch[] = {ev(UsageService::azure, 1)};
    EXPECT_EQ(send_usage_batch(batch, std::nullopt).error().text(), "no jwt");
    proxy.usage_reply({.status = 401, .body = "x"});
    EXPECT_EQ(send_usage_batch(batch, "jwt").error().text(), "usage proxy 401 Unauthorized");
    // Any 2xx status counts as success, even one without a standard name. The next case shows that
    // an error status without a name gets a placeholder text.
    proxy.usage_reply({.status = 299});
    EXPECT_TRUE(send_usage_batch(batch, "jwt"));
    proxy.usage_reply({.status = 599});
    EXPECT_EQ(send_usage_batch(batch, "jwt").error().text(),
              "usage proxy 599 <unknown status code>");
    // A URL of just a slash counts as none. This call lacks both the URL and the token, and the
    // error shows that the URL is checked first.
    testing::ScopedEnv slashes("QUILLMERE_PROXY_URL", "/");
    EXPECT_EQ(send_usage_batch(batch, std::nullopt).error().text(), "no proxy url");
}

TEST_F(UsageReportTest, QuittingNeverWaitsLongOnASilentProxy) {
    // The reply is delayed far beyond the 10 s allowed below, so code that waited for it would
    // fail the test.
    proxy.usage_reply({.delay = 60s});
    // One batch already on its way when the exit comes, and one still queued.
    record(20, UsageService::cartesia, 1, "jwt");
    ASSERT_TRUE(proxy.server().wait_for_requests(1));
    record(1, UsageService::azure, 1, std::nullopt);

    const auto start = std::chrono::steady_clock::now();
    // The 300 ms limit the flush of the queued event. settle() must then also end without waiting
    // for the reply to the batch that is already on its way.
    flush_usage(cloud, 300ms);
    settle();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // Both requests reached the proxy, although neither was answered in time.
    EXPECT_EQ(proxy.usage_count(), 2u);
}

}  // namespace
}  // namespace vellumora::cloud
