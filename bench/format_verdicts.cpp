// The format check's verdict on every kind of fixture: real-shaped files
// whole and cut (tests/support/real_saves.h), the stand-in games' files
// (tools/common/stand_in_formats.h) and the plainer builders' files
// (tests/support/save_files.h). One line per kind: how many files, and how
// many of them each verdict. Built against another revision's check (see
// bench/run.sh, FORMAT_BEFORE), it gives the figures before a change.
//
// Usage: format_verdicts
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "stand_in_formats.h"
#include "support/real_saves.h"
#include "support/save_files.h"
#include "watcher/save_format.h"

namespace {

namespace qt = quillward::testing;
using quillward::format_verdict;

using check = format_verdict (*)(quillward::byte_source&);

/// Prints how `check` judges the first `length` bytes of `file`, for each
/// of `lengths` (the whole file when none is given).
void judge(const char* kind, check verdict_of, const std::string& file,
           std::vector<std::size_t> lengths = {}) {
    if (lengths.empty()) lengths.push_back(file.size());
    unsigned long counts[4] = {};
    for (const std::size_t length : lengths) {
        quillward::memory_byte_source source(qt::as_bytes(file).first(length));
        ++counts[static_cast<int>(verdict_of(source))];
    }
    std::printf("%-58s %6zu files: whole=%lu broken=%lu not_checked=%lu unreadable=%lu\n", kind,
                lengths.size(), counts[0], counts[1], counts[2], counts[3]);
}

/// The end of each entry but the last: the archive cut between two entries.
std::vector<std::size_t> cuts_between(const std::vector<qt::archive_entry_fields>& entries) {
    std::vector<std::size_t> ends = qt::archive_entry_ends(entries);
    ends.pop_back();
    return ends;
}

/// The middle of each entry: the archive cut inside it.
std::vector<std::size_t> cuts_inside(const std::vector<qt::archive_entry_fields>& entries) {
    std::vector<std::size_t> cuts;
    std::size_t start = 8;
    for (const std::size_t end : qt::archive_entry_ends(entries)) {
        cuts.push_back(start + (end - start) / 2);
        start = end;
    }
    return cuts;
}

/// Every length shorter than the file's.
std::vector<std::size_t> every_cut(const std::string& whole) {
    std::vector<std::size_t> cuts;
    for (std::size_t size = 0; size < whole.size(); ++size) cuts.push_back(size);
    return cuts;
}

std::vector<qt::archive_entry_fields> stand_in_entries(unsigned long entries, unsigned long bytes,
                                                       bool real) {
    std::vector<qt::archive_entry_fields> out;
    const std::vector<standin::entry_plan> plan = standin::archive_plan(entries, bytes, real);
    for (std::size_t e = 0; e < plan.size(); ++e) {
        const std::string data = real ? standin::area_records(1, e, plan[e].size)
                                      : standin::entry_text(1, e, plan[e].size);
        out.push_back(qt::archive_entry(plan[e].name, data, 9));
    }
    return out;
}

/// The stand-ins' archives as they were until they were shaped like the
/// game's: entries "AR0100.ARE", "AR0107.ARE", "AR0114.STO", ... and no
/// world map.
std::vector<qt::archive_entry_fields> earlier_stand_in_entries() {
    std::vector<qt::archive_entry_fields> out;
    for (unsigned long e = 0; e < 6; ++e) {
        char name[16];
        std::snprintf(name, sizeof name, "AR%04lu.%s", 100 + e * 7, e % 3 == 2 ? "STO" : "ARE");
        out.push_back(qt::archive_entry(name, standin::entry_text(1, e, 20000 + 97 * e)));
    }
    return out;
}

}  // namespace

int main() {
    const check archive = quillward::check_save_archive;
    const check game = quillward::check_game_file;

    std::puts("BALDUR.SAV");
    const std::vector<qt::archive_entry_fields> real = qt::real_archive_entries();
    const std::string real_file = qt::archive_file(real);
    judge("real-shaped (280 entries), whole", archive, real_file);
    judge("real-shaped, cut between two entries", archive, real_file, cuts_between(real));
    judge("real-shaped, cut inside an entry", archive, real_file, cuts_inside(real));
    std::vector<qt::archive_entry_fields> swapped = real;
    std::swap(swapped[10], swapped[200]);
    judge("real-shaped, two entries' names out of order", archive, qt::archive_file(swapped));
    const std::vector<qt::archive_entry_fields> stand_in_real = stand_in_entries(0, 0, true);
    const std::string stand_in_real_file = qt::archive_file(stand_in_real);
    judge("stand-in real=1, whole", archive, stand_in_real_file);
    judge("stand-in real=1, cut between two entries", archive, stand_in_real_file,
          cuts_between(stand_in_real));
    const std::vector<qt::archive_entry_fields> stand_in = stand_in_entries(6, 400000, false);
    const std::string stand_in_file = qt::archive_file(stand_in);
    judge("stand-in format=1 (6 entries), whole", archive, stand_in_file);
    judge("stand-in format=1, cut between two entries", archive, stand_in_file,
          cuts_between(stand_in));
    judge("stand-in as at 29b4165 (no world map), whole", archive,
          qt::archive_file(earlier_stand_in_entries()));

    std::puts("BALDUR.gam");
    const struct {
        const char* name;
        const qt::game_shape& shape;
    } shapes[] = {{"late-game GAMEV2.0, 318,688 bytes", qt::late_game},
                  {"early GAMEV2.0, 71,724 bytes", qt::early_game},
                  {"Enhanced Edition GAMEV2.1, 77,960 bytes", qt::enhanced_game}};
    for (const auto& [name, shape] : shapes) {
        const std::string whole = qt::real_game_file(shape).bytes;
        judge((std::string("real-shaped ") + name + ", whole").c_str(), game, whole);
        judge((std::string("real-shaped ") + name + ", every cut").c_str(), game, whole,
              every_cut(whole));
    }
    for (const bool v21 : {false, true}) {
        const std::string whole = standin::game_file(1, 0, true, v21).bytes;
        const std::string name = std::string("stand-in real=1") + (v21 ? " v21=1" : "");
        judge((name + ", whole").c_str(), game, whole);
        judge((name + ", every cut").c_str(), game, whole, every_cut(whole));
    }
    judge("stand-in format=1 gambytes=200000, whole", game,
          standin::game_file(1, 200000, false, false).bytes);
    judge("plain layout (save_files.h), whole", game, qt::game_file(qt::game_layout{}).bytes);
    return 0;
}
