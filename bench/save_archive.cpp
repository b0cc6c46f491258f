#include "save_archive.h"

#include <cstdio>
#include <random>

#include "stand_in_formats.h"
#include "support/real_saves.h"
#include "support/save_files.h"

namespace quillward::bench {
namespace {

/// Area-like records: a name from a small vocabulary, coordinates and flags
/// as small numbers, a run of zeros and a few bytes of noise.
std::string area_data(std::size_t size, std::mt19937& random) {
    static constexpr const char* names[] = {"DOOR01", "TRAP02", "CHEST", "AMNGUARD", "COWLED",
                                            "AR0602", "BANDIT", "SPAWN", "INN_KEEP", "CONTAIN"};
    std::string out;
    // A record takes at most 8 + 12 + 31 + 6 = 57 bytes, so the last one overshoots by less than
    // 64 and the string never regrows.
    out.reserve(size + 64);
    while (out.size() < size) {
        std::string name = names[random() % std::size(names)];
        name.resize(8, '\0');
        out += name;
        for (int i = 0; i < 6; ++i) {
            const std::uint32_t value = random() % (i < 2 ? 64 : 4);
            out += static_cast<char>(value & 0xff);
            out += static_cast<char>(value >> 8);
        }
        out.append(8 + random() % 24, '\0');
        for (unsigned i = random() % 7; i > 0; --i) out += static_cast<char>(random());
    }
    // Cuts the last record short so the length is exact.
    out.resize(size);
    return out;
}

/// The archive of `entries` and where each entry's data lies.
archive laid_out(const std::vector<testing::archive_entry_fields>& entries) {
    archive out;
    out.bytes = testing::archive_file(entries);
    std::size_t at = 8;
    for (const testing::archive_entry_fields& entry : entries) {
        // Steps over the entry's 12 bytes of fixed fields and its name: after the 8-byte file
        // header, a 12-byte name puts the first data at 32.
        at += 12 + entry.name.size();
        out.entries.push_back({at, entry.inflated, entry.compressed});
        out.inflated += entry.inflated;
        at += entry.stream.size();
    }
    return out;
}

}  // namespace

archive make_archive(std::size_t size, std::size_t distinct) {
    if (distinct == 0 || distinct > size) distinct = size;
    // The fixed seed gives the same archive on every run.
    std::mt19937 random(20131117);
    std::vector<testing::archive_entry_fields> entries;
    std::size_t total = 8;
    while (total < distinct) {
        // Areas and stores from 16 KiB to 1 MiB once inflated.
        const std::size_t length = std::size_t{16 * 1024} << (random() % 7);
        char name[16];
        std::snprintf(name, sizeof name, "AR%05zu.ARE", entries.size());
        entries.push_back(testing::archive_entry(name, area_data(length, random)));
        total += 12 + entries.back().name.size() + entries.back().stream.size();
    }
    // Each pass appends an entry, so i can run on into earlier copies; names stay distinct because
    // they are numbered by i.
    for (std::size_t i = 0; total < size; ++i) {
        testing::archive_entry_fields copy = entries[i];
        char name[16];
        std::snprintf(name, sizeof name, "RE%05zu.ARE", i);
        copy.name = name;
        // Assigning from the buffer drops the terminating zero, which name_length has to count.
        copy.name += '\0';
        copy.name_length = static_cast<std::uint32_t>(copy.name.size());
        total += 12 + copy.name.size() + copy.stream.size();
        entries.push_back(std::move(copy));
    }

    // The game's last entry, without which no archive is whole.
    entries.push_back(testing::world_map_entry(area_data(64 * 1024, random)));
    return laid_out(entries);
}

archive make_real_archive() { return laid_out(testing::real_archive_entries()); }

archive make_stand_in_archive() {
    std::vector<testing::archive_entry_fields> entries;
    const std::vector<standin::entry_plan> plan = standin::archive_plan(0, 0, true);
    for (std::size_t e = 0; e < plan.size(); ++e) {
        entries.push_back(
            testing::archive_entry(plan[e].name, standin::area_records(1, e, plan[e].size), 9));
    }
    return laid_out(entries);
}

}  // namespace quillward::bench
