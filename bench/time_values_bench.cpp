// The cost of a backup folder's name and of the two clock readings, beside
// the C library doing the same work in the same binary: strftime for the name,
// time + localtime_r and stat + localtime_r for the readings.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/system_platform.h"
#include "timevalues/date_serial.h"
#include "timevalues/timestamp_text.h"

namespace {

using namespace quillward;

constexpr const char* folder_pattern = "yyyy_mm_dd_hh_mm_ss";
constexpr const char* folder_strftime = "%Y_%m_%d_%H_%M_%S";

// A file whose modification time is read by the file benchmarks; removed at
// exit.
const std::string& sample_file() {
    static const std::string path = [] {
        char name[] = "/tmp/quillward-bench-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        std::atexit([] { unlink(sample_file().c_str()); });
        return std::string(name);
    }();
    return path;
}

void format_serial_name(benchmark::State& state) {
    platform& os = system_platform();
    const date_serial serial = now_date_serial(os);
    for (auto _ : state) {
        std::string name = format_serial(os, serial, folder_pattern);
        benchmark::DoNotOptimize(name.data());
    }
}
BENCHMARK(format_serial_name);

void strftime_name(benchmark::State& state) {
    const std::time_t t = std::time(nullptr);
    std::tm fields{};
    localtime_r(&t, &fields);
    for (auto _ : state) {
        char text[32];
        std::size_t n = std::strftime(text, sizeof text, folder_strftime, &fields);
        // Same result type as the folder name, so both sides pay for the text.
        std::string name(text, n);
        benchmark::DoNotOptimize(name.data());
    }
}
BENCHMARK(strftime_name);

void now_serial(benchmark::State& state) {
    platform& os = system_platform();
    for (auto _ : state) benchmark::DoNotOptimize(now_date_serial(os));
}
BENCHMARK(now_serial);

void time_localtime(benchmark::State& state) {
    for (auto _ : state) {
        std::time_t t = std::time(nullptr);
        std::tm fields{};
        benchmark::DoNotOptimize(localtime_r(&t, &fields));
        benchmark::DoNotOptimize(fields);
    }
}
BENCHMARK(time_localtime);

void file_serial(benchmark::State& state) {
    platform& os = system_platform();
    const char* path = sample_file().c_str();
    for (auto _ : state) benchmark::DoNotOptimize(file_date_serial(os, os, path));
}
BENCHMARK(file_serial);

void stat_localtime(benchmark::State& state) {
    const char* path = sample_file().c_str();
    for (auto _ : state) {
        struct stat st {};
        stat(path, &st);
        std::tm fields{};
        benchmark::DoNotOptimize(localtime_r(&st.st_mtime, &fields));
        benchmark::DoNotOptimize(fields);
    }
}
BENCHMARK(stat_localtime);

// The whole name of a snapshot folder, from the clock to the text.
void now_to_name(benchmark::State& state) {
    platform& os = system_platform();
    for (auto _ : state) {
        std::string name = format_serial(os, now_date_serial(os), folder_pattern);
        benchmark::DoNotOptimize(name.data());
    }
}
BENCHMARK(now_to_name);

void time_to_strftime_name(benchmark::State& state) {
    for (auto _ : state) {
        std::time_t t = std::time(nullptr);
        std::tm fields{};
        localtime_r(&t, &fields);
        char text[32];
        std::size_t n = std::strftime(text, sizeof text, folder_strftime, &fields);
        std::string name(text, n);
        benchmark::DoNotOptimize(name.data());
    }
}
BENCHMARK(time_to_strftime_name);

}  // namespace

BENCHMARK_MAIN();
