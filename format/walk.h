// The walk over the sections of a body, in the order of the section table:
// every record read in the layout the file's version calls for, upgraded to
// the current one and handed to a sink. The conversion's sink writes each
// record to the new file; other consumers (a dump) hand it sinks of their own,
// so that every program reads a file by this one walk.
//
// A sink is called in file order:
//   open(at, shape)             a section begins; `at` names it
//   record(at, r)               one record of it, in the current layout (a
//                               bare 16-bit word is an i16), whether the file
//                               stores it in that layout or in an older one
//                               and whether the walk takes its section in
//                               bulk or a record at a time
//   run<DATA>(at, bytes)        a run of data entries, packed as in the file
//                               (repaired); at.index numbers the first of them
//   close(at)                   the section ends
// and asked discards(): true for a sink that only counts the bytes, which the
// walk then spares the repair of data entries. The walk tells whether that
// repair changed, or for such a sink would change, any entry: in a file of
// the current version nothing else can change, so a file with the current
// header, no entry repaired and no byte after its last section converts to
// itself (converts_to_itself in sections.h). A sink may also be asked
// passes_over_entries(): true where only the number of data entries matters
// to it (a check of a file that is converted whatever they hold); the walk
// then passes over their bytes and tells it passed_over(bytes) instead of
// run<DATA>. And a sink may be asked repairs_entries(): true for one that
// repairs the data entries itself as it copies them out, in the same pass
// (the Python module's arrays, where a second pass over every entry costs a
// large file's reading a fifth of its time); its run<DATA> then has them as
// read, unrepaired, and entries_repaired() says nothing of them.
// The variable blocks are a section (Shape::blocks) of blocks (Shape::block),
// each holding the sections of one block.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "format/counts.h"
#include "format/dendrogram.h"
#include "format/graphs.h"
#include "format/lithology.h"
#include "format/sections.h"
#include "format/stream.h"
#include "format/style.h"
#include "format/variables.h"
#include "format/zones.h"

namespace kvx {

enum class Shape {
    one,     // a section of one record
    each,    // a section repeated by a count
    blocks,  // the variable blocks
    block,   // one variable block
};

using word = i16;  // the bare 16-bit words: vdx, nlevs, order

// The walk's steps, each keeping `at` on the record about to be read. A
// section of one record is entered and read in one step; a repeated one is
// entered, then each record is numbered as it comes.
template <typename Sink>
class Walk {
public:
    Walk(double version, RecordReader& in, Sink& sink, Place& at) : version_(version), in_(in), sink_(sink), at_(at) {}

    void enter(Section section, std::string_view record_type, Shape shape) {
        at_.section = section;
        at_.record_type = record_type;
        at_.index = 0;
        at_.offset = in_.position();
        at_.layout = {};
        sink_.open(at_, shape);
    }
    void leave() { sink_.close(at_); }
    void in_variable(std::int32_t v) { at_.variable = v; }

    // A record with one layout in all versions, copied as it stands.
    template <Record R>
    R copy(Section section) {
        enter(section, name_of<R>(), Shape::one);
        const R r = in_.read<R>();
        record(r);
        leave();
        return r;
    }
    // A run of them is read in bulk, where the reader holds it: a read a
    // record, a few bytes each, would cost more than the bytes themselves.
    // The sink has them a record at a time all the same, as it has those of
    // a section the walk converts: how a section is read is the walk's own.
    template <Record R>
    void copy_each(Section section, std::int16_t count) {
        enter(section, name_of<R>(), Shape::each);
        in_bulk<R>(count, [](std::span<unsigned char>, std::size_t) {});
        leave();
    }

    // A record read in the layout the file's version calls for, older or
    // current, and handed on in the current one.
    template <typename Read>
    auto convert(Section section, Read read) {
        using R = decltype(read(in_, version_));
        enter(section, name_of<R>(), Shape::one);
        const R r = read(in_, version_);
        record(r);
        leave();
        return r;
    }
    template <typename Read>
    void convert_each(Section section, std::int16_t count, Read read) {
        using R = decltype(read(in_, version_));
        enter(section, name_of<R>(), Shape::each);
        for (std::int16_t i = 0; i < count; ++i) {
            number(i + 1);
            record(read(in_, version_));
        }
        leave();
    }

    // Data entries are repaired where the reader holds them and handed on
    // from there: they are most of a large file, and this way they are never
    // copied on the way through. A sink that only counts bytes needs no
    // repair: its entries are only looked at, until one is found that the
    // repair would change.
    // A sink that needs only their number (passes_over_entries, where it has
    // that question) has them passed over, bytes unseen.
    void data_entries(std::int16_t count) {
        enter(Section::data_entries, DATA::layout_name, Shape::each);
        if constexpr (requires { sink_.passes_over_entries(); }) {
            if (sink_.passes_over_entries()) {
                pass_over<DATA>(count);
                leave();
                return;
            }
        }
        in_bulk<DATA>(count, [this](std::span<unsigned char> entries, std::size_t n) {
            if constexpr (requires { sink_.repairs_entries(); }) {
                if (sink_.repairs_entries()) return;
            }
            if (!sink_.discards()) {
                if (repair_data_entries(entries.data(), n)) entries_repaired_ = true;
            } else if (!entries_repaired_ && data_entries_need_repair(entries.data(), n)) {
                entries_repaired_ = true;
            }
        });
        leave();
    }

    // Whether the repair has changed (or would have changed) any data entry
    // so far.
    [[nodiscard]] bool entries_repaired() const noexcept { return entries_repaired_; }

private:
    // `count` records of type R, taken as runs of whole records from where
    // the reader holds them, worked on in place by `work` (the run and its
    // number of records) and handed on from there: data entries as the run,
    // any other record one at a time, as a section the walk converts hands
    // them. Each run is numbered by its first record: a file that ends
    // inside a record ends the run before it, so the next run starts with
    // that record.
    template <Record R, typename Work>
    void in_bulk(std::int16_t count, Work work) {
        at_.layout = name_of<R>();
        std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
        std::size_t done = 0;
        while (left > 0) {
            number(static_cast<std::int32_t>(done + 1));
            const std::span<unsigned char> run = in_.read_units(sizeof(R), left);
            const std::size_t n = run.size() / sizeof(R);
            work(run, n);
            if constexpr (std::is_same_v<R, DATA>) {
                sink_.template run<R>(at_, std::span<const unsigned char>(run));
            } else {
                hand_on_each<R>(run, n);
            }
            left -= n;
            done += n;
        }
    }

    // The records of a run, each numbered and placed as if read alone.
    template <Record R>
    void hand_on_each(std::span<const unsigned char> run, std::size_t n) {
        const std::int32_t first = at_.index;
        const std::uint64_t offset = at_.offset;
        for (std::size_t i = 0; i < n; ++i) {
            at_.index = first + static_cast<std::int32_t>(i);
            at_.offset = offset + i * sizeof(R);
            sink_.record(at_, from_bytes<R>(run.data() + i * sizeof(R)));
        }
    }

    // The same runs passed over, numbered as in_bulk numbers them, so that a
    // file that ends inside one is said to end at the same record.
    template <Record R>
    void pass_over(std::int16_t count) {
        at_.layout = name_of<R>();
        std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
        std::size_t done = 0;
        while (left > 0) {
            number(static_cast<std::int32_t>(done + 1));
            const std::size_t n = in_.skip_units(sizeof(R), left);
            sink_.passed_over(static_cast<std::uint64_t>(n) * sizeof(R));
            left -= n;
            done += n;
        }
    }

    template <typename R>
    static constexpr std::string_view name_of() {
        if constexpr (Described<R>) {
            return R::layout_name;
        } else {
            return "word";
        }
    }
    void number(std::int32_t index) {
        at_.index = index;
        at_.offset = in_.position();
    }
    template <typename R>
    void record(const R& r) {
        at_.layout = in_.last_layout();
        sink_.record(at_, r);
    }

    double version_;
    RecordReader& in_;
    Sink& sink_;
    Place& at_;
    bool entries_repaired_ = false;
};

// Walk the body of a file of the given version, which `in` stands at the
// start of, handing every record to `sink`. Reading stops after the last
// section. Returns whether the repair changed any data entry (for a sink that
// discards, which is spared the repair: would have changed). Throws ShortRead from the
// reader; `at` then tells the record that was being read.
template <typename Sink>
bool walk_body(double version, RecordReader& in, Sink& sink, Place& at) {
    Walk<Sink> w(version, in, sink, at);
    at.variable = 0;

    // 1. counts record; its counts govern the rest of the file
    const KVN n = w.convert(Section::counts, read_kvn);
    const std::int16_t vars = n.vars.get();
    const std::int16_t levs = n.levs.get();

    // 2-7. chart-wide style
    w.convert(Section::colour_table, read_colors);
    w.template copy<LINEWIDTH>(Section::line_widths);
    w.convert(Section::font, read_font);
    w.template copy<RARESPECIES>(Section::rare_species_symbol);
    w.template copy<DIAG_LIMITS>(Section::diagram_limits);
    w.convert(Section::lithology_options, read_lithoptions);

    // 8-10. diagram-level graph style and axes
    w.convert(Section::graph_style, read_graphs);
    w.convert(Section::x_axis, read_xaxis);
    w.convert(Section::y_axis, read_yaxis);

    // 11-15. variable descriptions, index words, levels, heading and footer lines
    w.convert_each(Section::variable_descriptions, vars, read_kvvars);
    w.template copy_each<word>(Section::variable_index_words, vars);
    w.template copy_each<SAMPLES>(Section::levels, levs);
    w.template copy_each<TEXT_BLOCK>(Section::heading_lines, 4);
    w.template copy<TEXT_BLOCK>(Section::footer_line);

    // 16. variable blocks, each with its own count of data entries
    w.enter(Section::variable_blocks, "", Shape::blocks);
    for (std::int16_t v = 0; v < vars; ++v) {
        w.in_variable(v + 1);
        w.enter(Section::variable_block, "", Shape::block);
        const word nlevs = w.template copy<word>(Section::block_count_word);
        w.convert(Section::variable_graph_style, read_graphs);
        w.convert(Section::variable_x_axis, read_xaxis);
        w.data_entries(nlevs.get());
        w.leave();
    }
    w.in_variable(0);
    w.leave();

    // 17-19. dendrogram: a switch, sized by the levels
    if (n.dend.get() != 0) {
        w.template copy<DGROPTIONS>(Section::dendrogram_options);
        w.template copy_each<DENDROGRAM>(Section::dendrogram_merges,
                                         static_cast<std::int16_t>(levs > 0 ? levs - 1 : 0));
        w.template copy_each<word>(Section::order_words, levs);
    }

    // 20. groups
    w.convert_each(Section::groups, n.groups.get(), read_group);

    // 21-22. zones
    if (n.zones.get() > 0) {
        w.convert(Section::zone_defaults, read_zonedefault);
        w.convert_each(Section::zones, n.zones.get(), read_zone);
    }

    // 23-24. zone labels
    if (n.zlabels.get() > 0) {
        w.template copy<ZONEOPTIONS>(Section::zone_label_options);
        w.template copy_each<ZONE_LABELS>(Section::zone_labels, n.zlabels.get());
    }

    // 25-26. dates
    if (n.dates.get() > 0) {
        w.template copy<DATE_OPTIONS>(Section::date_options);
        w.template copy_each<DATES>(Section::dates, n.dates.get());
    }

    // 27-29. lithology boxes, lithology key, free text
    w.convert_each(Section::lithology_boxes, n.lith.get(), read_lith);
    w.convert_each(Section::lithology_key, n.lithboxes.get(), read_lithkey);
    w.template copy_each<TEXT>(Section::free_text, n.text.get());
    return w.entries_repaired();
}

}  // namespace kvx
