// The two faces of a formatting pass: measuring adds up the most characters
// each piece can take, writing copies the pieces into the output, never past
// its capacity.
#pragma once

#include <cstddef>
#include <string_view>

#include "timevalues/timestamp_text.h"

namespace quillward::detail {

class format_sink {
public:
    format_sink(format_output* output, format_plan& plan) : output_(output), plan_(plan) {}

    bool measuring() const { return output_ == nullptr; }

    /// Measuring: counts `bound`. Writing: copies `text`, which is never
    /// longer than the `bound` the measuring pass counted for it.
    void put(std::string_view text, std::size_t bound) {
        if (measuring()) {
            plan_.length += bound;
        } else {
            write(text);
        }
    }

    void put(char c) { put(std::string_view(&c, 1), 1); }

    /// Writing only: `count` copies of `c` (the measuring side counts them in
    /// a bound of its own).
    void repeat(char c, std::size_t count) {
        for (; count > 0; --count) write(std::string_view(&c, 1));
    }

    /// Writing only: the text as is.
    void write(std::string_view text) {
        const std::size_t room = output_->capacity - output_->length;
        std::size_t n = text.size();
        if (n > room) {
            output_->overflowed = true;
            n = room;
        }
        for (std::size_t i = 0; i < n; ++i) output_->buffer[output_->length + i] = text[i];
        output_->length += n;
    }

    /// The output that a nested pass may write into: the rest of this one.
    format_output remaining() const {
        format_output rest;
        rest.buffer = output_->buffer + output_->length;
        rest.capacity = output_->capacity - output_->length;
        return rest;
    }
    void took(const format_output& rest) {
        output_->length += rest.length;
        output_->overflowed = output_->overflowed || rest.overflowed;
    }

    format_plan& plan() { return plan_; }

private:
    format_output* output_;
    format_plan& plan_;
};

/// Measuring: the most characters `write_number` can give for this layout.
std::size_t number_bound(const format_plan& plan);

/// Writing: `value` laid out by the plan's number fields.
void write_number(format_sink& sink, const format_plan& plan, double value, char thousands,
                  char decimal_point);

}  // namespace quillward::detail
