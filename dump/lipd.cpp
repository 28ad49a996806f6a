/*
 * Turns a diagram file held whole in memory into a LiPD dataset: a ZIP archive of a BagIt bag with
 * a JSON metadata document and a CSV for each table. export_lipd walks the file once into a
 * Collected, settles the caller's metadata against it, makes the tables and checks them, and
 * writes the archive when no problem was found. Faults of metadata and tables are gathered in a
 * list rather than thrown, so that one run can tell them together. The columns of data entries are
 * views of the file's own bytes, so those bytes must stay in place until the last CSV is written.
 */
#include "dump/lipd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <set>
#include <type_traits>
#include <utility>

#include "dump/dump.h"
#include "dump/sha256.h"
#include "dump/values.h"
#include "dump/zip.h"
#include "format/in_memory.h"
#include "format/shortest.h"
#include "format/walk.h"
#include "io/input.h"
#include "io/json_string.h"
#include "io/refusals.h"

// Where there are threads (not in the page's WebAssembly), the CSV's pieces
// are digested on one of their own.
#if !defined(__EMSCRIPTEN__)
#define KVX_LIPD_THREADS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace kvx::dump {

namespace {

// --- what the export keeps of a file -----------------------------------------

struct Conversion {
    std::string_view records;  // the walk's name of the section
    // The layout the records were stored in and the record type they were handed on as. Both are
    // views, like the section's name, so the text behind them has to outlive the walk.
    std::string_view from, to;
    std::size_t count = 0;
};

// Filled by CollectSink in the order of the walk. Lists that belong together are matched by
// position: codes, names and blocks by variable, levels with level_names, zone_labels with
// zone_label_texts, dates with date_texts, boxes with box_bounds, key with key_labels. The texts
// are already UTF-8; the records kept beside them still hold their text as the file's bytes.
struct Collected {
    KVN counts{};
    std::string y_label;
    std::vector<std::string> codes, names, x_labels;  // of each variable
    std::vector<float> levels;
    std::vector<std::string> level_names;
    std::vector<std::string> headings;
    std::string footer;
    // Each variable's data entries, where the file holds them (their flags
    // as stored: the repair a conversion makes marks an entry with neither
    // mark as a number, and leaves the mark of an empty one as it is, which
    // is all the export reads of a flag).
    std::vector<std::span<const unsigned char>> blocks;
    // A span of variables given by the codes of its two ends, which may stand in either order;
    // make_tables finds the variables between them.
    struct Group {
        std::string code1, code2, name;
    };
    std::vector<Group> groups;
    std::vector<ZONE> zones;
    std::vector<ZONE_LABELS> zone_labels;
    std::vector<std::string> zone_label_texts;
    std::vector<DATES> dates;
    std::vector<std::string> date_texts;
    std::vector<LITH> boxes;
    std::vector<std::string> box_bounds;
    std::vector<LITHKEY> key;
    std::vector<std::string> key_labels;
    std::vector<std::string> free_text;
    std::vector<Conversion> conversions;
};

// The walk's sink over a file held whole in memory (`file`, which the walk's
// offsets are of): the data entries are passed over, and each block taken
// where the file holds it, never copied.
class CollectSink {
public:
    // The blocks put into `c` go on pointing into `file` after the sink is gone, so the file's
    // memory must outlive the Collected and not only the sink.
    CollectSink(Collected& c, Encoding e, std::span<const unsigned char> file) : c_(c), encoding_(e), file_(file) {}

    // Starts a view of no bytes at the block's first entry; passed_over then lengthens it. A
    // variable without entries keeps its empty view, so the blocks stay in step with the codes.
    void open(const Place& at, Shape) {
        if (at.section == Section::data_entries) {
            c_.blocks.push_back(file_.subspan(static_cast<std::size_t>(at.offset), 0));
        }
    }
    void close(const Place&) {}
    [[nodiscard]] static bool discards() noexcept { return false; }
    [[nodiscard]] static bool passes_over_entries() noexcept { return true; }
    // Counts bytes, not entries: Column::length divides by the size of an entry later. Several
    // calls for one block add up, as in 800 bytes and then 200 giving a view of 1000. A data
    // entries section must have been opened first, since the last block is the one lengthened.
    void passed_over(std::uint64_t n) {
        std::span<const unsigned char>& b = c_.blocks.back();
        b = std::span<const unsigned char>(b.data(), b.size() + static_cast<std::size_t>(n));
    }

    // The span must hold whole records: the loop goes on while any byte is left and then reads a
    // full record from there.
    template <Record R>
    void run(const Place& at, std::span<const unsigned char> records) {
        for (std::size_t i = 0; i < records.size(); i += sizeof(R)) record(at, from_bytes<R>(records.data() + i));
    }

    // The branch is chosen at compile time by the record's type. A type with no branch, such as a
    // graph style, still has its layout noted and is otherwise dropped.
    template <typename R>
    void record(const Place& at, const R& r) {
        note_layout(at);
        if constexpr (std::is_same_v<R, KVN>) {
            c_.counts = r;
        } else if constexpr (std::is_same_v<R, YAXIS>) {
            c_.y_label = text(r.label1);
        } else if constexpr (std::is_same_v<R, XAXIS>) {
            // The diagram's own x axis is the same record type as a variable's and is told apart
            // by variable number 0. Letting it in would shift each label by one against the codes,
            // and variables would take their units from a neighbour.
            if (at.variable > 0) c_.x_labels.push_back(text(r.label));
        } else if constexpr (std::is_same_v<R, KVVARS>) {
            c_.codes.push_back(text(r.code));
            c_.names.push_back(text(r.name));
        } else if constexpr (std::is_same_v<R, SAMPLES>) {
            c_.levels.push_back(r.num.get());
            c_.level_names.push_back(text(r.name));
        } else if constexpr (std::is_same_v<R, TEXT_BLOCK>) {
            // Heading lines and the footer share one record type, so only the section tells which
            // this is.
            if (at.section == Section::footer_line) {
                c_.footer = text(r.line);
            } else {
                c_.headings.push_back(text(r.line));
            }
        } else if constexpr (std::is_same_v<R, GROUP>) {
            c_.groups.push_back({text(r.code1), text(r.code2), text(r.name)});
        } else if constexpr (std::is_same_v<R, ZONE>) {
            c_.zones.push_back(r);
        } else if constexpr (std::is_same_v<R, ZONE_LABELS>) {
            c_.zone_labels.push_back(r);
            c_.zone_label_texts.push_back(text(r.label));
        } else if constexpr (std::is_same_v<R, DATES>) {
            c_.dates.push_back(r);
            c_.date_texts.push_back(text(r.date));
        } else if constexpr (std::is_same_v<R, LITH>) {
            c_.boxes.push_back(r);
            c_.box_bounds.push_back(text(r.lobound));
        } else if constexpr (std::is_same_v<R, LITHKEY>) {
            c_.key.push_back(r);
            c_.key_labels.push_back(text(r.label));
        } else if constexpr (std::is_same_v<R, TEXT>) {
            c_.free_text.push_back(text(r.string));
        }
    }

private:
    // Brings a field's text from the file's encoding to UTF-8, which the JSON, the CSVs and the
    // bag's declared tag encoding all need. Codes are converted here too, so they compare directly
    // with codes given in UTF-8 in the metadata.
    template <typename Field>
    std::string text(const Field& f) const {
        std::string s;
        append_utf8(s, text_bytes(f.bytes), encoding_);
        return s;
    }
    // A record read in an older layout than the one it is handed on in.
    void note_layout(const Place& at) {
        // An empty layout name means the section has no named layouts, and a name equal to the
        // record type means it was stored in the current one; neither is a conversion.
        if (at.layout.empty() || at.layout == at.record_type) return;
        const std::string_view section = section_words(at.section).words;
        // One entry for a section, however many records it has: 40 levels in an older layout
        // become a single Conversion with a count of 40. The layout names are those of the
        // section's first converted record.
        for (Conversion& c : c_.conversions) {
            if (c.records == section) {
                ++c.count;
                return;
            }
        }
        c_.conversions.push_back({section, at.layout, at.record_type, 1});
    }

    Collected& c_;
    Encoding encoding_;
    std::span<const unsigned char> file_;
};

// --- the tables -------------------------------------------------------------------

inline constexpr std::string_view missing_value = "nan";

// One column of a table: its values and what LiPD says of it.
struct Column {
    std::string name;  // variableName
    std::string units;
    std::string description;
    std::vector<std::pair<std::string, std::string>> extra;  // further members, texts
    bool numeric = false;                                    // every value must be a number (a depth)
    // Tells which one of the stores below holds the values; the others stay empty. Values of type
    // entries are not decoded until put_cell writes them.
    enum class Type { f32, f64, text, entries } type = Type::f32;
    std::vector<float> f32s;
    std::vector<double> f64s;
    std::vector<std::string> texts;
    std::span<const unsigned char> entries;
    std::string tsid;

    // The number of values held, which for data entries may be less than the table's rows. The
    // division drops a last entry that is not whole, in agreement with the bounds test in
    // put_cell.
    [[nodiscard]] std::size_t length() const {
        switch (type) {
            case Type::f32: return f32s.size();
            case Type::f64: return f64s.size();
            case Type::text: return texts.size();
            case Type::entries: return entries.size() / sizeof(DATA);
        }
        return 0;
    }
};

// `rows` is set by make_tables from the records and not worked out from the columns; check_tables
// then holds each column against it. `chron` decides whether the table is listed under chronData
// or paleoData.
struct Table {
    std::string filename;
    std::string name;
    std::vector<Column> columns;
    std::size_t rows = 0;
    bool chron = false;
};

// A cell's text written at `o`, which has room for it (cell_room bytes, or
// a text cell's own); the end back.
constexpr std::size_t cell_room = 32;

// Writes no terminating zero; the returned end is the only mark of the length. A NaN becomes the
// very text the metadata names as missingValue, so a reader takes the cell as missing and not as a
// fault.
template <typename T>
char* put_number(char* o, T v) {
    if (std::isnan(v)) {
        std::memcpy(o, missing_value.data(), missing_value.size());
        return o + missing_value.size();
    }
    if (std::isinf(v)) {
        const std::string_view name = v > 0 ? "Infinity" : "-Infinity";
        std::memcpy(o, name.data(), name.size());
        return o + name.size();
    }
    return shortest_chars(o, o + cell_room, v).ptr;
}

// Numbers and texts are indexed without a bounds test, so the row must exist in the column.
// check_tables has made sure of that before a CSV is written; only data entries may run short, and
// they are tested here.
char* put_cell(char* o, const Column& c, std::size_t row) {
    switch (c.type) {
        case Column::Type::f32: return put_number(o, c.f32s[row]);
        case Column::Type::f64: return put_number(o, c.f64s[row]);
        case Column::Type::text: {
            // Quoted where it holds a comma, a quote or a line break, its
            // quotes doubled (RFC 4180); otherwise exactly the text: LiPD's
            // readers are programs, and a spreadsheet's defence against
            // formulas would change it.
            const std::string_view t = c.texts[row];
            if (t.find_first_of(",\"\r\n") == std::string_view::npos) {
                std::memcpy(o, t.data(), t.size());
                return o + t.size();
            }
            *o++ = '"';
            // A text of five characters such as a,"b" comes out as nine, "a,""b""": one quote at
            // each end and one more for each quote inside.
            for (const char ch : t) {
                if (ch == '"') *o++ = '"';
                *o++ = ch;
            }
            *o++ = '"';
            return o;
        }
        case Column::Type::entries: {
            // A block may hold fewer entries than there are levels. With 10 entries and 12 levels,
            // rows 10 and 11 (counted from 0) are written as missing instead of being read from
            // whatever follows the block in the file.
            if ((row + 1) * sizeof(DATA) > c.entries.size()) return put_number(o, std::nanf(""));
            const DATA d = from_bytes<DATA>(c.entries.data() + row * sizeof(DATA));
            // The flag is tested before the value, so a number still stored in an entry marked as
            // null never reaches the CSV.
            if ((d.flag.get() & data_flag::null) != 0) return put_number(o, std::nanf(""));
            return put_number(o, d.x.get());
        }
    }
    return o;
}

// The most a row of the table takes: each cell with its separator, and the
// line's end; `fixed_room` the part that is the same for every row, its
// number cells.
std::size_t fixed_room(const Table& t) {
    // The 2 is for CR LF, and each column has 1 for a comma, although the first needs none. Text
    // cells add nothing else here. A depth, a sample name and three variables make 2 + 5 + 4 * 32
    // = 135 bytes.
    std::size_t n = 2;
    for (const Column& c : t.columns) n += 1 + (c.type == Column::Type::text ? 0 : cell_room);
    return n;
}
// A text cell at its worst is all quotes, each doubled, within two more: 2n + 2 bytes. put_cell
// tests no bounds, so this must stay an upper limit whenever the quoting there changes.
std::size_t row_room(const Table& t, std::size_t fixed, std::size_t row) {
    std::size_t n = fixed;
    for (const Column& c : t.columns) {
        if (c.type == Column::Type::text) n += 2 * c.texts[row].size() + 2;
    }
    return n;
}

// Rows [first, first + n) of the table laid out into `piece`, each cell after
// a comma but the first, each row ended by CR LF; their size back. The rows
// are laid out side by side, a column at a time, so that the columns of many
// variables, each in a memory of its own, are read for neighbouring rows at
// once.
constexpr std::size_t rows_together = 64;

// Works in two passes: the rows are first written at distances wide enough for their longest form,
// then pushed together. `n` must not exceed rows_together, the size of the two arrays. The piece
// may be larger than what was written, so only the returned size tells where the rows end.
std::size_t lay_out_rows(const Table& t, std::size_t fixed, std::size_t first, std::size_t n,
                         std::vector<char>& piece) {
    std::array<std::size_t, rows_together> starts{}, ends{};
    std::size_t room = 0;
    for (std::size_t r = 0; r < n; ++r) {
        starts[r] = room;
        room += row_room(t, fixed, first + r);
    }
    // The buffer only grows, so one that comes back for another piece is seldom resized and its
    // old content is simply written over.
    if (piece.size() < room) piece.resize(room);
    for (std::size_t r = 0; r < n; ++r) ends[r] = starts[r];
    bool first_column = true;
    for (const Column& c : t.columns) {
        for (std::size_t r = 0; r < n; ++r) {
            char* o = piece.data() + ends[r];
            if (!first_column) *o++ = ',';
            ends[r] = static_cast<std::size_t>(put_cell(o, c, first + r) - piece.data());
        }
        first_column = false;
    }
    // Closes the gaps from the front. A row never moves to the right, because each row before it,
    // CR LF included, took no more than the room kept for it; rows still to come are therefore not
    // overwritten. With 40 bytes a row and a first row of 12, its line end goes to 12 and 13 and
    // the second row moves from 40 to 14. The ranges may overlap, hence memmove.
    std::size_t to = 0;
    for (std::size_t r = 0; r < n; ++r) {
        const std::size_t len = ends[r] - starts[r];
        std::memmove(piece.data() + to, piece.data() + starts[r], len);
        to += len;
        piece[to++] = '\r';
        piece[to++] = '\n';
    }
    return to;
}

// A table's CSV: no header (its columns are numbered in the metadata), a
// row a line, handed to `take` in order, some rows at a time. Where there
// are threads, two lay out the pieces by turns while this one hands them on
// (the archive's CRC and the manifest's digest are made of each as it is
// taken): a few pieces wait at most, and their buffers are used again.
template <typename Take>
void write_csv(const Table& t, Take take) {
    const std::size_t fixed = fixed_room(t);
    // Rounded up, so that a short last piece is counted: 130 rows make 3 pieces of 64, 64 and 2
    // rows. No rows make no pieces, and `take` is then not called.
    const std::size_t pieces = (t.rows + rows_together - 1) / rows_together;
    const auto rows_of = [&](std::size_t p) { return std::min(rows_together, t.rows - p * rows_together); };
#if KVX_LIPD_THREADS
    constexpr std::size_t makers = 2;
    constexpr std::size_t most_waiting = 4;
    // One for each maker, its mutex guarding all the other members. The one condition variable
    // serves both sides: the maker waits on it for room, the consumer for a piece. A waiting piece
    // carries its size because its buffer may be longer than its rows.
    struct Queue {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::pair<std::vector<char>, std::size_t>> waiting;
        std::vector<std::vector<char>> spare;
        std::exception_ptr failed;
        bool stop = false;
    };
    std::array<Queue, makers> queues;
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < makers; ++k) {
        // `k` is captured by value, as the loop changes it while earlier threads run. The rest is
        // captured by reference and lives on this call's stack, so the threads must be joined
        // before the function is left.
        threads.emplace_back([&, k] {
            Queue& q = queues[k];
            try {
                // Maker 0 lays out pieces 0, 2, 4 and so on, maker 1 pieces 1, 3, 5. Each queue is
                // thus in order by itself, and the consumer restores the whole order by turning
                // from one to the other.
                for (std::size_t p = k; p < pieces; p += makers) {
                    std::vector<char> piece;
                    {
                        const std::lock_guard lock(q.mutex);
                        if (q.stop) return;
                        if (!q.spare.empty()) {
                            piece = std::move(q.spare.back());
                            q.spare.pop_back();
                        }
                    }
                    // Done outside the lock, so that the consumer can take finished pieces and
                    // give back buffers in the meantime.
                    const std::size_t size = lay_out_rows(t, fixed, p * rows_together, rows_of(p), piece);
                    std::unique_lock lock(q.mutex);
                    // Holds the maker back when its queue is full, which bounds the memory used
                    // however long the table is. `stop` is part of the condition because a
                    // consumer that has given up will never make room.
                    q.changed.wait(lock, [&] { return q.waiting.size() < most_waiting || q.stop; });
                    if (q.stop) return;
                    q.waiting.emplace_back(std::move(piece), size);
                    q.changed.notify_all();
                }
            } catch (...) {
                // An exception that left the thread's function would end the program. It is kept
                // for the consumer, which throws it again on the calling thread.
                const std::lock_guard lock(q.mutex);
                q.failed = std::current_exception();
                q.changed.notify_all();
            }
        });
    }
    std::exception_ptr failed;
    for (std::size_t p = 0; p < pieces && !failed; ++p) {
        Queue& q = queues[p % makers];
        std::pair<std::vector<char>, std::size_t> item;
        {
            std::unique_lock lock(q.mutex);
            // Pieces laid out before a failure are still taken in their order: the failure counts
            // only once the queue is empty.
            q.changed.wait(lock, [&] { return !q.waiting.empty() || q.failed; });
            if (q.waiting.empty()) {
                failed = q.failed;
                break;
            }
            item = std::move(q.waiting.front());
            q.waiting.pop_front();
            // Wakes a maker that is waiting because its queue was full.
            q.changed.notify_all();
        }
        // An exception from `take` must not leave the function here: the threads would be
        // destroyed while still joinable, which ends the program. It is held until they are
        // joined.
        try {
            take(std::string_view(item.first.data(), item.second));
        } catch (...) {
            failed = std::current_exception();
        }
        const std::lock_guard lock(q.mutex);
        q.spare.push_back(std::move(item.first));
    }
    // After a full run the makers have no pieces left and this changes nothing; after a failure it
    // brings them out of their wait. The flag is set under the lock so that a maker between
    // testing its condition and going to sleep cannot miss it.
    for (Queue& q : queues) {
        const std::lock_guard lock(q.mutex);
        q.stop = true;
        q.changed.notify_all();
    }
    for (std::thread& th : threads) th.join();
    if (failed) std::rethrow_exception(failed);
#else
    // The same pieces in the same order as with threads, so both ways give the same bytes.
    std::vector<char> piece;
    for (std::size_t p = 0; p < pieces; ++p) {
        const std::size_t size = lay_out_rows(t, fixed, p * rows_together, rows_of(p), piece);
        take(std::string_view(piece.data(), size));
    }
#endif
}

// About how many bytes a table's CSV takes, for the room taken at once.
std::size_t csv_estimate(const Table& t) {
    // A guess and not a limit, unlike row_room: 16 bytes for a text, 12 for a number, 2 for the
    // line's end. For 100 rows of three number columns and one text column that is 3600 + 1600 +
    // 200 = 5400 bytes.
    std::size_t n = 0;
    for (const Column& c : t.columns) n += c.type == Column::Type::text ? 16 * t.rows : 12 * t.rows;
    return n + 2 * t.rows;
}

// --- vocabularies -----------------------------------------------------------------

// Compared without regard to case, spaces and underscores: "lake sediment",
// "LakeSediment" and "lake_sediment" are one type.
std::string folded(std::string_view s) {
    // Hyphens are dropped as well. Only the ASCII capitals are lowered, so the result does not
    // depend on the locale and the bytes of other UTF-8 characters pass unchanged.
    std::string f;
    for (const char c : s) {
        if (c == ' ' || c == '_' || c == '-') continue;
        f += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return f;
}

// Gives back LiPD's own spelling and not the caller's, so "lake sediment" is written to the
// document as "LakeSediment". The view is of the static list and stays valid.
std::optional<std::string_view> archive_type(std::string_view given) {
    for (const std::string_view a : lipd_archive_types()) {
        if (folded(a) == folded(given)) return a;
    }
    return std::nullopt;
}

// The units a kind of values implies; empty where it implies none.
std::string_view kind_units(std::string_view kind) {
    // For the other kinds nothing is implied, and the units must be given or come from the x
    // axis's label.
    if (kind == "percent") return "percent";
    if (kind == "counts") return "count";
    return {};
}

// Shows ten at most, to keep a message readable when a whole file is at fault: 13 codes give the
// first ten and " and 3 more". check_tables passes row numbers through it as well.
std::string list_of(const std::vector<std::string>& codes) {
    std::string s;
    const std::size_t shown = std::min<std::size_t>(codes.size(), 10);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) s += ", ";
        s += codes[i].empty() ? "(no code)" : codes[i];
    }
    if (codes.size() > shown) s += " and " + std::to_string(codes.size() - shown) + " more";
    return s;
}

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// For messages, where a NaN reads as "NaN" and not as the CSV's missing value. The buffer has the
// size put_number counts on, and the string is made from its two ends.
std::string number_words(double v) {
    if (std::isnan(v)) return "NaN";
    char buf[cell_room];
    return {buf, put_number(buf, v)};
}

// --- the document --------------------------------------------------------------

// JSON laid out with two spaces a level, members one a line.
class JsonText {
public:
    // The text written so far, which metadata_document moves out at the end. The callers must
    // balance begin and end and follow each key with one value; nothing here tests that.
    std::string s;

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // The key takes the comma, the line break and the indentation, and sets keyed_ so that the
    // value after it stays on the same line.
    void key(std::string_view k) {
        item();
        append_json_string(s, k);
        s += ": ";
        keyed_ = true;
    }
    void text(std::string_view v) {
        item();
        append_json_string(s, v);
    }
    // The value must be finite, since JSON has no form for NaN or an infinity. check_metadata
    // reports coordinates and elevations that are not, and the document is not made then.
    void number(double v) {
        item();
        char buf[32];
        s.append(buf, shortest_chars(buf, buf + sizeof buf, v).ptr);
    }
    void integer(std::uint64_t v) {
        item();
        s += std::to_string(v);
    }
    void boolean(bool v) {
        item();
        s += v ? "true" : "false";
    }
    void member(std::string_view k, std::string_view v) {
        key(k);
        text(v);
    }

private:
    // Called before each key or value. A value after its key needs nothing; otherwise a comma is
    // written unless the item is the container's first, then a new line indented by two spaces for
    // each open container. The outermost object has no container around it and starts the text
    // directly.
    void item() {
        if (keyed_) {
            keyed_ = false;
            return;
        }
        if (!firsts_.empty()) {
            if (!firsts_.back()) s += ',';
            firsts_.back() = false;
            s += '\n';
            s.append(2 * firsts_.size(), ' ');
        }
    }
    // The container is itself an item of the one around it, so its separator comes before the new
    // level is added.
    void open(char c) {
        item();
        s += c;
        firsts_.push_back(true);
    }
    // The level is taken off before the indentation is written, which puts the closing bracket in
    // line with the start of its member. A container without items closes on the same line, as in
    // {}.
    void close(char c) {
        const bool empty = firsts_.back();
        firsts_.pop_back();
        if (!empty) {
            s += '\n';
            s.append(2 * firsts_.size(), ' ');
        }
        s += c;
    }
    // One flag for each open container, true until its first item is written. The number of flags
    // is the depth, from which the indentation is worked out.
    std::vector<bool> firsts_;
    bool keyed_ = false;
};

// The two texts are joined at compile time, so KVX_VERSION has to be defined as a string literal.
constexpr std::string_view created_by = "kvxcnvt " KVX_VERSION;

// Keeps 20 hexadecimal digits of the SHA-256, which is 80 bits. The same seed gives the same
// identifier, so the seed must hold whatever sets one thing apart from another.
std::string identifier(std::string_view prefix, std::string_view seed) {
    return std::string(prefix) + sha256_hex(seed).substr(0, 20);
}

// The CSV has no header, so `number`, counted from 1, is all that ties this description to its
// column. Empty units and descriptions are left out instead of being written as empty texts.
void write_column(JsonText& j, const Column& c, std::size_t number) {
    j.begin_object();
    j.key("number");
    j.integer(number);
    j.member("variableName", c.name);
    j.member("TSid", c.tsid);
    if (!c.units.empty()) j.member("units", c.units);
    if (!c.description.empty()) j.member("description", c.description);
    for (const auto& [k, v] : c.extra) j.member(k, v);
    j.end_object();
}

void write_table(JsonText& j, const Table& t) {
    j.begin_object();
    j.member("tableName", t.name);
    j.member("filename", t.filename);
    j.member("missingValue", missing_value);
    j.key("columns");
    j.begin_array();
    for (std::size_t i = 0; i < t.columns.size(); ++i) write_column(j, t.columns[i], i + 1);
    j.end_array();
    j.end_object();
}

// The metadata after checking. check_metadata stores a value only when it passes, so a rejected
// one leaves its empty text or zero here.
struct Resolved {
    std::string dataset, site, archive, depth_unit;
    double latitude = 0, longitude = 0;
    std::optional<double> elevation;
};

// `r` must already have its version, size and source digest, since the document records all three.
// It is called only after the checks found nothing, and relies on them for finite coordinates and
// for names that are not empty.
std::string metadata_document(const Resolved& m, const Collected& c, const std::vector<Table>& tables,
                              const LipdExport& r, Encoding encoding, const std::string& dataset_id,
                              bool flags_repaired) {
    JsonText j;
    j.begin_object();
    j.member("@context", "context.jsonld");
    j.key("lipdVersion");
    j.number(1.3);
    j.member("dataSetName", m.dataset);
    j.member("datasetId", dataset_id);
    j.member("archiveType", m.archive);
    j.member("createdBy", std::string(created_by));
    std::string notes;
    // Puts the texts on lines of their own and passes over empty ones. If none remains, the member
    // "notes" is left out.
    const auto note = [&notes](std::string_view what, const std::string& t) {
        if (t.empty()) return;
        if (!notes.empty()) notes += '\n';
        notes += what;
        notes += t;
    };
    for (const std::string& h : c.headings) note("Heading: ", h);
    note("Footer: ", c.footer);
    for (const std::string& t : c.free_text) note("Text: ", t);
    if (!notes.empty()) j.member("notes", notes);

    j.key("geo");
    j.begin_object();
    j.member("type", "Feature");
    j.key("geometry");
    j.begin_object();
    j.member("type", "Point");
    j.key("coordinates");
    j.begin_array();
    // Longitude comes first, as GeoJSON orders a position; the elevation is a third number only
    // where it was given.
    j.number(m.longitude);
    j.number(m.latitude);
    if (m.elevation) j.number(*m.elevation);
    j.end_array();
    j.end_object();
    j.key("properties");
    j.begin_object();
    j.member("siteName", m.site);
    j.end_object();
    j.end_object();

    j.key("changelog");
    j.begin_array();
    j.begin_object();
    j.member("version", "1.0.0");
    j.member("curator", std::string(created_by));
    j.key("changes");
    j.begin_object();
    j.key("created");
    j.begin_array();
    j.text("exported from a diagram file of version " + format_version(r.version));
    j.end_array();
    j.end_object();
    j.end_object();
    j.end_array();

    // Where every number came from: the file, its version, and what was done
    // to its records to read them in the current layouts: members of the
    // dataset itself, texts and numbers, which the readers that turn the
    // document into a graph keep as they are (an object of its own they
    // make a node of, and lose its members).
    j.member("kvxSourceSha256", r.source_sha256);
    j.key("kvxSourceSize");
    j.integer(r.source_size);
    j.key("kvxSourceVersion");
    j.number(r.version);
    for (const auto& [name, e] : encoding_names) {
        if (e == encoding) j.member("kvxSourceEncoding", name);
    }
    // One text, each section's records "N SECTION: OLD to CURRENT" and "; "
    // between them: readers of LiPD keep a text, not always a list of them.
    std::string conversions;
    for (const Conversion& v : c.conversions) {
        if (!conversions.empty()) conversions += "; ";
        conversions += std::to_string(v.count) + " " + std::string(v.records) + ": " + std::string(v.from) + " to " +
                       std::string(v.to);
    }
    j.member("kvxConversions", conversions.empty() ? "none" : conversions);
    j.key("kvxDataFlagsRepaired");
    j.boolean(flags_repaired);

    // The tables are listed in two passes, one for each section of the dataset, and a section
    // without tables gets no key at all.
    for (const bool chron : {false, true}) {
        bool any = false;
        for (const Table& t : tables) any = any || t.chron == chron;
        if (!any) continue;
        j.key(chron ? "chronData" : "paleoData");
        j.begin_array();
        j.begin_object();
        j.key("measurementTable");
        j.begin_array();
        for (const Table& t : tables) {
            if (t.chron == chron) write_table(j, t);
        }
        j.end_array();
        j.end_object();
        j.end_array();
    }
    j.end_object();
    j.s += '\n';
    // A member of a local object is not moved of its own accord on return; without the move the
    // whole document would be copied.
    return std::move(j.s);
}

// `numeric` is set for depths, in which check_tables accepts no NaN and no infinity.
Column f64_column(std::string name, std::string units, std::string description, std::vector<double> v, bool numeric) {
    Column c;
    c.name = std::move(name);
    c.units = std::move(units);
    c.description = std::move(description);
    c.type = Column::Type::f64;
    c.f64s = std::move(v);
    c.numeric = numeric;
    return c;
}

// Sets no units: check_tables asks none of a text column.
Column text_column(std::string name, std::string description, std::vector<std::string> v) {
    Column c;
    c.name = std::move(name);
    c.description = std::move(description);
    c.type = Column::Type::text;
    c.texts = std::move(v);
    return c;
}

template <typename R, typename Get>
std::vector<double> values_of(const std::vector<R>& records, Get get) {
    std::vector<double> v;
    v.reserve(records.size());
    for (const R& r : records) v.push_back(static_cast<double>(get(r)));
    return v;
}

// The variables' kinds and units, each from its code's item, the default,
// or (units only) what its kind implies or its x axis's label.
struct VariableMeta {
    std::string kind, units;
};

// Reports what is wrong and fills `out` with what is right, without stopping at the first fault.
// `vars` always gets one element for each code, even with faults, because make_tables indexes it
// by variable.
void check_metadata(const LipdMetadata& m, const Collected& c, Resolved& out, std::vector<VariableMeta>& vars,
                    std::vector<LipdProblem>& problems) {
    const auto problem = [&](std::string item, std::string words, std::string code = {}) {
        problems.push_back({std::move(item), std::move(code), std::move(words)});
    };
    if (!m.dataset || m.dataset->empty()) {
        problem("dataset", "the dataset's name is missing");
    } else if (!std::all_of(m.dataset->begin(), m.dataset->end(), [](char ch) {
                   return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                          ch == '.' || ch == '-' || ch == '_';
               })) {
        problem("dataset", "the dataset's name " + in_quotes(*m.dataset) +
                               " holds characters other than letters, digits, '.', '-' and '_' (LiPD names its "
                               "files with it), as in \"Lake.Smith.2001\"");
    } else {
        out.dataset = *m.dataset;
    }
    if (!m.site || m.site->empty()) {
        problem("site", "the site's name is missing");
    } else {
        out.site = *m.site;
    }
    const auto degrees = [&](const std::optional<double>& v, std::string_view item, std::string_view what, double most,
                             double& to) {
        if (!v) {
            problem(std::string(item), "the " + std::string(what) + " is missing");
        } else if (!std::isfinite(*v) || *v < -most || *v > most) {
            // The test for a finite number is needed by itself: a NaN is neither below nor above a
            // limit and would pass the two comparisons. The limits themselves are allowed, so a
            // latitude of exactly 90 is accepted.
            problem(std::string(item), "the " + std::string(what) + " " + number_words(*v) + " is not from " +
                                           number_words(-most) + " to " + number_words(most) + " degrees");
        } else {
            to = *v;
        }
    };
    degrees(m.latitude, "latitude", "latitude", 90, out.latitude);
    degrees(m.longitude, "longitude", "longitude", 180, out.longitude);
    if (m.elevation && !std::isfinite(*m.elevation)) {
        problem("elevation", "the elevation is not a number of metres");
    } else {
        // The elevation is optional: when it is absent, the absence is copied and no problem is
        // told.
        out.elevation = m.elevation;
    }
    std::string types;
    for (const std::string_view a : lipd_archive_types()) types += (types.empty() ? "" : ", ") + std::string(a);
    if (!m.archive || m.archive->empty()) {
        problem("archive", "the archive type is missing (LiPD's types: " + types + ")");
    } else if (const auto a = archive_type(*m.archive)) {
        out.archive = *a;
    } else {
        problem("archive", in_quotes(*m.archive) + " is not one of LiPD's archive types: " + types);
    }
    if (!m.depth_unit || m.depth_unit->empty()) {
        problem("depth_unit", "the depth unit is missing");
    } else {
        out.depth_unit = *m.depth_unit;
    }

    const auto known_kind = [](std::string_view k) {
        const auto& kinds = lipd_value_kinds();
        return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
    };
    const std::string kinds_words = "percent, counts, concentration or other";
    if (m.kind && !known_kind(*m.kind))
        problem("kind", in_quotes(*m.kind) + " is not a kind of values: " + kinds_words);
    std::set<std::string> codes(c.codes.begin(), c.codes.end());
    for (const auto& [code, kind] : m.kinds) {
        // A code that the file lacks is told as a problem unless codes_shared is set. The kind
        // given for it is checked below either way.
        if (!codes.contains(code) && !m.codes_shared)
            problem("kind", "no variable has the code " + in_quotes(code), code);
        if (!known_kind(kind))
            problem("kind",
                    in_quotes(kind).append(" (for ").append(code).append(") is not a kind of values: ") + kinds_words,
                    code);
    }
    // Only the code is checked here; units are free text with no list to hold them against.
    for (const auto& [code, units] : m.units_by_code) {
        if (!codes.contains(code) && !m.codes_shared)
            problem("units", "no variable has the code " + in_quotes(code), code);
    }
    std::vector<std::string> no_kind, no_units;
    vars.clear();
    for (std::size_t v = 0; v < c.codes.size(); ++v) {
        VariableMeta vm;
        const std::string& code = c.codes[v];
        if (const auto k = m.kinds.find(code); k != m.kinds.end()) {
            vm.kind = k->second;
        } else if (m.kind) {
            vm.kind = *m.kind;
        }
        // The first source that applies wins: the code's own units, the default, what the kind
        // implies, the x axis's label. With nothing given, a "percent" variable gets "percent" and
        // a "concentration" one gets its axis label. Units given as an empty text still win over
        // the later sources, and the variable is then told as having none.
        if (const auto u = m.units_by_code.find(code); u != m.units_by_code.end()) {
            vm.units = u->second;
        } else if (m.units) {
            vm.units = *m.units;
        } else if (!kind_units(vm.kind).empty()) {
            vm.units = kind_units(vm.kind);
        } else if (v < c.x_labels.size()) {
            vm.units = c.x_labels[v];
        }
        if (vm.kind.empty()) no_kind.push_back(code);
        // A variable without a kind is reported for the kind alone, because the kind, once given,
        // may supply the units too.
        if (!vm.kind.empty() && vm.units.empty()) no_units.push_back(code);
        vars.push_back(std::move(vm));
    }
    if (!no_kind.empty()) {
        problem("kind", "what the values are is not given for " + std::to_string(no_kind.size()) + " of the " +
                            std::to_string(c.codes.size()) + " variables (codes " + list_of(no_kind) +
                            "): " + kinds_words);
    }
    if (!no_units.empty()) {
        problem("units", "the units of " + std::to_string(no_units.size()) +
                             " variables are not given, and neither their kind nor their x axis's label gives "
                             "them (codes " +
                             list_of(no_units) + ")");
    }
}

// The tables, made from the file and the metadata; their TSids from the
// source's digest, the dataset's name, the table and the column, so that the
// same file and metadata give the same identifiers every time.
std::vector<Table> make_tables(const Collected& c, const Resolved& m, const std::vector<VariableMeta>& vars,
                               const std::string& source) {
    std::vector<Table> tables;
    const std::string& unit = m.depth_unit;
    int paleo = 0;
    // The reference it returns is valid only until the next call, which may move the tables to new
    // memory. For that reason each table below is finished within its own block before another is
    // begun.
    const auto table = [&](std::string name, bool chron) -> Table& {
        Table t;
        t.name = std::move(name);
        t.chron = chron;
        // With the dataset "Lake.Smith.2001" the first table is
        // "Lake.Smith.2001.paleo1measurement1.csv" and the next one ends in measurement2.csv. The
        // chron name has a fixed number, so a second chron table would need a counter of its own.
        t.filename = m.dataset +
                     (chron ? ".chron1measurement1.csv" : ".paleo1measurement" + std::to_string(++paleo) + ".csv");
        tables.push_back(std::move(t));
        return tables.back();
    };

    {
        // Made even when the file has no levels, so that check_tables can tell of it. The depth
        // and the sample names must remain the first two columns: check_tables subtracts 2 from a
        // column's position to find its variable.
        Table& t = table("levels", false);
        Column depth;
        depth.name = "depth";
        depth.units = unit;
        depth.description = c.y_label;
        depth.type = Column::Type::f32;
        depth.f32s = c.levels;
        depth.numeric = true;
        t.columns.push_back(std::move(depth));
        t.columns.push_back(text_column("sampleID", "the level's name", c.level_names));
        const std::vector<std::string> names = column_names(
            c.codes.size(), [&](std::size_t v) { return c.names[v]; }, [&](std::size_t v) { return c.codes[v]; });
        // Stops at the shorter of the two lists, so a code without a block gets no column.
        for (std::size_t v = 0; v < c.codes.size() && v < c.blocks.size(); ++v) {
            Column col;
            col.name = names[v];
            col.description = c.names[v];
            col.units = vars[v].units;
            col.type = Column::Type::entries;
            col.entries = c.blocks[v];
            col.extra.emplace_back("variableType", "measured");
            col.extra.emplace_back("code", c.codes[v]);
            col.extra.emplace_back("kind", vars[v].kind);
            // The group whose span of codes holds the variable.
            for (const Collected::Group& g : c.groups) {
                // The position of a code among the variables, or the number of variables if none
                // has it. Where a code occurs twice, the first is found.
                const auto at = [&](const std::string& code) {
                    return static_cast<std::size_t>(std::find(c.codes.begin(), c.codes.end(), code) - c.codes.begin());
                };
                // With the codes A, B, C, D a group from D to B becomes positions 1 to 3 after the
                // swap and holds B, C and D. A group whose first code is unknown is passed over;
                // one whose second is unknown holds only its first variable. If groups overlap,
                // the earliest in the file gives the name.
                std::size_t a = at(g.code1), b = at(g.code2);
                if (a == c.codes.size()) continue;
                if (b == c.codes.size()) b = a;
                if (b < a) std::swap(a, b);
                if (v >= a && v <= b) {
                    col.extra.emplace_back("group", g.name);
                    break;
                }
            }
            t.columns.push_back(std::move(col));
        }
        // The levels set the number of rows; a variable with fewer entries is filled up with
        // missing values when it is written.
        t.rows = c.levels.size();
    }
    // This table and those after it are made only where the file has such records, so none of them
    // is ever without rows.
    if (!c.zones.empty()) {
        Table& t = table("zone boundaries", false);
        t.columns.push_back(f64_column("depth", unit, "the zone boundary's depth",
                                       values_of(c.zones, [](const ZONE& z) { return z.depth.get(); }), true));
        t.columns.push_back(f64_column("zoneIndex", "unitless", "the boundary's index as stored",
                                       values_of(c.zones, [](const ZONE& z) { return z.index.get(); }), false));
        t.rows = c.zones.size();
    }
    if (!c.zone_labels.empty()) {
        Table& t = table("zones", false);
        t.columns.push_back(f64_column("depthTop", unit, "the zone's top",
                                       values_of(c.zone_labels, [](const auto& z) { return z.top.get(); }), true));
        t.columns.push_back(f64_column("depthBottom", unit, "the zone's bottom",
                                       values_of(c.zone_labels, [](const auto& z) { return z.bottom.get(); }), true));
        t.columns.push_back(text_column("zoneLabel", "the zone's label", c.zone_label_texts));
        t.rows = c.zone_labels.size();
    }
    if (!c.boxes.empty()) {
        Table& t = table("lithology", false);
        t.columns.push_back(f64_column("depthTop", unit, "the box's top",
                                       values_of(c.boxes, [](const LITH& b) { return b.top.get(); }), true));
        t.columns.push_back(f64_column("depthBottom", unit, "the box's bottom",
                                       values_of(c.boxes, [](const LITH& b) { return b.bot.get(); }), true));
        t.columns.push_back(f64_column("lithologyCode", "unitless", "the box's lithology code",
                                       values_of(c.boxes, [](const LITH& b) { return b.code.get(); }), false));
        t.columns.push_back(f64_column("secondCode", "unitless", "the box's second lithology code",
                                       values_of(c.boxes, [](const LITH& b) { return b.humo.get(); }), false));
        t.columns.push_back(text_column("lowerBoundary", "the box's lower boundary", c.box_bounds));
        t.rows = c.boxes.size();
    }
    if (!c.key.empty()) {
        Table& t = table("lithology key", false);
        t.columns.push_back(f64_column("lithologyCode", "unitless", "the entry's lithology code",
                                       values_of(c.key, [](const LITHKEY& k) { return k.code.get(); }), false));
        t.columns.push_back(f64_column("secondCode", "unitless", "the entry's second lithology code",
                                       values_of(c.key, [](const LITHKEY& k) { return k.humo.get(); }), false));
        t.columns.push_back(text_column("label", "the entry's label", c.key_labels));
        t.rows = c.key.size();
    }
    if (!c.dates.empty()) {
        Table& t = table("dates", true);
        t.columns.push_back(f64_column("depthTop", unit, "the dated interval's top",
                                       values_of(c.dates, [](const DATES& d) { return d.top.get(); }), true));
        t.columns.push_back(f64_column("depthBottom", unit, "the dated interval's bottom",
                                       values_of(c.dates, [](const DATES& d) { return d.bot.get(); }), true));
        t.columns.push_back(text_column("date", "the date's text as the diagram file holds it", c.date_texts));
        t.rows = c.dates.size();
    }
    // Done last, as the seed needs the final file name and position. A column put in front of
    // others, or a paleo table before others, therefore changes the identifiers of those that
    // follow, although their data are the same.
    for (Table& t : tables) {
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            t.columns[i].tsid = identifier("KVX", source + '\n' + m.dataset + '\n' + t.filename + '\n' +
                                                      std::to_string(i + 1));
        }
    }
    return tables;
}

// The rules of LiPD a table must keep: columns numbered, named, identified
// and with units where they hold numbers; as many values in each as the
// table has rows (the data entries of a variable may be fewer: the rest are
// missing); numeric depths; and at least one row.
void check_tables(const std::vector<Table>& tables, std::vector<LipdProblem>& problems, const Collected& c) {
    // The item stays empty because these are faults of the file and not of an entry the user can
    // fill in; lipd_problem_words then adds no advice.
    const auto problem = [&](std::string words) { problems.push_back({"", "", std::move(words)}); };
    std::set<std::string> tsids;
    // A fault that many variables or rows share is told once, with the
    // first of them named.
    std::vector<std::string> too_long;  // the codes of the variables with entries past the levels
    std::size_t entries_most = 0;
    for (const Table& t : tables) {
        if (t.rows == 0) problem("the file has no levels: a LiPD table needs at least one row");
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            const Column& col = t.columns[i];
            const std::string which = "column " + std::to_string(i + 1) + " (" + col.name + ") of the table " +
                                      in_quotes(t.name);
            if (col.name.empty()) problem(which + " has no variableName");
            // The set runs over all tables, so an identifier must be unique in the whole dataset.
            // insert reports false when the identifier is already there.
            if (col.tsid.empty() || !tsids.insert(col.tsid).second) problem(which + " has no TSid of its own");
            // Data entries are left out here because check_metadata has already told of variables
            // without units, gathered into one message.
            if (col.type != Column::Type::text && col.units.empty() && col.type != Column::Type::entries)
                problem(which + " has no units");
            if (col.type == Column::Type::entries) {
                if (col.length() > t.rows) {
                    // In the levels table the variables follow two fixed columns in the order of
                    // their codes, so the column at index 4 is the variable at index 2.
                    too_long.push_back(c.codes[i - 2]);  // after the depth and the level names
                    entries_most = std::max(entries_most, col.length());
                }
            } else if (col.length() != t.rows) {
                problem(which + " has " + std::to_string(col.length()) + " values, not " + std::to_string(t.rows));
            }
            if (col.numeric) {
                std::vector<std::string> rows;
                for (std::size_t r = 0; r < col.length(); ++r) {
                    // Only columns of type f32 or f64 may be marked numeric; any other type would
                    // be read from the empty f64s.
                    const double v = col.type == Column::Type::f32 ? static_cast<double>(col.f32s[r]) : col.f64s[r];
                    if (!std::isfinite(v)) rows.push_back(std::to_string(r + 1) + " (" + number_words(v) + ")");
                }
                if (rows.size() == 1) {
                    problem("row " + rows.front() + " of " + which + ": the depth is not a number");
                } else if (!rows.empty()) {
                    problem(std::to_string(rows.size()) + " rows of " + which + " hold no number for a depth (rows " +
                            list_of(rows) + ")");
                }
            }
        }
    }
    if (too_long.size() == 1) {
        // With a single variable at fault its number, counted from 1, can be told, and
        // entries_most is then its own count. Several are told together below, with the largest
        // count among them.
        const auto v = static_cast<std::size_t>(std::find(c.codes.begin(), c.codes.end(), too_long.front()) -
                                                c.codes.begin());
        problem("variable " + std::to_string(v + 1) + " (code " + in_quotes(too_long.front()) + ") has " +
                std::to_string(entries_most) + " data entries, more than the file's " +
                std::to_string(c.levels.size()) + " levels: the entries past level " + std::to_string(c.levels.size()) +
                " have no depth");
    } else if (!too_long.empty()) {
        problem(std::to_string(too_long.size()) + " variables have more data entries than the file's " +
                std::to_string(c.levels.size()) + " levels (up to " + std::to_string(entries_most) +
                "): the entries past level " + std::to_string(c.levels.size()) + " have no depth (codes " +
                list_of(too_long) + ")");
    }
}

}  // namespace

// Built at the first call and kept to the program's end, so the reference and the views of
// literals in it can be held by any caller.
const std::vector<std::string_view>& lipd_archive_types() {
    static const std::vector<std::string_view> types{
        "Borehole",     "Coral",          "FluvialSediment", "GlacierIce",          "GroundIce",
        "LakeSediment", "MarineSediment", "Midden",          "MolluskShell",        "Peat",
        "Sclerosponge", "Shoreline",      "Speleothem",      "TerrestrialSediment", "Wood",
        "Documents",    "Other"};
    return types;
}

// A kind added here is accepted at once, but kind_units and the words listing the kinds in
// check_metadata are separate and must be changed with it.
const std::vector<std::string_view>& lipd_value_kinds() {
    static const std::vector<std::string_view> kinds{"percent", "counts", "concentration", "other"};
    return kinds;
}

// Lays `over` on top of this metadata: a single value is replaced only where `over` has one, and
// the two maps are joined code by code, with `over` winning for a code in both.
void LipdMetadata::take(const LipdMetadata& over) {
    const auto pick = [](auto& to, const auto& from) {
        if (from) to = from;
    };
    pick(dataset, over.dataset);
    pick(site, over.site);
    pick(latitude, over.latitude);
    pick(longitude, over.longitude);
    pick(elevation, over.elevation);
    pick(archive, over.archive);
    pick(depth_unit, over.depth_unit);
    pick(kind, over.kind);
    pick(units, over.units);
    for (const auto& [k, v] : over.kinds) kinds[k] = v;
    for (const auto& [k, v] : over.units_by_code) units_by_code[k] = v;
}

LipdExport export_lipd(std::span<const unsigned char> file, const LipdMetadata& metadata, Encoding encoding,
                       bool check_only) {
    LipdExport r;
    r.source_size = file.size();
    // The source's digest made while the file is walked, where there are
    // threads.
#if KVX_LIPD_THREADS
    std::string source;
    // The thread writes `source` through a reference, so the text must not be read before the
    // join. source_digest is the one way to it.
    std::thread digesting([&source, file] { source = sha256_hex(file); });
    // Joins on every way out, an exception from the walk included; destroying a thread that is
    // still joinable would end the program. It is declared after the thread and the text, so it is
    // destroyed before both.
    struct Joined {
        std::thread& t;
        ~Joined() {
            if (t.joinable()) t.join();
        }
    } joined{digesting};
    const auto source_digest = [&] {
        // The test makes a second call harmless, as a thread can be joined only once.
        if (digesting.joinable()) digesting.join();
        return source;
    };
#else
    const auto source_digest = [&] { return sha256_hex(file); };
#endif
    // The length is held to the file's size because taking more than a span has is undefined; a
    // shorter file gives a shorter span.
    const Header header = read_header(file.first(std::min(file.size(), header_size)));
    if (const auto refused = header_refusal(header)) {
        r.status = LipdExport::Status::refused;
        r.read.status = kvx::Status::refused;
        r.read.refusals.push_back(*refused);
        r.read.size = file.size();
        r.source_sha256 = source_digest();
        return r;
    }
    r.version = header.version;

    Collected c;
    CollectSink sink(c, encoding, file);
    MemoryReader in(file);
    // The header was read from the span above, but the reader still stands at the file's start.
    // These bytes are taken so that walk_body begins at the body.
    std::array<unsigned char, header_size> skipped{};
    in.read_exact(skipped.data(), skipped.size());
    Place at;
    bool flags_repaired = false;
    r.read = read_through(in, file.size(), at, [&] { walk_body(header.version, in, sink, at); });
    r.read.version = header.version;
    // Set before the refusal is tested, so a refused file still has its digest in the result. The
    // identifiers made below depend on it.
    r.source_sha256 = source_digest();
    // Whether a conversion would repair any entry's flags, from the entries
    // the walk passed over.
    for (const auto& b : c.blocks) {
        if (data_entries_need_repair(b.data(), b.size() / sizeof(DATA))) flags_repaired = true;
    }
    if (r.read.status != kvx::Status::read) {
        r.status = LipdExport::Status::refused;
        return r;
    }

    Resolved m;
    std::vector<VariableMeta> vars;
    check_metadata(metadata, c, m, vars, r.problems);
    if (!r.problems.empty()) {
        // The tables are made all the same, so that the file's own faults are
        // told with the metadata's.
        if (m.dataset.empty()) m.dataset = "dataset";
        // Without a unit check_tables would report each depth column for lacking one, on top of
        // the problem already told. Neither value reaches an archive, as the problems found so far
        // end the export below.
        if (m.depth_unit.empty()) m.depth_unit = "unknown";
    }
    const std::vector<Table> tables = make_tables(c, m, vars, r.source_sha256);
    check_tables(tables, r.problems, c);
    // Listed before the problems are looked at, so the caller gets the tables' names and sizes
    // from an invalid export and from a check as well.
    for (const Table& t : tables) r.tables.push_back({t.filename, t.name, t.rows, t.columns.size()});
    if (!r.problems.empty()) {
        r.status = LipdExport::Status::invalid;
        return r;
    }
    if (check_only) return r;

    const std::string dataset_id = identifier("KVX", r.source_sha256 + '\n' + m.dataset);
    const std::string document = metadata_document(m, c, tables, r, encoding, dataset_id, flags_repaired);

    // The bag: its payload under data/, each file's digest in the manifest,
    // the tag files' in the tag manifest.
    const std::string root = "bag/";
    // Built apart from the result and moved into it only at the end, so an export that fails on
    // the way hands back no partial archive.
    std::string bag;
    ZipWriter zip(bag);
    std::string manifest;
    std::uint64_t octets = 0;
    std::size_t files = 0;
    // Adds a manifest line, the digest, two spaces and the path within the bag, and keeps the two
    // sums for Payload-Oxum. It has to be called once for each file under data/.
    const auto payload = [&](const std::string& name, const std::string& digest, std::uint64_t size) {
        manifest += digest + "  data/" + name + "\n";
        octets += size;
        ++files;
    };
    // The 64 KiB on top of the document and the CSVs are for what else goes into the archive: its
    // own records and the tag files.
    std::size_t room = document.size() + (std::size_t{64} << 10);
    for (const Table& t : tables) room += csv_estimate(t);
    zip.reserve(room);
    zip.add(root + "data/metadata.jsonld", document);
    payload("metadata.jsonld", sha256_hex(document), document.size());
    for (const Table& t : tables) {
        zip.begin(root + "data/" + t.filename);
        Sha256 digest;
        std::uint64_t size = 0;
        // write_csv calls this on the calling thread even when other threads lay out the rows, so
        // the archive, the digest and the size need no lock. All three see the same pieces, and
        // the CSV is never held whole outside the archive.
        write_csv(t, [&](std::string_view piece) {
            zip.write(piece);
            digest.update(piece);
            size += piece.size();
        });
        zip.end();
        payload(t.filename, hex(digest.finish()), size);
    }
    const std::string bagit = "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n";
    // Can be written only now that the payload is complete: a document of 3000 bytes and one CSV
    // of 1200 give a Payload-Oxum of 4200.2, the bytes and then the number of files.
    const std::string info = "Bag-Software-Agent: " + std::string(created_by) +
                             "\nPayload-Oxum: " + std::to_string(octets) + "." + std::to_string(files) + "\n";
    // Covers the other three tag files but not itself, as a file cannot hold its own digest. The
    // manifest must not change after this.
    const std::string tags = sha256_hex(bagit) + "  bagit.txt\n" + sha256_hex(info) + "  bag-info.txt\n" +
                             sha256_hex(manifest) + "  manifest-sha256.txt\n";
    zip.add(root + "bagit.txt", bagit);
    zip.add(root + "bag-info.txt", info);
    zip.add(root + "manifest-sha256.txt", manifest);
    zip.add(root + "tagmanifest-sha256.txt", tags);
    // The manifest names every payload file once.
    if (files != tables.size() + 1 ||
        std::count(manifest.begin(), manifest.end(), '\n') != static_cast<std::ptrdiff_t>(files)) {
        r.problems.push_back({"", "", "the bag's manifest does not name every file of its payload"});
    }
    // Comes after the last file was added. A failure is told as a problem like the others, and the
    // bag is then not handed back.
    if (!zip.finish()) {
        r.problems.push_back(
            {"", "", "the export is too large for a ZIP archive without its 64-bit extension (4 GiB)"});
    }
    if (!r.problems.empty()) {
        r.status = LipdExport::Status::invalid;
        return r;
    }
    r.bag = std::move(bag);
    return r;
}

std::string lipd_problem_words(const LipdProblem& p, LipdFront front) {
    if (p.item.empty()) return p.words;
    // The item must be spelled exactly as check_metadata passes it to its problems; an item with
    // no row here gets its words without advice.
    struct Fill {
        std::string_view item, command_line, python, r, page;
    };
    static constexpr Fill fills[] = {
        {"dataset", "--dataset=NAME", "dataset=NAME", "dataset = NAME", "the field Dataset name"},
        {"site", "--site=NAME", "site=NAME", "site = NAME", "the field Site name"},
        {"latitude", "--latitude=DEGREES", "latitude=DEGREES", "latitude = DEGREES", "the field Latitude"},
        {"longitude", "--longitude=DEGREES", "longitude=DEGREES", "longitude = DEGREES", "the field Longitude"},
        {"elevation", "--elevation=METRES", "elevation=METRES", "elevation = METRES", "the field Elevation"},
        {"archive", "--archive=TYPE", "archive=TYPE", "archive = TYPE", "the field Archive type"},
        {"depth_unit", "--depth-unit=UNIT", "depth_unit=UNIT", "depth_unit = UNIT", "the field Depth unit"},
        {"kind", "--kind=KIND or --kind=CODE=KIND", "kind=KIND or kinds={CODE: KIND}",
         "kind = KIND or kinds = c(CODE = KIND)", "the field Values"},
        {"units", "--units=UNITS or --units=CODE=UNITS", "units=UNITS or units_by_code={CODE: UNITS}",
         "units = UNITS or units_by_code = c(CODE = UNITS)", "the field Units"},
    };
    for (const Fill& f : fills) {
        if (f.item != p.item) continue;
        switch (front) {
            // In the --meta file the kinds and units are found under "variables", not under their
            // own names. For the item "site" the result is: the site's name is missing:
            // --site=NAME, or "site" in the --meta file.
            case LipdFront::command_line:
                return p.words + ": " + std::string(f.command_line) + ", or " +
                       in_quotes(p.item == "kind" || p.item == "units" ? "variables" : p.item) + " in the --meta file";
            case LipdFront::python: return p.words + ": " + std::string(f.python);
            case LipdFront::r: return p.words + ": " + std::string(f.r);
            case LipdFront::page: return p.words + ": " + std::string(f.page);
        }
    }
    return p.words;
}

}  // namespace kvx::dump
