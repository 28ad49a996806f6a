// The sink of the walk that collects a drawing: texts decoded as they pass,
// and each variable's data entries folded, as they stream past, into the
// smallest and largest value of every 0.1 mm row of the depth axis. A block
// is turned into its panel's curve as soon as it ends, so what is kept does
// not grow with the number of levels; a curve that would take more than the
// panel's share of the picture is drawn from taller rows.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "format/walk.h"
#include "plot/contents.h"
#include "plot/plot.h"

namespace kvx::plot {

// The vertices (and marks) that the curves of all panels take together, at
// least so many per panel: a panel whose curve at rows of 0.1 mm would take
// more than its share is drawn at rows twice as tall, as often as it takes,
// so that the picture's data stays within a few MiB whatever the file.
inline constexpr std::size_t curve_budget = 100'000;
inline constexpr std::size_t least_curve_share = 50;

// The most values the clustering takes (levels times variables).
inline constexpr std::size_t most_clustered_values = 4'000'000;
inline constexpr std::size_t most_clustered_levels = 10'000;  // as the note says

class Collector {
public:
    Collector(const Options& options, Contents& d) : options_(options), d_(d) {}

    [[nodiscard]] bool discards() const noexcept { return false; }

    void open(const Place& at, Shape shape) {
        shapes_.push_back(shape);
        if (shape == Shape::blocks) start_blocks(at);
        if (shape == Shape::block) start_block(at);
    }
    void close(const Place&) {
        const Shape s = shapes_.back();
        shapes_.pop_back();
        if (s == Shape::block) end_block();
    }

    template <typename R>
    void record(const Place& at, const R& r) {
        if constexpr (std::is_same_v<R, KVN>) {
            const auto positive = [](std::int16_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; };
            d_.group_count = positive(r.groups.get());
            d_.key_count = positive(r.lithboxes.get());
            d_.text_count = positive(r.text.get());
            d_.variable_count = positive(r.vars.get());
            d_.level_count = positive(r.levs.get());
            d_.zone_count = positive(r.zones.get());
            d_.zone_label_count = positive(r.zlabels.get());
            d_.date_count = positive(r.dates.get());
            d_.lith_count = positive(r.lith.get());
        } else if constexpr (std::is_same_v<R, YAXIS>) {
            d_.y_label = text(r.label1.bytes);
        } else if constexpr (std::is_same_v<R, KVVARS>) {
            Panel p;
            p.code = text(r.code.bytes);
            p.name = text(r.name.bytes);
            d_.panels.push_back(std::move(p));
        } else if constexpr (std::is_same_v<R, SAMPLES>) {
            d_.levels.push_back({static_cast<double>(r.num.get()), text(r.name.bytes)});
        } else if constexpr (std::is_same_v<R, TEXT_BLOCK>) {
            if (at.section == Section::footer_line) {
                d_.footer = text(r.line.bytes);
            } else if (std::string line = text(r.line.bytes); !line.empty()) {
                d_.heading.push_back(std::move(line));
            }
        } else if constexpr (std::is_same_v<R, GRAPHS>) {
            if (block_ != nullptr) block_->exaggerate = r.exag.get() != 0;
        } else if constexpr (std::is_same_v<R, XAXIS>) {
            if (block_ != nullptr) {
                axis_ = r;
                axis_read_ = true;
                block_->axis_label = text(r.label.bytes);
            }
        } else if constexpr (std::is_same_v<R, GROUP>) {
            d_.groups.push_back({text(r.code1.bytes), text(r.code2.bytes), text(r.name.bytes)});
        } else if constexpr (std::is_same_v<R, ZONE>) {
            d_.zones.push_back(r.depth.get());
        } else if constexpr (std::is_same_v<R, LITH>) {
            d_.lith.push_back({r.top.get(), r.bot.get(), r.code.get()});
        } else if constexpr (std::is_same_v<R, LITHKEY>) {
            if (r.plot.get() == plot_yes) d_.key.push_back({r.code.get(), text(r.label.bytes)});
        } else if constexpr (std::is_same_v<R, ZONE_LABELS>) {
            d_.zone_labels.push_back({r.top.get(), r.bottom.get(), text(r.label.bytes)});
        } else if constexpr (std::is_same_v<R, DATES>) {
            d_.dates.push_back({r.top.get(), r.bot.get(), text(r.date.bytes)});
        } else if constexpr (std::is_same_v<R, TEXT>) {
            if (std::string line = text(r.string.bytes); !line.empty()) d_.free_text.push_back(std::move(line));
        }
    }

    // The data entries, as the walk hands them on in runs.
    template <Record R>
    void run(const Place& at, std::span<const unsigned char> records) {
        static_assert(std::is_same_v<R, DATA>);
        for (std::size_t i = 0; i + sizeof(R) <= records.size(); i += sizeof(R)) {
            entry(static_cast<std::size_t>(at.index) - 1 + i / sizeof(R), from_bytes<R>(records.data() + i));
        }
    }

    // After the walk, or where the file ended: a block cut short is drawn
    // with what it holds, and each variable's scale is chosen from what the
    // file says of it.
    void finish();

    // A row of the depth axis: what the entries that fall into it hold.
    struct Row {
        double low = 0, high = 0;              // the smallest and largest value
        double low_depth = 0, high_depth = 0;  // and where they lie
        double rare_value = 0, rare_depth = 0;
        bool value = false;
        bool gap = false;  // an entry with no value
        bool rare = false;
    };

private:
    template <std::size_t N>
    std::string text(const std::array<unsigned char, N>& bytes) const;

    void start_blocks(const Place& at);
    void start_block(const Place& at);
    void entry(std::size_t index, const DATA& e);
    void end_block(bool whole = true);
    void curve(Panel& p, const std::vector<Row>& rows) const;

    const Options& options_;
    Contents& d_;
    std::vector<Shape> shapes_;
    Panel* block_ = nullptr;
    std::size_t variable_ = 0;  // of the block, from 0
    XAXIS axis_{};
    bool axis_read_ = false;
    std::vector<Row> rows_;
    double rows_per_depth_ = 0;
};

// The scale of each panel, from what the file says of its variable: its x
// axis (a stored range, its label), its group, and else its values.
void choose_scales(Contents& d);

template <std::size_t N>
std::string Collector::text(const std::array<unsigned char, N>& bytes) const {
    std::size_t len = 0;
    while (len < N && bytes[len] != 0) ++len;
    std::string s;
    append_utf8(s, std::span(bytes.data(), len), options_.encoding);
    // Control characters have no place in XML: each becomes the replacement
    // character.
    std::string clean;
    for (const char c : s) {
        if (static_cast<unsigned char>(c) < 0x20) {
            clean += "\xEF\xBF\xBD";
        } else {
            clean += c;
        }
    }
    return clean;
}

}  // namespace kvx::plot
