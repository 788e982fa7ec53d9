/*
 * Stores notes in SQLite and derives the titles, previews and search text shown for them. The two
 * migration functions run first, the table copy and then the added columns, because the shared
 * column list reads deleted_at, which the first step does not create. A note's state lies in its
 * columns: video_id links it to an item, deleted_at puts it in the trash, and
 * trashed_from_video_id remembers the former link. Trashing clears video_id, so lookups and
 * upserts by item meet only linked notes, and restoring puts the link back if it is still free.
 * Writes to a body raise rev, and save_note compares that number to detect that someone else wrote
 * first.
 */
#include "notes/notes.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/time.hpp"
#include "core/unicode.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "media/videos.hpp"

namespace vellumora::notes {

using db::Connection;
using db::DbPool;

namespace {

Result<void> copy_study_notes(Connection& conn, std::int64_t now) {
    // UNIQUE allows one note per item but any number of NULLs, so standalone notes do not collide.
    // The CHECK demands a non-empty title as soon as video_id is NULL; each path that unlinks a
    // note must therefore supply a title in the same statement or earlier, or the database refuses
    // the change.
    TRY(
        conn.exec("CREATE TABLE notes ("
                  " id INTEGER PRIMARY KEY,"
                  " video_id INTEGER UNIQUE REFERENCES videos(id) ON DELETE SET NULL,"
                  " title TEXT,"
                  " body TEXT NOT NULL DEFAULT '',"
                  " rev INTEGER NOT NULL DEFAULT 0,"
                  " created_at INTEGER NOT NULL,"
                  " updated_at INTEGER NOT NULL,"
                  " CHECK (video_id IS NOT NULL OR (title IS NOT NULL AND title != ''))"
                  ");"
                  "CREATE INDEX idx_notes_updated ON notes(updated_at DESC);"));
    // strftime('%s') gives whole seconds as text, so '1970-01-02 00:00:00' becomes 86400 and is
    // stored as 86400000 milliseconds. For text it cannot parse it gives NULL, which COALESCE
    // replaces with the bound time. The title stays NULL because the linked item supplies it.
    TRY(
        conn.execute("INSERT INTO notes (video_id, title, body, rev, created_at, updated_at) "
                     "SELECT id, NULL, study_note, 0, "
                     "COALESCE(CAST(strftime('%s', created_at) AS INTEGER) * 1000, ?1), "
                     "COALESCE(CAST(strftime('%s', created_at) AS INTEGER) * 1000, ?1) "
                     "FROM videos WHERE kind = 'media' AND study_note != ''",
                     now));
    auto expected = TRY(conn.query_scalar<std::int64_t>(
        "SELECT count(*) FROM videos WHERE kind = 'media' AND study_note != ''"));
    auto copied = TRY(conn.query_scalar<std::int64_t>("SELECT count(*) FROM notes"));
    // Equal counts alone would miss a note copied with the wrong text. EXCEPT leaves the (id,
    // text) pairs that have no exact match in notes: with three source rows and one altered body,
    // the counts are 3 and 3 but this gives 1, and the migration fails.
    auto differing =
        TRY(conn.query_scalar<std::int64_t>("SELECT count(*) FROM (SELECT id, study_note FROM "
                                            "videos WHERE kind = 'media' AND study_note != '' "
                                            "EXCEPT SELECT video_id, body FROM notes)"));
    const auto e = expected.value_or(0), c = copied.value_or(0), d = differing.value_or(0);
    if (e != c || d > 0) {
        return fail(fmt::format(
            "notes migration verification failed: expected {}, copied {}, {} differ", e, c, d));
    }
    return {};
}

Result<bool> notes_column_exists(Connection& conn, std::string_view column) {
    auto n = TRY(conn.query_scalar<std::int64_t>(
        "SELECT count(*) FROM pragma_table_info('notes') WHERE name = ?1", column));
    return n.value_or(0) > 0;
}

}  // namespace

Result<void> migrate_study_notes_to_notes(Connection& conn) {
    auto tables = TRY(conn.query_scalar<std::int64_t>(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'notes'"));
    if (tables.value_or(0) > 0) return {};
    // A clock set before 1970 would give a negative fallback time; it is held at 0.
    const std::int64_t now = std::max<std::int64_t>(now_ms(), 0);

    // Creating the table, copying and verifying stand or fall together. A table left behind by a
    // failed copy would make the next run return at the check above and never copy the remaining
    // notes.
    auto tx = TRY(db::Transaction::begin(conn));
    TRY(copy_study_notes(conn, now));
    return tx.commit();
}

Result<void> migrate_notes_columns(Connection& conn) {
    if (!TRY(notes_column_exists(conn, "deleted_at"))) {
        TRY(conn.exec("ALTER TABLE notes ADD COLUMN deleted_at INTEGER NULL"));
    }
    if (!TRY(notes_column_exists(conn, "trashed_from_video_id"))) {
        // With foreign keys enforced, SQLite accepts an added REFERENCES column only if its
        // default is NULL. ON DELETE SET NULL also means that a trashed note forgets its former
        // item once that item's row is deleted.
        TRY(
            conn.exec("ALTER TABLE notes ADD COLUMN trashed_from_video_id INTEGER NULL REFERENCES "
                      "videos(id) ON DELETE SET NULL"));
    }
    return {};
}

Result<std::int64_t> purge_old_trashed_notes(const DbPool& pool, std::int64_t cutoff_ms) {
    auto conn = TRY(db_conn(pool));
    // The comparison is strict: a note trashed exactly at cutoff_ms stays.
    return conn->execute("DELETE FROM notes WHERE deleted_at IS NOT NULL AND deleted_at < ?1",
                         cutoff_ms);
}

}  // namespace vellumora::notes

namespace vellumora::notes {

using db::Statement;
using db::Transaction;

namespace {

// The order is a contract with read_note_row, which reads by position; a column added or moved
// here must be changed there too.
constexpr std::string_view kNoteColumns =
    "id, video_id, title, body, rev, created_at, updated_at, deleted_at";

Note read_note_row(const Statement& s) {
    Note n;
    n.id = s.get<std::int64_t>(0);
    n.video_id = s.get<std::optional<std::int64_t>>(1);
    n.title = s.get<std::optional<std::string>>(2);
    n.body = s.get<std::string>(3);
    n.rev = s.get<std::int64_t>(4);
    n.created_at = s.get<std::int64_t>(5);
    n.updated_at = s.get<std::int64_t>(6);
    n.deleted_at = s.get<std::optional<std::int64_t>>(7);
    return n;
}

// The condition becomes part of the SQL text, so it must be a fixed fragment with ?1 as its one
// parameter; the value itself is bound. Both callers test a unique column, which is why a single
// step is enough. Trashed notes are not filtered out, so callers that care must look at
// deleted_at.
Result<std::optional<Note>> query_note(Connection& conn, std::string_view where, std::int64_t key) {
    auto st =
        TRY(conn.prepare_cached(fmt::format("SELECT {} FROM notes WHERE {}", kNoteColumns, where)));
    TRY(st->bind_all(key));
    if (!TRY(st->step())) return std::optional<Note>{};
    return std::optional<Note>{read_note_row(*st)};
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    // An empty search text would be found at the same position for ever, and the loop below would
    // not end.
    if (from.empty()) return;
    std::string out;
    std::size_t pos = 0;
    bool changed = false;
    // The scan goes forward once and does not look at inserted text again. For "a&lt;b" the hit is
    // at 1, so "a<" is written, pos becomes 1 + 4 = 5, and the tail "b" is appended after the
    // loop.
    for (std::size_t hit = s.find(from); hit != std::string::npos; hit = s.find(from, pos)) {
        out.append(s, pos, hit - pos);
        out += to;
        pos = hit + from.size();
        changed = true;
    }
    if (!changed) return;
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

bool is_blank(std::string_view s) { return trim_unicode(s).empty(); }

// The first word of a tag's text (split at Unicode white space), ASCII-lower-cased.
std::string first_word_lower(std::string_view tag) {
    // Decoding to code points lets white space that takes several UTF-8 bytes end the word as
    // well.
    const std::u32string cps = utf8_to_u32(tag);
    std::size_t i = 0;
    while (i < cps.size() && is_unicode_space(cps[i])) ++i;
    std::u32string word;
    while (i < cps.size() && !is_unicode_space(cps[i])) {
        char32_t c = cps[i++];
        if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
        word.push_back(c);
    }
    return u32_to_utf8(word);
}

bool breaks_line(std::string_view word) {
    // Of the paired block elements only the closing tag breaks the line, so "<p>a</p><p>b</p>"
    // gives one break after each text and none before. "<br />" reaches this list as "br" because
    // the word ends at the space, while "<br/>" arrives as "br/".
    static constexpr std::string_view kBreaking[] = {"br",  "br/", "/p",         "/div", "/pre",
                                                     "/li", "/h1", "/h2",        "/h3",  "/h4",
                                                     "/h5", "/h6", "/blockquote"};
    return std::find(std::begin(kBreaking), std::end(kBreaking), word) != std::end(kBreaking);
}

// Both members are pasted into the SQL text, so they must be constant fragments and never hold
// user input. They are views and own nothing; the callers pass string literals, which outlive the
// query.
struct ListSpec {
    std::string_view condition;
    std::string_view order;
};

Result<std::vector<NoteListItem>> query_note_list(const DbPool& pool, ListSpec spec,
                                                  const std::optional<std::string>& query) {
    auto conn = TRY(db_conn(pool));
    std::optional<std::string> needle;
    // The needle stays unset for a missing or blank query, and then no row is filtered.
    if (query) {
        std::string trimmed = trim_unicode(*query);
        if (!trimmed.empty()) needle = to_lower_unicode(trimmed);
    }
    std::vector<NoteListItem> out;
    auto st = TRY(conn->prepare_cached(fmt::format(
        "SELECT n.id, n.video_id, n.title, n.body, n.created_at, n.updated_at, v.title, v.path, "
        "v.deleted_at IS NOT NULL, n.deleted_at FROM notes n LEFT JOIN videos v ON v.id = "
        "n.video_id WHERE {} ORDER BY {}",
        spec.condition, spec.order)));
    // Filtering happens here and not in SQL because the title may be derived from the item and the
    // text only exists once the HTML is flattened. The cost is that every row matching the
    // condition is read and converted, even when the query keeps few of them.
    while (TRY(st->step())) {
        NoteListItem item;
        item.id = st->get<std::int64_t>(0);
        item.video_id = st->get<std::optional<std::int64_t>>(1);
        // Trashing clears video_id, so a note that was linked to an item appears as "standalone"
        // in the trash list.
        item.kind = item.video_id ? "video" : "standalone";
        item.title = note_list_title(st->get<std::optional<std::string>>(2),
                                     st->get<std::optional<std::string>>(6),
                                     st->get<std::optional<std::string>>(7));
        const std::string text = note_plain_text(st->get<std::string>(3));
        if (needle) {
            const bool hit = to_lower_unicode(item.title).find(*needle) != std::string::npos ||
                             to_lower_unicode(text).find(*needle) != std::string::npos;
            if (!hit) continue;
        }
        // The cut comes after the search, so a match beyond the first 600 code points still lists
        // the note even though its preview does not show the match.
        item.preview = first_code_points(text, 600);
        item.created_at = st->get<std::int64_t>(4);
        item.updated_at = st->get<std::int64_t>(5);
        // For a note without an item the LEFT JOIN makes v.deleted_at NULL, and the IS NOT NULL
        // test in the query turns that into false.
        item.media_removed = st->get<bool>(8);
        item.deleted_at = st->get<std::optional<std::int64_t>>(9);
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace

std::string note_list_title(const std::optional<std::string>& own_title,
                            const std::optional<std::string>& item_title,
                            const std::optional<std::string>& item_path) {
    if (own_title && !is_blank(*own_title)) return *own_title;
    return media::note_display_title(item_title.value_or(""), item_path.value_or(""));
}

std::string unescape_html_entities(std::string_view text) {
    std::string out(text);
    if (out.find('&') == std::string::npos) return out;
    replace_all(out, "&lt;", "<");
    replace_all(out, "&gt;", ">");
    replace_all(out, "&quot;", "\"");
    replace_all(out, "&#39;", "'");
    replace_all(out, "&#x27;", "'");
    replace_all(out, "&nbsp;", " ");
    replace_all(out, "&#160;", " ");
    replace_all(out, "&amp;", "&");
    return out;
}

// Going byte by byte is sound for UTF-8, since "<" and ">" never occur inside a multi-byte
// character. Entities are decoded only after the tags are gone, so "&lt;b&gt;" survives as the
// visible text "<b>". An unclosed "<" drops everything after it.
std::string strip_html_tags(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    bool in_tag = false;
    for (char c : html) {
        if (c == '<') {
            in_tag = true;
        } else if (c == '>') {
            in_tag = false;
        } else if (!in_tag) {
            out += c;
        }
    }
    return unescape_html_entities(out);
}

// Makes two passes: the first replaces tags with nothing or a line feed, the second tidies the
// lines. "<p>Hi</p><p> </p><p>Bo&amp;b</p>" becomes "Hi", a blank line and "Bo&amp;b", and ends as
// "Hi" and "Bo&b" on two lines.
std::string note_plain_text(std::string_view body) {
    std::string flat;
    flat.reserve(body.size());
    std::string tag;
    bool in_tag = false;
    for (char c : body) {
        if (c == '<') {
            in_tag = true;
            // A second "<" before any ">" starts the tag afresh, so in "a<b<br>c" the tag text is
            // "br" and the line breaks.
            tag.clear();
        } else if (in_tag && c == '>') {
            in_tag = false;
            if (breaks_line(first_word_lower(tag))) flat += '\n';
        } else if (in_tag) {
            tag += c;
        } else {
            flat += c;
        }
    }
    const std::string decoded = unescape_html_entities(flat);
    std::string out;
    std::size_t start = 0;
    // The test includes start == size so that the last, possibly empty, line is visited. It still
    // ends: there end becomes size and start moves to size + 1.
    while (start <= decoded.size()) {
        std::size_t end = decoded.find('\n', start);
        if (end == std::string::npos) end = decoded.size();
        std::string_view line(decoded.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string trimmed = trim_unicode(line);
        if (!trimmed.empty()) {
            // The separator goes in front of each line after the first, which leaves no line feed
            // at the end.
            if (!out.empty()) out += '\n';
            out += trimmed;
        }
        start = end + 1;
    }
    return out;
}

std::string ai_section(std::string_view html, AiSource source, std::int64_t now) {
    return fmt::format(
        "<section data-ai-addition=\"\" data-source=\"{}\" data-added-at=\"{}\">{}</section>",
        ai_source_name(source), now, html);
}

Result<std::optional<Note>> get_note_by_id(Connection& conn, std::int64_t id) {
    return query_note(conn, "id = ?1", id);
}

// Finds no trashed note, since trashing sets video_id to NULL; an item whose note is in the trash
// counts as having none.
Result<std::optional<Note>> get_note_by_video(Connection& conn, std::int64_t video_id) {
    return query_note(conn, "video_id = ?1", video_id);
}

Result<std::optional<Note>> get_note(const DbPool& pool, std::int64_t id) {
    auto conn = TRY(db_conn(pool));
    return get_note_by_id(*conn, id);
}

Result<std::optional<Note>> load_note_for_video(const DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    return get_note_by_video(*conn, video_id);
}

Result<std::vector<NoteListItem>> list_notes(const DbPool& pool,
                                             const std::optional<std::string>& query) {
    return query_note_list(pool, {"n.deleted_at IS NULL", "n.updated_at DESC, n.id DESC"}, query);
}

Result<std::vector<NoteListItem>> list_trashed_notes(const DbPool& pool) {
    return query_note_list(pool, {"n.deleted_at IS NOT NULL", "n.deleted_at DESC, n.id DESC"},
                           std::nullopt);
}

Result<std::vector<NoteForIndex>> notes_for_index(const DbPool& pool,
                                                  std::optional<std::int64_t> id) {
    auto conn = TRY(db_conn(pool));
    // One statement serves both uses: a NULL parameter makes the first half of the OR true for
    // every row, while an id such as 5 leaves only that note.
    return conn->query_rows(
        "SELECT n.id, n.video_id, n.title, n.body, v.title, v.path FROM notes n LEFT JOIN videos "
        "v ON v.id = n.video_id WHERE n.deleted_at IS NULL AND (?1 IS NULL OR n.id = ?1) ORDER "
        "BY n.id",
        [](const Statement& s) {
            NoteForIndex n;
            n.id = s.get<std::int64_t>(0);
            n.video_id = s.get<std::optional<std::int64_t>>(1);
            n.title = note_list_title(s.get<std::optional<std::string>>(2),
                                      s.get<std::optional<std::string>>(4),
                                      s.get<std::optional<std::string>>(5));
            n.body = s.get<std::string>(3);
            return n;
        },
        id);
}

Result<std::vector<VideoNoteText>> notes_with_video_titles(const DbPool& pool) {
    auto conn = TRY(db_conn(pool));
    // The inner join leaves out standalone notes and, because they have lost their video_id,
    // trashed ones too; no deleted_at test is needed. COALESCE turns a missing item title into
    // empty text.
    return conn->query_rows(
        "SELECT v.id, COALESCE(v.title, ''), n.body FROM notes n JOIN videos v ON v.id = "
        "n.video_id WHERE n.body != '' ORDER BY v.created_at DESC, v.id DESC",
        [](const Statement& s) {
            return VideoNoteText{s.get<std::int64_t>(0), s.get<std::string>(1),
                                 s.get<std::string>(2)};
        });
}

Result<Note> create_note_for_video(Connection& conn, std::int64_t video_id, std::int64_t now) {
    TRY(media::ensure_not_sentinel(conn, video_id));
    // DO NOTHING makes the call repeatable and settles a race between two creators: the second
    // insert changes nothing. The note is then read back by item and not by last inserted id,
    // which would not name an already existing row.
    TRY(conn.execute(
        "INSERT INTO notes (video_id, body, rev, created_at, updated_at) VALUES (?1, '', 0, ?2, "
        "?2) ON CONFLICT(video_id) DO NOTHING",
        video_id, now));
    auto note = TRY(get_note_by_video(conn, video_id));
    if (!note) return fail(fmt::format("note for video {} missing after create", video_id));
    return std::move(*note);
}

Result<Note> create_note_for_video(const DbPool& pool, std::int64_t video_id, std::int64_t now) {
    auto conn = TRY(db_conn(pool));
    return create_note_for_video(*conn, video_id, now);
}

Result<Note> create_standalone_note(const DbPool& pool, std::string_view title,
                                    std::string_view body, std::int64_t now) {
    std::string t = trim_unicode(title);
    // The table's CHECK refuses a note that has neither an item nor a title.
    if (t.empty()) t = "Untitled note";
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute(
        "INSERT INTO notes (video_id, title, body, rev, created_at, updated_at) VALUES (NULL, "
        "?1, ?2, 0, ?3, ?3)",
        t, body, now));
    // SQLite keeps this id per connection, so it must be read on the connection that inserted and
    // before that connection inserts anything else.
    const std::int64_t id = conn->last_insert_rowid();
    auto note = TRY(get_note_by_id(*conn, id));
    if (!note) return fail(fmt::format("note {} missing after insert", id));
    return std::move(*note);
}

Result<NoteSaveResult> save_note(const DbPool& pool, std::int64_t id, std::string_view body,
                                 std::int64_t base_rev, std::int64_t now) {
    auto conn = TRY(db_conn(pool));
    auto note = TRY(get_note_by_id(*conn, id));
    if (!note) return fail(fmt::format("note {} not found", id));
    if (note->deleted_at) return fail(fmt::format("note {} is in the Trash", id));
    using Kind = NoteSaveResult::Kind;
    // Tested before the body, so a stale revision is a conflict even when both texts are equal.
    // The time is 0 in a conflict; only a saved result carries a real one.
    if (base_rev != note->rev) return NoteSaveResult{Kind::Conflict, note->rev, 0, note->body};
    if (body == note->body) return NoteSaveResult{Kind::Saved, note->rev, note->updated_at, {}};
    // The revision is tested again inside the UPDATE because another writer may have come in since
    // the read. If both saw revision 4 and the other wrote 5, this matches no row, and the code
    // below reads the note again to report a conflict with revision 5 and its body.
    const auto changed = TRY(conn->execute(
        "UPDATE notes SET body = ?1, rev = rev + 1, updated_at = ?2 WHERE id = ?3 AND rev = ?4",
        body, now, id, base_rev));
    if (changed == 1) return NoteSaveResult{Kind::Saved, base_rev + 1, now, {}};
    auto now_stored = TRY(get_note_by_id(*conn, id));
    if (!now_stored) return fail(fmt::format("note {} not found", id));
    return NoteSaveResult{Kind::Conflict, now_stored->rev, 0, now_stored->body};
}

Result<Note> rename_note(const DbPool& pool, std::int64_t id, std::string_view title,
                         std::int64_t now) {
    const std::string t = trim_unicode(title);
    if (t.empty()) return fail("a note title cannot be empty");
    auto conn = TRY(db_conn(pool));
    auto note = TRY(get_note_by_id(*conn, id));
    if (!note) return fail(fmt::format("note {} not found", id));
    if (note->deleted_at) return fail(fmt::format("note {} is in the Trash", id));
    if (note->video_id) {
        return fail(fmt::format("note {} is linked to a video; its title follows its video", id));
    }
    // Since rev stays the same, an editor that loaded the note before the rename can still save
    // its body without a conflict.
    TRY(conn->execute("UPDATE notes SET title = ?1, updated_at = ?2 WHERE id = ?3", t, now, id));
    auto renamed = TRY(get_note_by_id(*conn, id));
    if (!renamed) return fail(fmt::format("note {} not found", id));
    return std::move(*renamed);
}

Result<bool> trash_note(const DbPool& pool, std::int64_t id, std::int64_t now) {
    auto conn = TRY(db_conn(pool));
    // Read before the link is cut, because afterwards the item's title can no longer be reached
    // through video_id. It stays unset for an unknown note, and the UPDATE then matches nothing.
    std::optional<std::string> shown;
    {
        auto st = TRY(conn->prepare_cached(
            "SELECT n.title, v.title, v.path FROM notes n LEFT JOIN videos v ON v.id = "
            "n.video_id WHERE n.id = ?1"));
        TRY(st->bind_all(id));
        if (TRY(st->step())) {
            shown = note_list_title(st->get<std::optional<std::string>>(0),
                                    st->get<std::optional<std::string>>(1),
                                    st->get<std::optional<std::string>>(2));
        }
    }
    // SQLite evaluates all the right-hand sides against the old row, so trashed_from_video_id
    // receives the link that the same statement clears. A note linked to item 7 ends with
    // trashed_from_video_id 7, video_id NULL and its shown title, which satisfies the CHECK.
    // Clearing video_id also frees the item's UNIQUE slot for a new note.
    const auto changed = TRY(conn->execute(
        "UPDATE notes SET trashed_from_video_id = video_id, title = CASE WHEN video_id IS NULL "
        "THEN title ELSE ?3 END, video_id = NULL, deleted_at = ?2 WHERE id = ?1 AND deleted_at "
        "IS NULL",
        id, now, shown));
    return changed == 1;
}

Result<NoteRestoreResult> restore_note(const DbPool& pool, std::int64_t id) {
    auto conn = TRY(db_conn(pool));
    // Immediate: the transaction reads and then writes, and a deferred one that must upgrade its
    // lock after another writer committed could only fail.
    auto tx = TRY(Transaction::begin(*conn));
    std::optional<std::int64_t> former;
    {
        auto st = TRY(conn->prepare_cached(
            "SELECT trashed_from_video_id FROM notes WHERE id = ?1 AND deleted_at IS NOT NULL"));
        TRY(st->bind_all(id));
        // Leaving here, or at any error below, skips the commit, so the note stays in the trash as
        // it was.
        if (!TRY(st->step())) return fail(fmt::format("note {} is not in the Trash", id));
        former = st->get<std::optional<std::int64_t>>(0);
    }
    bool relink = false;
    if (former) {
        const bool exists =
            TRY(conn->query_scalar<std::int64_t>("SELECT 1 FROM videos WHERE id = ?1", *former))
                .has_value();
        // Linking to an item that has received another note in the meantime would break the UNIQUE
        // rule on video_id.
        if (exists) relink = !TRY(get_note_by_video(*conn, *former)).has_value();
    }
    if (relink) {
        // The stored title was only a copy made for the trash; clearing it lets the note follow
        // its item's title again.
        TRY(
            conn->execute("UPDATE notes SET video_id = trashed_from_video_id, title = NULL, "
                          "trashed_from_video_id = NULL, deleted_at = NULL WHERE id = ?1",
                          id));
    } else {
        // The title is kept, as the note now stands alone and the CHECK requires one.
        TRY(conn->execute(
            "UPDATE notes SET trashed_from_video_id = NULL, deleted_at = NULL WHERE id = ?1", id));
    }
    auto note = TRY(get_note_by_id(*conn, id));
    if (!note) return fail(fmt::format("note {} missing after restore", id));
    TRY(tx.commit());
    // The last value tells that a remembered link could not be restored. If item 7 has a new note,
    // the result is relink false and this true; for a note with no remembered item both are false.
    return NoteRestoreResult{std::move(*note), relink, former.has_value() && !relink};
}

Result<bool> delete_note_forever(const DbPool& pool, std::int64_t id) {
    auto conn = TRY(db_conn(pool));
    auto note = TRY(get_note_by_id(*conn, id));
    if (note && !note->deleted_at) return fail(fmt::format("note {} is not in the Trash", id));
    // The condition is repeated in the statement so that a note restored after the read above is
    // not deleted.
    const auto changed =
        TRY(conn->execute("DELETE FROM notes WHERE id = ?1 AND deleted_at IS NOT NULL", id));
    return changed > 0;
}

Result<std::vector<std::int64_t>> empty_note_trash(const DbPool& pool) {
    auto conn = TRY(db_conn(pool));
    // RETURNING reports exactly the rows this statement removed; a separate SELECT could differ if
    // a note were trashed or restored in between.
    return conn->query_rows("DELETE FROM notes WHERE deleted_at IS NOT NULL RETURNING id",
                            [](const Statement& s) { return s.get<std::int64_t>(0); });
}

Result<std::optional<Note>> append_to_video_note(const DbPool& pool, std::int64_t video_id,
                                                 std::string_view html, AiSource source,
                                                 std::int64_t now) {
    auto conn = TRY(db_conn(pool));
    TRY(media::ensure_not_sentinel(*conn, video_id));
    if (is_blank(strip_html_tags(html))) return std::optional<Note>{};
    // The database joins the texts itself, so two appends at the same time both survive. Raising
    // rev matters to open editors: if the note goes from 3 to 4 here, a save based on 3 gets a
    // conflict and does not overwrite the new section.
    TRY(conn->execute(
        "INSERT INTO notes (video_id, body, rev, created_at, updated_at) VALUES (?1, ?2, 1, ?3, "
        "?3) ON CONFLICT(video_id) DO UPDATE SET body = body || excluded.body, rev = rev + 1, "
        "updated_at = excluded.updated_at",
        video_id, ai_section(html, source, now), now));
    return get_note_by_video(*conn, video_id);
}

Result<std::optional<Note>> save_video_note(Connection& conn, std::int64_t video_id,
                                            std::string_view body, std::int64_t now) {
    if (!TRY(conn.query_scalar<std::int64_t>("SELECT 1 FROM videos WHERE id = ?1", video_id))) {
        return std::nullopt;
    }
    TRY(media::ensure_not_sentinel(conn, video_id));
    // Blank content is refused only when there is no note yet; an existing note can be emptied
    // this way.
    if (is_blank(strip_html_tags(body)) && !TRY(get_note_by_video(conn, video_id))) {
        return std::nullopt;
    }
    // Unlike save_note, this compares no revision: the given body replaces whatever is stored. The
    // final WHERE turns an identical body into zero changed rows, which the next check reports as
    // nothing written, leaving rev and updated_at alone.
    const auto written = TRY(conn.execute(
        "INSERT INTO notes (video_id, body, rev, created_at, updated_at) VALUES (?1, ?2, 1, ?3, "
        "?3) ON CONFLICT(video_id) DO UPDATE SET body = excluded.body, rev = rev + 1, updated_at "
        "= excluded.updated_at WHERE body != excluded.body",
        video_id, body, now));
    if (written == 0) return std::nullopt;
    return get_note_by_video(conn, video_id);
}

Result<void> clear_note_embeddings(const DbPool& pool) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("DELETE FROM note_embeddings"));
    return {};
}

// Must run before the item's row is deleted. With foreign keys enforced, that deletion sets
// video_id to NULL, after which neither statement on notes could find the note by its item. The
// title has to be in place by then and must not be empty: the CHECK accepts an empty one while the
// link exists but refuses it when the link goes.
Result<std::optional<std::int64_t>> keep_item_note(db::Connection& conn, std::int64_t video_id,
                                                   const std::string& title) {
    TRY(conn.execute("DELETE FROM note_embeddings WHERE video_id = ?1", video_id));
    TRY(conn.execute("UPDATE notes SET title = ?1 WHERE video_id = ?2", title, video_id));
    return conn.query_scalar<std::int64_t>("SELECT id FROM notes WHERE video_id = ?1", video_id);
}

}  // namespace vellumora::notes
