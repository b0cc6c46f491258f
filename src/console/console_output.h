// Console line output: the standard handles, and message lines written either
// into the console's screen buffer by the tool's own renderer or unchanged to
// redirected standard output. The lines are written by a thread of their own,
// so that a console that takes no output for a while (a selection in the
// console window, a terminal stopped with Ctrl+S, a pipe nobody reads) holds
// up only the lines, never the caller.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/clock_and_locale.h"
#include "platform/console_device.h"
#include "platform/worker.h"

namespace quillward {

/// Bytes of lines that may wait for the writer: some 450 of the tool's own
/// lines, so that only a console held back for days could fill it.
inline constexpr std::uint32_t line_queue_bytes = 16 * 1024;

/// Bytes of the queue that only kept lines may fill: room for some 25 of the
/// lines that say a backup was not made, or the run's last lines, however
/// many droppable lines came before them.
inline constexpr std::uint32_t kept_reserve_bytes = 2 * 1024;

/// Whether a line may be dropped when the queue has no room for it.
enum class line_kind {
    kept,       ///< a failure, or one of the run's last lines: may use the whole queue
    droppable,  ///< said for every save: dropped first, leaving the reserve free
};

/// How long the end of the process waits for lines the console still holds
/// back: a moment for a selection or a stopped terminal to let go, never a
/// hang.
inline constexpr std::uint32_t exit_output_wait_ms = 1000;

class console_output {
public:
    console_output(console_device& device, worker& writer, clock_and_locale& clock);

    /// Hands `length` bytes of `text` (none when null or length <= 0), then
    /// CR LF, to the writer and returns without waiting for the console. The
    /// writer puts each line out as two writes, its text and then CR LF, in
    /// the order the lines were handed over. The first call obtains the
    /// standard handles here, on the caller's thread, and starts the writer;
    /// where no thread can be made, every line is written here instead. A line
    /// that finds no room in the queue is dropped and counted; a droppable
    /// line finds none once the queue holds all but `kept_reserve_bytes`.
    /// Lines dropped are said in one line, "Output was held: N lines not
    /// shown" ("1 line"), in their place before the next line that is queued,
    /// or by the writer once it has written every line queued. Reports
    /// nothing.
    void print_line(const char* text, std::int32_t length, line_kind kind = line_kind::kept);

    /// Waits until every line handed over has been written, and the count of
    /// lines dropped with them, for at most `limit_ms`: true when they all
    /// were. Never waits for more than that,
    /// whatever the console does.
    bool finish_output(std::uint32_t limit_ms);

    /// The standard input (for_input) or output handle. The first call obtains
    /// both and switches processed input on for a console input.
    handle standard_handle(bool for_input);

    /// Lines dropped because the queue was full.
    std::uint32_t dropped_lines() const { return dropped_lines_.load(); }

    // The rest is the writer's, public for the renderer's tests, which call it
    // on their own thread.

    /// Writes `count` bytes (none when null or count <= 0) to standard output:
    /// unchanged through `write_file` when `console_area` has no room to render
    /// in (redirected output, a one-column buffer, a one-row window), else
    /// into the screen buffer by the renderer, which then re-reads the area.
    void console_write(const char* bytes, std::int32_t count);

    /// Reads the output's screen-buffer geometry into `console_area` (all 0
    /// when the read fails).
    void refresh_console_area();

    small_rect console_area{};      ///< geometry as last read; all 0 at start
    std::int32_t region_rows = -1;  ///< -1 until the first console write
    bool pending_new_line = false;

private:
    /// The writer's line: at the very first one, reads where standard output
    /// really is before anything is routed; then the text and CR LF.
    void write_line(const char* text, std::int32_t length);
    /// The writer's work: every line queued, oldest first, each taken off the
    /// queue only once written.
    void write_queued_lines();
    /// Appends a line to the queue, using no more than `limit` of its bytes;
    /// false when it has no room for it.
    bool queue_line(const char* text, std::uint32_t length, std::uint32_t limit);
    /// Queues the count of lines dropped and not yet said, within `limit`,
    /// when a line of `next_length` bytes fits after it; true when there is
    /// none left to say.
    bool queue_unshown_count(std::uint32_t limit, std::uint32_t next_length);
    /// The writer's: once every line queued is out, says the lines dropped.
    void write_unshown_count();

    void write_redirected(const char* bytes, std::int32_t count);
    void write_to_console(const char* bytes, std::int32_t count);

    console_device& device_;
    worker& writer_;
    clock_and_locale& clock_;
    bool handles_obtained_ = false;
    handle input_ = handle::null;
    handle output_ = handle::null;

    // The caller's side.
    bool writer_chosen_ = false;   ///< the first line has decided who writes
    bool writer_started_ = false;  ///< a thread of its own writes the lines

    // The writer's side.
    bool first_line_done_ = false;

    // The queue between them: each line is a 4-byte length and its bytes,
    // padded to 4, kept whole in one stretch (a length of `wrap_mark` says
    // the rest of the array is unused and the next line starts at its
    // beginning). The positions count bytes ever queued and taken, modulo
    // 2^32; only the caller moves `queued_to_` and only the writer
    // `taken_to_`, and each publishes the bytes before it with its store.
    alignas(4) std::array<char, line_queue_bytes> queue_{};
    std::atomic<std::uint32_t> queued_to_{0};
    std::atomic<std::uint32_t> taken_to_{0};
    std::atomic<std::uint32_t> dropped_lines_{0};
    // Dropped and not yet said; taken by whichever side says them first.
    std::atomic<std::uint32_t> unshown_lines_{0};
    std::atomic<bool> writer_counting_{false};  ///< the writer is saying them
};

}  // namespace quillward
