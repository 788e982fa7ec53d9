// The vocabulary card commands through the headless host, on a real database file, real files in
// the card-media folder and the real ffmpeg; the seams of later areas filled by recording fakes.

#include <atomic>
#include <mutex>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "media/fixture.hpp"
#include "media/note_hooks.hpp"
#include "support/speech_audio.hpp"
#include "vocabulary/card_media.hpp"
#include "vocabulary/card_speech.hpp"
#include "vocabulary/card_tts_spec.hpp"
#include "vocabulary/sentence_spawner.hpp"
#include "vocabulary/voice_capture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Notes each request for a card sentence instead of starting any work. Requests for cards made
// from a cue go to one list by card id; the others go to a second list as "id surface target", so
// a test can tell which way a card took.
class CountingSpawner final : public vocabulary::CardSentenceSpawner {
  public:
    void spawn_card_sentence(const vocabulary::VocabCard& card) override {
        cue_cards.push_back(card.card_id);
    }
    void spawn_card_sentence_task(const std::string& id, const std::string& surface,
                                  const std::string& target, const std::string&) override {
        tasks.push_back(id + " " + surface + " " + target);
    }
    std::vector<std::string> cue_cards, tasks;
};

// Stands in for card speech without making a sound. The local calls report success at once, and
// the cloud ones fail with "unused", so a test that strays into them gets an error rather than a
// network request.
class SilentSpeech final : public vocabulary::CardSpeech {
  public:
    bool local_voice_available() override { return true; }
    Result<fs::path> synthesize_card_clip(const std::string&, const std::string& key,
                                          const vocabulary::EffectiveTts&, bool) override {
        // Only a path is made up; no file is written there, which is enough because playing it
        // does nothing either.
        return fs::path("/tmp/" + key + ".wav");
    }
    Result<vocabulary::CloudClip> cloud_card_clip(const std::string&, const std::string&,
                                                  const std::string&, const std::string&,
                                                  const vocabulary::EffectiveTts&, bool) override {
        return fail("unused");
    }
    Result<void> play_wav_file(const fs::path&, float) override { return {}; }
    Result<void> speak_with_os_voice(const std::string&, std::uint32_t, float) override {
        return {};
    }
    Result<void> speak_card_fallback(const std::string&, std::uint32_t, float) override {
        return {};
    }
    void raise_stop_flag() override { ++stops; }
    Result<std::string> cloud_credential(const std::optional<std::string>&) override {
        return fail("unused");
    }
    void record_usage(const std::optional<std::string>&, std::uint64_t) override {}
    // Atomic, so that a stop raised on one thread can be counted from another.
    std::atomic<int> stops{0};
};

class VocabularyCommands : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        // This needs the host that the base SetUp has made, so it comes second.
        host->app().states().manage<vocabulary::CardSentenceSpawner>(spawner);
    }
    // A failed assertion leaves only this helper. The test that called it goes on, though it is
    // marked as failed.
    template <class... A>
    void exec(std::string_view sql, const A&... args) {
        auto conn = db::db_conn(pool());
        ASSERT_TRUE(conn);
        auto r = (*conn)->execute(sql, args...);
        ASSERT_TRUE(r) << r.error().text();
    }
    // Gives -1 when the query fails or finds nothing, a value that no count or row id in these
    // tests can have.
    std::int64_t number(std::string_view sql) {
        auto conn = db::db_conn(pool());
        auto r = (*conn)->query_scalar<std::int64_t>(sql);
        EXPECT_TRUE(r) << r.error().text();
        return r && *r ? **r : -1;
    }
    // A library item with one cue; the cue's id.
    std::int64_t cue(const std::string& text = "She was running late.") {
        // The counter gives every item its own path, v1.mp4, v2.mp4 and so on, so a test can call
        // this more than once.
        exec("INSERT INTO videos (path, title) VALUES (?1, 'Lesson')",
             (media_dir / ("v" + std::to_string(++items) + ".mp4")).string());
        // The highest id is the row just inserted, as ids grow with each insert here.
        const auto video = number("SELECT MAX(id) FROM videos");
        exec(
            "INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, 1.25, 2.5, "
            "?2)",
            video, text);
        return number("SELECT MAX(id) FROM subtitles");
    }
    std::string add(std::int64_t subtitle, const std::string& word) {
        return ok("vocab_add_card", {{"subtitleId", subtitle}, {"targetWord", word}})["cardId"];
    }
    json card(const std::string& id) { return ok("vocab_get_study_card", {{"cardId", id}}); }
    // Looks the card up in the full list, which has fields such as tags and deck name that the
    // tests read from there. A card that is not listed gives a JSON null.
    json listed(const std::string& id) {
        for (auto& item : ok("vocab_list_all_cards")) {
            if (item["cardId"] == id) return item;
        }
        return nullptr;
    }

    // A fresh host whose stand-ins `register_first` puts in before setup, which keeps them.
    template <class F>
    void restart_with(F register_first) {
        // The old host is destroyed before the new one is made, so the two never run side by side
        // on the same files.
        host.reset();
        host::HostOptions opts;
        opts.opener = opener;
        opts.dialogs = dialogs;
        host = std::make_unique<host::Host>(opts);
        register_first(host->app().states());
        // A failure here returns only from this function, which is why the callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(host->setup());
    }

    // Held by the fixture as well as the host, so the recorded lists stay readable whatever
    // happens to the host.
    std::shared_ptr<CountingSpawner> spawner = std::make_shared<CountingSpawner>();
    int items = 0;
};

TEST_F(VocabularyCommands, ACardFromACue) {
    const auto subtitle = cue();
    // Covers the clean-up of the arguments: the word loses its capital and its exclamation mark,
    // and the blank deck and note count as absent.
    const auto made = ok("vocab_add_card", {{"subtitleId", subtitle},
                                            {"targetWord", "Running!"},
                                            {"cardTypeId", "classic"},
                                            {"deckId", "   "},
                                            {"userNote", "  "}});
    EXPECT_EQ(made["created"], true);
    const std::string id = made["cardId"];
    EXPECT_TRUE(std::regex_match(id, std::regex("vc_[0-9a-f]{20,}")));
    const auto c = card(id);
    EXPECT_EQ(c["targetWord"], "running");
    EXPECT_EQ(c["surfaceForm"], "running");
    // The span is a start and an exclusive end: "She was " takes 8 characters and "running" 7
    // more, so 8 to 15.
    EXPECT_EQ(c["targetSpan"], json::array({8, 15}));
    EXPECT_EQ(c["analysisState"], "pending");
    EXPECT_EQ(c["mediaTitle"], "Lesson");
    ASSERT_EQ(c["forms"].size(), 1u);
    EXPECT_EQ(c["forms"][0]["isPrimary"], true);
    // Packs both times into one number so that a single query checks them. The cue's 1.25 s and
    // 2.5 s become 1250 and 2500 ms, giving 12502500.
    EXPECT_EQ(number("SELECT start_ms * 10000 + end_ms FROM vocab_cards"), 1250 * 10000 + 2500);
    // The built-in type "classic" is stored as NULL, just like a deck or note left blank.
    EXPECT_EQ(number("SELECT card_type_id IS NULL AND deck_id IS NULL AND user_note IS NULL FROM "
                     "vocab_cards"),
              1);
    EXPECT_EQ(spawner->cue_cards, std::vector<std::string>{id});

    // "running" is what "Running!" was reduced to, so the existing card is returned and no second
    // sentence is asked for.
    const auto again = ok("vocab_add_card", {{"subtitleId", subtitle}, {"targetWord", "running"}});
    EXPECT_EQ(again, (json{{"cardId", id}, {"created", false}}));
    EXPECT_EQ(spawner->cue_cards.size(), 1u);
    // Digits do not count as a word, so nothing is left of "42" after the clean-up.
    EXPECT_EQ(error("vocab_add_card", {{"subtitleId", subtitle}, {"targetWord", "42"}}),
              "target_word is empty");
    EXPECT_EQ(error("vocab_add_card", {{"subtitleId", 999}, {"targetWord", "x"}}),
              "Query returned no rows");

    // A word found only inside another word still makes a card, unlocated.
    const auto rerun = cue("They rerun it.");
    EXPECT_EQ(card(add(rerun, "run"))["targetSpan"], json::array({0, 0}));
}

TEST_F(VocabularyCommands, ManualCards) {
    const json base{{"targetWord", "Ran"}, {"sentence", "I ran."}};
    // Works on a copy of the base, and a key given again replaces the base value, so each case
    // states only what differs from a valid card.
    auto with = [&](json more) {
        json args = base;
        args.update(more);
        return args;
    };
    // A name that climbs out of the folder is refused as a name, with a different message from the
    // one for a plain name whose file is missing.
    EXPECT_EQ(
        error("vocab_add_manual_card", with({{"mediaFile", "../x.jpg"}, {"mediaKind", "image"}})),
        "invalid media filename");
    EXPECT_EQ(error("vocab_add_manual_card", with({{"mediaFile", "a.jpg"}})),
              "mediaFile and mediaKind must be set together");
    EXPECT_EQ(
        error("vocab_add_manual_card", with({{"mediaFile", "a.jpg"}, {"mediaKind", "audio"}})),
        "unknown media kind: audio");
    EXPECT_EQ(
        error("vocab_add_manual_card", with({{"mediaFile", "a.jpg"}, {"mediaKind", "image"}})),
        "media file not found");
    EXPECT_EQ(error("vocab_add_manual_card", with({{"sentence", " \n"}})), "sentence is empty");
    // None of the five refused calls left a row behind.
    EXPECT_EQ(number("SELECT COUNT(*) FROM vocab_cards"), 0);

    // The image must be stored first, since a card may only name a file that is already in the
    // folder.
    const std::string picture = ok("vocab_store_card_image", {{"imageBytes", {1, 2, 3}}})["file"];
    const auto made =
        ok("vocab_add_manual_card", with({{"mediaFile", picture}, {"mediaKind", "image"}}));
    EXPECT_EQ(made["created"], true);
    const auto c = card(made["cardId"]);
    EXPECT_EQ(c["mediaTitle"], "My Words");
    EXPECT_EQ(c["mediaKind"], "image");
    EXPECT_EQ(c["mediaPath"], (*vocabulary::card_media_dir() / picture).string());
    // The word is lowered to "ran", and with no separate surface form given, both places hold the
    // same word.
    EXPECT_EQ(spawner->tasks,
              std::vector<std::string>{made["cardId"].get<std::string>() + " ran ran"});
    // Another sentence with the same word is the same card.
    EXPECT_EQ(ok("vocab_add_manual_card", with({{"sentence", "We ran home."}}))["created"], false);
}

TEST_F(VocabularyCommands, AnEmptyCollection) {
    EXPECT_EQ(ok("vocab_count_all"), json::array({0, 0}));
    EXPECT_EQ(ok("srs_due_total"), 0);
    // Even with no decks there is one entry, with a null id and an empty name, for the cards that
    // belong to no deck.
    EXPECT_EQ(ok("vocab_deck_list"), json::parse(R"([{"id":null,"name":"","total":0,"due":0}])"));
    // Compared as raw text, which pins the order of the keys as well as their values.
    EXPECT_EQ(
        call("card_type_list").body,
        R"([{"id":"classic","name":"Classic","builtin":true},{"id":"typein","name":"Type-in","builtin":true}])");
    EXPECT_EQ(ok("vocab_list_all_cards"), json::array());
    EXPECT_EQ(ok("vocab_get_all_due_cards"), json::array());
    EXPECT_EQ(ok("vocab_get_stats")["total"], 0);
}

TEST_F(VocabularyCommands, DecksTagsTypesAndLanguages) {
    const std::string deck = ok("vocab_deck_create", {{"name", "  Verbs  "}});
    // The id is "vd_" and a random UUID: the fixed 4 is its version, and the digit from 8 to b its
    // variant.
    EXPECT_TRUE(std::regex_match(
        deck, std::regex("vd_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << deck;
    const auto subtitle = cue();
    const auto a = add(subtitle, "running");
    const auto b = add(subtitle, "late");
    // Type ids and language codes are matched with their case, so "Classic" and "EN" are both
    // unknown.
    EXPECT_EQ(error("vocab_set_cards_type", {{"cardIds", {a}}, {"cardTypeId", "Classic"}}),
              "unknown card type: Classic");
    EXPECT_EQ(error("vocab_set_cards_lang", {{"cardIds", {a}}, {"lang", "EN"}}),
              "unknown-language: EN");
    // The answer is the number of cards changed.
    EXPECT_EQ(ok("vocab_set_cards_lang", {{"cardIds", {a, b}}, {"lang", "es"}}), 2);
    ok("vocab_set_cards_deck", {{"cardIds", {a}}, {"deckId", deck}});
    ok("vocab_set_cards_suspended", {{"cardIds", {b}}, {"suspended", true}});
    const auto decks = ok("vocab_deck_list");
    // The entry for cards without a deck comes first, so the created deck is at index 1, its name
    // trimmed.
    EXPECT_EQ(decks[1]["name"], "Verbs");
    EXPECT_EQ(decks[1]["total"], 1);
    EXPECT_EQ(decks[0]["due"], 0);  // the card without a deck is suspended

    ok("vocab_card_set_organization",
       {{"cardId", a}, {"deckId", deck}, {"tags", {"b", "a", "c", "c"}}});
    EXPECT_EQ(error("vocab_tag_rename", {{"old", "a"}, {"new", "  "}}), "empty tag name");
    // The new name is trimmed to "b", which the card already has, so the two tags merge: b, a, c
    // becomes b, c.
    ok("vocab_tag_rename", {{"old", "a"}, {"new", " b "}});
    EXPECT_EQ(listed(a)["tags"], json::array({"b", "c"}));
    // The added tag is trimmed as well. With c deleted next, b and new remain.
    ok("vocab_set_cards_tag", {{"cardIds", {a, b}}, {"tag", " new "}, {"add", true}});
    ok("vocab_tag_delete", {{"tag", "c"}});
    EXPECT_EQ(listed(a)["tags"], json::array({"b", "new"}));
    EXPECT_EQ(listed(a)["deckName"], "Verbs");
    // Deleting a deck keeps its cards; they only lose their deck.
    ok("vocab_deck_delete", {{"id", deck}});
    EXPECT_EQ(listed(a)["deckId"], nullptr);
}

TEST_F(VocabularyCommands, MediaFiles) {
    // These three bytes open a JPEG file, which is where the extension comes from. The same bytes
    // give the same name, so storing them twice yields one file.
    const auto first = ok("vocab_store_card_image", {{"imageBytes", {255, 216, 255}}});
    const auto second = ok("vocab_store_card_image", {{"imageBytes", {255, 216, 255}}});
    EXPECT_EQ(first, second);
    EXPECT_TRUE(
        std::regex_match(first["file"].get<std::string>(), std::regex("[0-9a-f]{16}\\.jpg")));
    EXPECT_EQ(error("vocab_store_card_image", {{"imageBytes", json::array()}}), "empty image");
    EXPECT_EQ(error("vocab_store_card_video", {{"sourcePath", make_file("x.avi").string()}}),
              "unsupported video type; allowed: mp4, m4v, webm, mov");
    const auto big = make_file("big.mp4", "");
    // Grows the empty file to one byte over the limit without writing 50 MB of data. The message
    // rounds the size, so it shows the limit twice.
    fs::resize_file(big, vocabulary::kMaxCardVideoBytes + 1);
    EXPECT_EQ(error("vocab_store_card_video", {{"sourcePath", big.string()}}),
              "video is 50 MB; the limit is 50 MB");
    const auto clip = ok("vocab_store_card_video", {{"sourcePath", make_media("c.mp4").string()}});

    // Replacing a card's picture removes the old file unless another card uses it.
    const auto subtitle = cue();
    const auto a = add(subtitle, "running");
    const auto b = add(subtitle, "late");
    const std::string picture = first["file"];
    ok("vocab_set_card_media", {{"cardId", a}, {"mediaFile", picture}, {"mediaKind", "image"}});
    ok("vocab_set_card_media", {{"cardId", b}, {"mediaFile", picture}, {"mediaKind", "image"}});
    // Card a lets go of the picture, but b still uses it, so the file has to stay.
    ok("vocab_set_card_media",
       {{"cardId", a}, {"mediaFile", clip["file"]}, {"mediaKind", "video"}});
    EXPECT_TRUE(fs::exists(first["path"].get<std::string>()));
    // With b deleted nothing uses the picture any more, and the file goes with the card.
    ok("vocab_delete_card", {{"cardId", b}});
    EXPECT_FALSE(fs::exists(first["path"].get<std::string>()));
    // A file without a kind is refused, and the clip stays on the card for the next step.
    EXPECT_EQ(error("vocab_set_card_media", {{"cardId", a}, {"mediaFile", picture}}),
              "mediaFile and mediaKind must be set together");
    // Two nulls together remove the media. The clip had no other user, so its file is deleted.
    ok("vocab_set_card_media", {{"cardId", a}, {"mediaFile", nullptr}, {"mediaKind", nullptr}});
    EXPECT_FALSE(fs::exists(clip["path"].get<std::string>()));
    // Deleting a card that does not exist is no error.
    EXPECT_EQ(ok("vocab_delete_card", {{"cardId", "nope"}}), nullptr);
}

TEST_F(VocabularyCommands, PronunciationIpaAndGrammar) {
    const auto a = add(cue(), "running");
    const auto wav = media_dir / "take.wav";
    write_wav(wav, std::vector<float>(44100, 0.1f), {.sample_rate = 44100, .channels = 2});
    ok("vocab_upload_card_audio", {{"cardId", a}, {"accent", "us"}, {"sourcePath", wav.string()}});
    EXPECT_EQ(listed(a)["hasAudioUs"], true);
    EXPECT_EQ(listed(a)["hasAudioUk"], false);
    // The file type is judged before anything is replaced, and the list differs from the one for
    // recordings: ogg may be uploaded but, as shown below, not recorded.
    EXPECT_EQ(
        error("vocab_upload_card_audio",
              {{"cardId", a}, {"accent", "us"}, {"sourcePath", make_file("a.flac").string()}}),
        "unsupported audio type; allowed: wav, mp3, m4a, ogg");
    EXPECT_EQ(error("vocab_upload_card_audio",
                    {{"cardId", a}, {"accent", "US"}, {"sourcePath", wav.string()}}),
              "unknown accent: US");
    EXPECT_EQ(error("vocab_record_card_audio",
                    {{"cardId", a}, {"accent", "us"}, {"dataBase64", "AAAA"}, {"ext", "ogg"}}),
              "unsupported recording type: ogg");
    ok("vocab_clear_card_audio", {{"cardId", a}, {"accent", "us"}});
    EXPECT_EQ(listed(a)["hasAudioUs"], false);

    // The slashes around a transcription and the spaces outside them are taken off before it is
    // stored.
    ok("vocab_set_card_ipa", {{"cardId", a}, {"accent", "uk"}, {"ipa", " /tɛst/ "}});
    EXPECT_EQ(card(a)["ipaUk"], "tɛst");
    // One character over the limit of 40.
    EXPECT_EQ(error("vocab_set_card_ipa",
                    {{"cardId", a}, {"accent", "uk"}, {"ipa", std::string(41, 'a')}}),
              "transcription is too long (max 40 characters)");
    // Four readings become two. The first two are equal once trimmed and lowered, so one is kept,
    // and the adjective with the form "base" is dropped.
    const auto stored =
        ok("vocab_set_card_grammar",
           {{"cardId", a}, {"readings", json::parse(R"([{"pos":" Noun ","form":" PLURAL "},
                              {"pos":"noun","form":"plural"},{"pos":"verb","form":"past"},
                              {"pos":"adjective","form":"base"}])")}});
    EXPECT_EQ(stored,
              json::parse(R"([{"pos":"noun","form":"plural"},{"pos":"verb","form":"past"}])"));
    EXPECT_EQ(card(a)["grammar"], stored);
    // A reading without its form fails while the arguments are read. Only the start of the message
    // is checked, as the rest depends on the parser's wording.
    EXPECT_TRUE(error("vocab_set_card_grammar",
                      {{"cardId", a}, {"readings", json::parse(R"([{"pos":"noun"}])")}})
                    .starts_with("invalid args `readings` for command `vocab_set_card_grammar`"));

    // An edit of the note alone keeps IPA and grammar; a new word clears both.
    ok("vocab_update_card", {{"cardId", a},
                             {"targetWord", "Running"},
                             {"sentence", "She was running late."},
                             {"userNote", "n"}});
    EXPECT_EQ(card(a)["ipaUk"], "tɛst");
    EXPECT_EQ(card(a)["grammar"].size(), 2u);
    ok("vocab_update_card",
       {{"cardId", a}, {"targetWord", "late"}, {"sentence", "She was running late."}});
    EXPECT_EQ(card(a)["ipaUk"], nullptr);
    EXPECT_EQ(card(a)["grammar"], json::array());
    // The card itself came from a cue, which is recorded in the other list, so neither of these
    // two tasks stems from its creation.
    EXPECT_EQ(spawner->tasks.size(), 2u);
}

TEST_F(VocabularyCommands, RatingPreviewAndCachedAnswer) {
    const auto a = add(cue(), "running");
    // The intervals are in milliseconds: one minute twice, ten minutes, then seven days (7 *
    // 86400000).
    EXPECT_EQ(ok("vocab_preview_intervals", {{"cardId", a}}),
              json::array({60000, 60000, 600000, 604800000}));
    // Ratings are matched with their case. The refusal must leave neither a log row nor a changed
    // state, which the next two checks confirm.
    EXPECT_EQ(error("vocab_rate_card", {{"cardId", a}, {"rating", "good"}}),
              "Unknown rating: good");
    EXPECT_EQ(number("SELECT COUNT(*) FROM review_logs"), 0);
    EXPECT_EQ(card(a)["learningState"], "New");
    const auto state = ok("vocab_rate_card", {{"cardId", a}, {"rating", "Good"}});
    EXPECT_EQ(state["learningState"], "Learning");
    // The log holds the state the card had before the rating, so it says New while the card is
    // already Learning.
    EXPECT_EQ(number("SELECT COUNT(*) FROM review_logs WHERE learning_state = 'New'"), 1);

    // A rating whose log cannot be written leaves the schedule as it was.
    exec("DROP TABLE reward_events");
    EXPECT_FALSE(call("vocab_rate_card", {{"cardId", a}, {"rating", "Good"}}).ok);
    EXPECT_EQ(card(a)["learningState"], "Learning");
    // The step is still the one reached by the first rating, so the failed one was rolled back as
    // a whole.
    EXPECT_EQ(card(a)["currentStepIndex"], 1);

    EXPECT_EQ(ok("vocab_cached_answer", {{"cardId", a}}), nullptr);
    exec("UPDATE vocab_cards SET cached_answer = ?1",
         std::string(R"({"definition":"  ","contextualMeaning":"c","exampleSentences":[],)"
                     R"("spokenAnswer":"s"})"));
    // A cached answer with a blank definition is treated as no answer at all.
    EXPECT_EQ(ok("vocab_cached_answer", {{"cardId", a}}), nullptr);
    exec("UPDATE vocab_cards SET cached_answer = ?1",
         std::string(R"({"definition":"d","contextualMeaning":"c","exampleSentences":[],)"
                     R"("spokenAnswer":"s"})"));
    // The stored answer has no categories, and the reply fills them in as an empty list.
    EXPECT_EQ(ok("vocab_cached_answer", {{"cardId", a}})["categories"], json::array());
}

TEST_F(VocabularyCommands, StatisticsRange) {
    const auto a = add(cue(), "running");
    // A creation time this close to 1970 lies far outside the default range, so the daily list is
    // empty.
    exec("UPDATE vocab_cards SET created_at = 1000 WHERE card_id = ?1", a);
    EXPECT_EQ(ok("vocab_get_stats")["dailyAdded"], json::array());
    // A negative range lifts the limit, and the old card shows up as the only day.
    EXPECT_EQ(ok("vocab_get_stats", {{"rangeDays", -5}})["dailyAdded"].size(), 1u);
}

// Every re-index the note changes ask for.
class RecordingNoteMaintenance final : public media::NoteMaintenance {
  public:
    void schedule_legacy_note_cleanup(std::int64_t) override {}
    void schedule_note_reindex(std::int64_t note_id) override {
        // Taken on both sides, so a re-index asked for on another thread cannot collide with the
        // test reading the list.
        std::scoped_lock guard(lock);
        reindexed.push_back(note_id);
    }
    // Returns a copy, which stays unchanged while further requests come in.
    std::vector<std::int64_t> asked() {
        std::scoped_lock guard(lock);
        return reindexed;
    }

  private:
    std::mutex lock;
    std::vector<std::int64_t> reindexed;
};

// The study notes over the notes store: a save that wrote the body announces the note and asks
// for its re-index (an editor open on it reloads, memory search follows); one that changed
// nothing sends nothing.
TEST_F(VocabularyCommands, StudyNotesAreSavedListedAndAnnounced) {
    auto index = std::make_shared<RecordingNoteMaintenance>();
    ASSERT_NO_FATAL_FAILURE(
        restart_with([&](StateRegistry& states) { states.manage<media::NoteMaintenance>(index); }));
    // Goes through all events of the host each time it is called, so the counts below are running
    // totals, not what is new since the last call.
    auto changes = [&] {
        std::vector<json> out;
        for (const auto& e : host->events()) {
            if (e.event == "note-changed") out.push_back(json::parse(e.payload_json));
        }
        return out;
    };
    (void)cue();  // media 1, "Lesson"
    (void)cue();  // media 2
    // An existing item without a note gives an empty text, while an unknown item is an error.
    EXPECT_EQ(ok("get_study_note", {{"videoId", 1}}), "");
    EXPECT_EQ(error("get_study_note", {{"videoId", 99}}), "Query returned no rows");

    EXPECT_EQ(ok("save_study_note", {{"videoId", 1}, {"content", "<p>The <b>CAFÉ</b> scene</p>"}}),
              nullptr);
    EXPECT_EQ(ok("get_study_note", {{"videoId", 1}}), "<p>The <b>CAFÉ</b> scene</p>");
    const auto first = changes();
    ASSERT_EQ(first.size(), 1u);
    // The note's id is not known beforehand, so it is taken from the first event and then used to
    // check the later ones.
    const std::int64_t note = first[0]["note_id"];
    EXPECT_EQ(first[0], (json{{"note_id", note}, {"video_id", 1}, {"rev", 1}}));
    EXPECT_EQ(index->asked(), std::vector<std::int64_t>{note});

    // The same body again, a blank note where there is none, an unknown item: nothing is sent.
    EXPECT_EQ(ok("save_study_note", {{"videoId", 1}, {"content", "<p>The <b>CAFÉ</b> scene</p>"}}),
              nullptr);
    EXPECT_EQ(ok("save_study_note", {{"videoId", 2}, {"content", "<p> </p>"}}), nullptr);
    EXPECT_EQ(ok("save_study_note", {{"videoId", 99}, {"content", "<p>x</p>"}}), nullptr);
    // Still one event and one re-index after the three saves above, although each of them reported
    // success.
    EXPECT_EQ(changes().size(), 1u);
    EXPECT_EQ(index->asked().size(), 1u);
    // This row is an internal one that must not carry a study note, so the save is refused, not
    // passed over in silence like the unknown item.
    exec("INSERT INTO videos (path, kind) VALUES ('manual://vocab', 'notebook')");
    EXPECT_EQ(error("save_study_note",
                    {{"videoId", number("SELECT MAX(id) FROM videos")}, {"content", "<p>x</p>"}}),
              "refusing to delete internal sentinel row");

    EXPECT_EQ(ok("save_study_note", {{"videoId", 2}, {"content", "<p>a cafe</p>"}}), nullptr);
    EXPECT_EQ(ok("save_study_note", {{"videoId", 1}, {"content", "<p>The café scene</p>"}}),
              nullptr);
    // The revision goes from 1 to 2: the repeated save in between did not count.
    EXPECT_EQ(changes().back(), (json{{"note_id", note}, {"video_id", 1}, {"rev", 2}}));
    // One from the first save and one for each of the two just made.
    EXPECT_EQ(index->asked().size(), 3u);

    // Newest item first; a query keeps the notes whose title or text holds it, in lower case.
    const auto all = ok("study_notes_list");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["video_id"], 2);
    // The preview is the text without its tags. The count of 14 is in characters; in UTF-8 the
    // accented letter takes two bytes, so counting bytes would give 15.
    EXPECT_EQ(all[1], (json{{"video_id", 1},
                            {"video_title", "Lesson"},
                            {"preview", "The café scene"},
                            {"char_count", 14}}));
    // The accented capital has to be lowered too for this to match "café". The other note says
    // "cafe" without the accent and is not found, so accents are not folded.
    const auto found = ok("study_notes_list", {{"query", "CAFÉ"}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["video_id"], 1);

    EXPECT_EQ(ok("study_note_html_to_markdown", {{"html", "<p><b>x</b></p>"}}), "**x**");
    // Stopping succeeds even though this test has started no speech.
    EXPECT_EQ(ok("stop_card_tts"), nullptr);
}

TEST_F(VocabularyCommands, SelectionSpeechAnnouncesEachWord) {
    auto speech = std::make_shared<SilentSpeech>();
    // Speech synthesis registers the real card speech at setup: the stand-in goes in first.
    ASSERT_NO_FATAL_FAILURE(restart_with([&](StateRegistry& states) {
        states.manage<vocabulary::CardSpeech>(speech);
        states.manage<vocabulary::CardSentenceSpawner>(spawner);
    }));
    // The cue has two words, Hello at index 0 and world at index 1, and these are the indexes the
    // events refer to.
    const auto a = add(cue("Hello, world!"), "world");
    // The selection differs from the sentence in case, spacing and punctuation, and still has to
    // be matched to its words.
    ok("vocab_play_selection_tts", {{"cardId", a}, {"text", "hello,  WORLD"}});
    std::vector<std::string> payloads;
    // The events are read as soon as the command returns, so every word must be announced before
    // it does.
    for (const auto& e : host->events()) {
        if (e.event == "hear-word") payloads.push_back(e.payload_json);
    }
    // One event for each selected word, in the order of the sentence; the payload is compared as
    // text.
    EXPECT_EQ(payloads, (std::vector<std::string>{R"({"cardId":")" + a + R"(","index":0})",
                                                  R"({"cardId":")" + a + R"(","index":1})"}));
    ok("stop_card_tts");
    // Exactly one stop in the whole test, so playing the selection did not raise the flag by
    // itself.
    EXPECT_EQ(speech->stops.load(), 1);
}

}  // namespace
}  // namespace vellumora::testing
