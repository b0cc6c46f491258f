// The save archive check against its limit: zlib alone inflating the same
// entries straight from memory, with buffers of the same size, and nothing
// else (no reads through a byte source, no walk of the entry headers).
// Archives of 1, 16 and 64 MiB, compressed about 4:1 (see save_archive.h),
// and, as size 0, one shaped like the game's: 280 entries, most of them
// small, at zlib's highest level, where the work around each entry (its
// header, a reset of the stream) weighs most; as size -1 the same with the
// stand-ins' entries, which pack about 14:1 as the game's do.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <memory>

#include "save_archive.h"
#include "watcher/save_format.h"

namespace {

using quillward::bench::archive;

const archive& archive_of(std::int64_t mebibytes) {
    static std::map<std::int64_t, archive> made;
    auto it = made.find(mebibytes);
    if (it == made.end()) {
        it = made.emplace(mebibytes, mebibytes == 0 ? quillward::bench::make_real_archive()
                                     : mebibytes < 0
                                         ? quillward::bench::make_stand_in_archive()
                                         : quillward::bench::make_archive(mebibytes << 20))
                 .first;
    }
    return it->second;
}

void report(benchmark::State& state, const archive& file) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes.size()));
    state.counters["ratio"] = static_cast<double>(file.inflated) / file.bytes.size();
    state.counters["entries"] = static_cast<double>(file.entries.size());
}

void check_save_archive(benchmark::State& state) {
    const archive& file = archive_of(state.range(0));
    quillward::memory_byte_source source(
        {reinterpret_cast<const unsigned char*>(file.bytes.data()), file.bytes.size()});
    for (auto _ : state) {
        const quillward::format_verdict verdict = quillward::check_save_archive(source);
        if (verdict != quillward::format_verdict::whole) state.SkipWithError("not whole");
        benchmark::DoNotOptimize(verdict);
    }
    report(state, file);
}

/// Inflates every entry with one stream, reset between entries, input in
/// slices of the check's buffer size, into one output buffer of that size.
std::uint64_t inflate_all(const archive& file, z_stream& stream, unsigned char* out) {
    constexpr std::size_t buffer = quillward::archive_check_buffer_size;
    std::uint64_t produced = 0;
    for (const quillward::bench::entry_place& entry : file.entries) {
        inflateReset(&stream);
        const auto* next = reinterpret_cast<const Bytef*>(file.bytes.data() + entry.data_offset);
        std::size_t left = entry.compressed;
        int result = Z_OK;
        while (result == Z_OK) {
            if (stream.avail_in == 0 && left > 0) {
                stream.next_in = const_cast<Bytef*>(next);
                stream.avail_in = static_cast<uInt>(std::min(left, buffer));
                next += stream.avail_in;
                left -= stream.avail_in;
            }
            stream.next_out = out;
            stream.avail_out = buffer;
            result = inflate(&stream, Z_NO_FLUSH);
            produced += buffer - stream.avail_out;
        }
        if (result != Z_STREAM_END) return 0;
    }
    return produced;
}

void zlib_alone(benchmark::State& state) {
    const archive& file = archive_of(state.range(0));
    z_stream stream{};
    inflateInit(&stream);
    const auto out = std::make_unique<unsigned char[]>(quillward::archive_check_buffer_size);
    for (auto _ : state) {
        const std::uint64_t produced = inflate_all(file, stream, out.get());
        if (produced != file.inflated) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(produced);
    }
    inflateEnd(&stream);
    report(state, file);
}

BENCHMARK(check_save_archive)
    ->Arg(-1)
    ->Arg(0)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(zlib_alone)->Arg(-1)->Arg(0)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
