// Heap use of one format check, for save archives of 1 and 256 MiB, one
// shaped like the game's (280 entries, most of them small) and for game
// files: allocations, bytes and the peak of live bytes while the check
// runs, counted by a replacement operator new (zlib's memory comes through
// it too). The figures must not grow with the file.
//
// Usage: save_format_heap [MIB...]   (default 1 256)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "save_archive.h"
#include "support/real_saves.h"
#include "support/save_files.h"
#include "watcher/save_format.h"

namespace {

struct heap_counts {
    std::size_t allocations = 0;
    std::size_t bytes = 0;
    std::size_t live = 0;
    std::size_t peak = 0;
};
heap_counts counts;

// Each block carries its size in front of it, so a delete knows what leaves.
constexpr std::size_t front = alignof(std::max_align_t);

void* counted_allocate(std::size_t size) noexcept {
    auto* block = static_cast<unsigned char*>(std::malloc(size + front));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    ++counts.allocations;
    counts.bytes += size;
    counts.live += size;
    if (counts.live > counts.peak) counts.peak = counts.live;
    return block + front;
}

void counted_release(void* address) noexcept {
    if (address == nullptr) return;
    auto* block = static_cast<unsigned char*>(address) - front;
    counts.live -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

/// What `check` allocated, and the most it held at once.
template <typename Check>
heap_counts measured(Check check) {
    const heap_counts before = counts;
    counts.peak = counts.live;
    const quillward::format_verdict verdict = check();
    heap_counts used{counts.allocations - before.allocations, counts.bytes - before.bytes,
                     counts.live - before.live, counts.peak - before.live};
    counts.peak = std::max(counts.peak, before.peak);
    if (verdict != quillward::format_verdict::whole) std::puts("  (the file was not whole!)");
    return used;
}

void print(const char* what, const heap_counts& used) {
    std::printf("%-34s %zu allocations, %zu bytes, peak %zu bytes live, %zu left\n", what,
                used.allocations, used.bytes, used.peak, used.live);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = counted_allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_allocate(size);
}
void operator delete(void* p) noexcept { counted_release(p); }
void operator delete[](void* p) noexcept { counted_release(p); }
void operator delete(void* p, std::size_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_release(p); }

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {1, 256};

    for (std::size_t mebibytes : sizes) {
        // Past 16 MiB the same compressed entries repeat: as much to check,
        // less to compress first.
        const quillward::bench::archive file =
            quillward::bench::make_archive(mebibytes << 20, std::size_t{16} << 20);
        quillward::memory_byte_source source(quillward::testing::as_bytes(file.bytes));
        const std::string label = "check_save_archive, " + std::to_string(file.bytes.size() >> 20) +
                                  " MiB (" + std::to_string(file.entries.size()) + " entries):";
        print(label.c_str(), measured([&] { return quillward::check_save_archive(source); }));
    }

    for (const bool stand_in : {false, true}) {
        const quillward::bench::archive real = stand_in ? quillward::bench::make_stand_in_archive()
                                                        : quillward::bench::make_real_archive();
        quillward::memory_byte_source source(quillward::testing::as_bytes(real.bytes));
        const std::string label = std::string("check_save_archive, real-shaped") +
                                  (stand_in ? " (stand-in's)" : "") + ", " +
                                  std::to_string(real.bytes.size()) + " bytes (" +
                                  std::to_string(real.entries.size()) + " entries):";
        print(label.c_str(), measured([&] { return quillward::check_save_archive(source); }));
    }

    quillward::testing::game_layout layout;
    layout.party = 6;
    layout.others = 30;
    const std::string game = quillward::testing::game_file(layout).bytes;
    quillward::memory_byte_source source(quillward::testing::as_bytes(game));
    const std::string label = "check_game_file, " + std::to_string(game.size()) + " bytes:";
    print(label.c_str(), measured([&] { return quillward::check_game_file(source); }));

    const std::string late = quillward::testing::real_game_file().bytes;
    quillward::memory_byte_source late_source(quillward::testing::as_bytes(late));
    const std::string late_label =
        "check_game_file, real-shaped, " + std::to_string(late.size()) + " bytes:";
    print(late_label.c_str(), measured([&] { return quillward::check_game_file(late_source); }));
    return 0;
}
