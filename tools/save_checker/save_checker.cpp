// Reads a stand-in game's manifest and the backup folders in its save folder,
// and tells how well the saves were backed up:
//
//   save_checker --manifest FILE --saves FOLDER [--first N] [--stand-still MS]
//                [--label TEXT] [--changes N] [--require] [--tolerate-refusals]
//                [--within MS] [--one-line-each]
//
// Prints one line of figures, "figures LABEL: completed=.. expected=.. ...",
// and one of latencies, "latency LABEL: saves=.. median_ms=.. ...", after a
// line for each folder or save that is not as it should be:
//   completed  saves (numbered N or later) whose every step succeeded
//   expected   completed saves that stood still at least MS (default 2000)
//              before the next save began, or were the last
//   whole      expected saves with a whole backup: a folder holding exactly
//              that save's two files (whole_any: any save, expected or not)
//   torn       folders holding a file that is no complete version of it
//   mixed      folders pairing BALDUR.SAV and BALDUR.gam of different saves
//   single     folders holding one complete file and nothing else
//   stray      single folders other than BALDUR.gam alone of a save that
//              emptied the slot, or of the save just before one that did
//              (the game deleting its files while the tool read them); with
//              --tolerate-refusals, BALDUR.SAV alone of the save before one
//              whose delete of BALDUR.SAV was refused is none either
//   leftovers  files other than the two save files in a backup folder, empty
//              backup folders, and anything but the save files and backup
//              folders in the save folder (a staging folder of the tool's
//              among them, which it removes before it ends)
//   opens, writes, replaces, deletes, sharing   the stand-in's failed steps
//   lost, changed, unreadable   the stand-in's live files found gone, not as
//              it wrote them, or unreadable when it read them back after a save
//   changes    the tool's "Change detected" lines, as given by --changes
//
// Where the backups hold the slot's pictures (BALDUR.bmp, PORTRT0.bmp ..
// PORTRT5.bmp, from a stand-in's saves with pictures=1), a line
// "pictures LABEL: whole=.. torn=.. other_save=.." follows the figures:
//   whole      pictures that are a complete version of the pair's save
//   torn       pictures that are no complete version of any
//   other_save pictures of another save than the pair beside them
// The pictures in the save folder are the game's own, no leftovers.
//
// The latency of an expected save's backup is the time from the end of the
// save (its "end" line in the manifest) to the moment its backup folder took
// its name: the folder's status-change time (ctime), which the rename that
// publishes it sets, and which nothing changes after it (the tool never
// touches a published folder; creating the files inside the staging folder
// comes before). Both clocks are the system's wall clock.
//   saves      expected saves with a whole backup, whose latency is measured
//   median_ms, worst_ms   of those latencies
//   late       saves backed up later than --within MS after their end
//   delayed    saves backed up later than 5 s after their end: a save the
//              tool refused until it had stood still 10 s (its fallback)
//
// With --require the exit code is 1 unless every expected save has a whole
// backup, no folder is torn, mixed or stray, no picture is torn or of
// another save, nothing is left over, no step
// failed and every live file was found as the stand-in wrote it. With
// --tolerate-refusals too, steps refused because another program held the
// file (sharing) are reported but do not fail the run. With --within MS the
// exit code is 1 too when any expected save was backed up later than MS
// after its end, or has no whole backup. With --one-line-each it is 1 too
// unless the tool's change lines (--changes) are as many as the backup
// folders.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "stand_in_saves.h"

namespace fs = std::filesystem;

namespace {

struct save_record {
    std::int64_t begin_ms = -1;
    std::int64_t end_ms = -1;
    bool ok = false;
};

struct manifest {
    std::map<unsigned long, save_record> saves;
    // (file name, size, hash) of every complete version, and its save.
    std::map<std::string, unsigned long> versions;
    std::map<std::string, unsigned long> stats;
    std::vector<std::string> failures;
    std::vector<std::string> live;
    std::set<unsigned long> emptied;
    bool has_stats = false;
};

std::string version_key(const std::string& name, std::uint64_t size, const std::string& hash) {
    return name + " " + std::to_string(size) + " " + hash;
}

bool read_manifest(const char* path, manifest& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "begin") {
            unsigned long n = 0;
            std::int64_t ms = 0;
            words >> n >> ms;
            out.saves[n].begin_ms = ms;
        } else if (kind == "end") {
            unsigned long n = 0;
            std::int64_t ms = 0;
            std::string result;
            words >> n >> ms >> result;
            out.saves[n].end_ms = ms;
            out.saves[n].ok = result == "ok";
        } else if (kind == "file") {
            unsigned long n = 0;
            std::uint64_t size = 0;
            std::string name, hash;
            words >> n >> name >> size >> hash;
            out.versions[version_key(name, size, hash)] = n;
        } else if (kind == "failed") {
            out.failures.push_back(line);
        } else if (kind == "live") {
            out.live.push_back(line);
        } else if (kind == "emptied") {
            unsigned long n = 0;
            words >> n;
            out.emptied.insert(n);
        } else if (kind == "stats") {
            out.has_stats = true;
            out.stats.clear();
            std::string field;
            while (words >> field) {
                const std::size_t equals = field.find('=');
                if (equals == std::string::npos) continue;
                out.stats[field.substr(0, equals)] =
                    std::strtoul(field.c_str() + equals + 1, nullptr, 10);
            }
        }
    }
    return true;
}

// The save whose complete version FILE is, or -1 when it is none.
long version_of(const manifest& m, const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return -1;
    std::uint64_t hash = 14695981039346656037ull;
    std::uint64_t size = 0;
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        hash = standin::fnv1a(buffer, static_cast<std::size_t>(got), hash);
        size += static_cast<std::uint64_t>(got);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    const auto found = m.versions.find(version_key(file.filename().string(), size, text));
    return found == m.versions.end() ? -1 : static_cast<long>(found->second);
}

std::string describe(long version) {
    if (version == -1) return "torn";
    if (version == -2) return "absent";
    return "of save " + std::to_string(version);
}

// When the folder took its name, in milliseconds since 1970; -1 when it
// cannot be read.
std::int64_t published_ms(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return -1;
    return static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000 +
           status.st_ctim.tv_nsec / 1'000'000;
}

// How long after its end a save may be backed up before it counts as
// delayed: past the settling and the cycle, short of the 10 s a save the
// format check refused must stand before it is backed up as it stands.
constexpr std::int64_t delayed_ms = 5000;

struct figures {
    unsigned long completed = 0, expected = 0, whole = 0, whole_any = 0;
    unsigned long torn = 0, mixed = 0, single = 0, stray = 0, leftovers = 0, folders = 0;
    unsigned long pictures = 0, pictures_torn = 0, pictures_other = 0;
};

bool is_picture(const std::string& name) {
    static const std::regex picture("BALDUR\\.bmp|PORTRT[0-5]\\.bmp");
    return std::regex_match(name, picture);
}

// Each picture beside a pair must be a complete version of that pair's save.
void check_pictures(const manifest& m, const std::string& folder,
                    const std::vector<fs::path>& pictures, long pair, figures& f) {
    for (const fs::path& picture : pictures) {
        const long version = version_of(m, picture);
        const std::string name = picture.filename().string();
        if (version == -1) {
            ++f.pictures_torn;
            std::printf("torn picture: %s/%s\n", folder.c_str(), name.c_str());
        } else if (pair >= 0 && version != pair) {
            ++f.pictures_other;
            std::printf("picture of another save: %s/%s of save %ld beside save %ld\n",
                        folder.c_str(), name.c_str(), version, pair);
        } else {
            ++f.pictures;
        }
    }
}

void usage() {
    std::fputs(
        "usage: save_checker --manifest FILE --saves FOLDER [--first N] [--stand-still MS]\n"
        "                    [--label TEXT] [--changes N] [--require] [--tolerate-refusals]\n"
        "                    [--within MS]\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    const char* manifest_path = nullptr;
    const char* saves_path = nullptr;
    const char* label = "run";
    unsigned long first = 0;
    std::int64_t stand_still_ms = 2000;
    const char* changes = nullptr;
    bool require = false;
    bool tolerate_refusals = false;
    std::int64_t within_ms = -1;
    bool one_line_each = false;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--manifest") == 0 && has_value) {
            manifest_path = argv[++i];
        } else if (std::strcmp(argv[i], "--saves") == 0 && has_value) {
            saves_path = argv[++i];
        } else if (std::strcmp(argv[i], "--first") == 0 && has_value) {
            first = std::strtoul(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--stand-still") == 0 && has_value) {
            stand_still_ms = std::strtoll(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--label") == 0 && has_value) {
            label = argv[++i];
        } else if (std::strcmp(argv[i], "--changes") == 0 && has_value) {
            changes = argv[++i];
        } else if (std::strcmp(argv[i], "--one-line-each") == 0) {
            one_line_each = true;
        } else if (std::strcmp(argv[i], "--require") == 0) {
            require = true;
        } else if (std::strcmp(argv[i], "--within") == 0 && has_value) {
            within_ms = std::strtoll(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--tolerate-refusals") == 0) {
            tolerate_refusals = true;
        } else {
            usage();
            return 2;
        }
    }
    if (manifest_path == nullptr || saves_path == nullptr) {
        usage();
        return 2;
    }
    manifest m;
    if (!read_manifest(manifest_path, m)) {
        std::fprintf(stderr, "save_checker: cannot read %s\n", manifest_path);
        return 2;
    }

    // Backup folders are named after the clock, with "_2", "_3", ... when a
    // name was taken already.
    const std::regex backup_name("[0-9]{4}(_[0-9]{2}){5}(_[0-9]+)?");
    figures f;
    // Each save with a whole backup, and when its first such folder took its name.
    std::map<unsigned long, std::int64_t> backed_up_whole;
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (const auto& entry : fs::directory_iterator(saves_path, error)) entries.push_back(entry);
    if (error) {
        std::fprintf(stderr, "save_checker: cannot list %s\n", saves_path);
        return 2;
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() &&
            (name == "BALDUR.gam" || name == "BALDUR.SAV" || is_picture(name)))
            continue;
        if (!entry.is_directory() || !std::regex_match(name, backup_name)) {
            ++f.leftovers;
            const bool staging = entry.is_directory() && name.rfind(".quillward-staging-", 0) == 0;
            std::printf("leftover: %s in the save folder%s\n", name.c_str(),
                        staging ? " (the tool's staging folder, not removed)" : "");
            continue;
        }
        ++f.folders;
        long gam = -2, sav = -2;  // -2: absent, -1: torn
        unsigned long extra = 0;
        std::vector<fs::path> pictures;
        for (const auto& inner : fs::directory_iterator(entry.path())) {
            const std::string file = inner.path().filename().string();
            if (inner.is_regular_file() && file == "BALDUR.gam") {
                gam = version_of(m, inner.path());
            } else if (inner.is_regular_file() && file == "BALDUR.SAV") {
                sav = version_of(m, inner.path());
            } else if (inner.is_regular_file() && is_picture(file)) {
                pictures.push_back(inner.path());
            } else {
                ++extra;
                std::printf("leftover: %s/%s\n", name.c_str(), file.c_str());
            }
        }
        f.leftovers += extra;
        check_pictures(m, name, pictures, gam >= 0 ? gam : sav, f);
        if (gam == -2 && sav == -2) {
            if (extra == 0) {
                ++f.leftovers;
                std::printf("leftover: %s %s\n", name.c_str(),
                            pictures.empty() ? "is empty" : "holds pictures alone");
            }
        } else if (gam == -1 || sav == -1) {
            ++f.torn;
            std::printf("torn: %s (BALDUR.gam %s, BALDUR.SAV %s)\n", name.c_str(),
                        describe(gam).c_str(), describe(sav).c_str());
        } else if (gam == -2 || sav == -2) {
            ++f.single;
            const long save = gam == -2 ? sav : gam;
            // BALDUR.gam alone: the slot was emptied. BALDUR.SAV alone too,
            // where a refused step may be tolerated: the next save deleted
            // BALDUR.gam and had its delete of BALDUR.SAV refused, which left
            // the slot holding the old BALDUR.SAV alone.
            const bool emptied =
                (gam != -2 && (m.emptied.count(static_cast<unsigned long>(save)) +
                                   m.emptied.count(static_cast<unsigned long>(save) + 1) >
                               0)) ||
                (gam == -2 && tolerate_refusals &&
                 m.emptied.count(static_cast<unsigned long>(save) + 1) > 0);
            if (!emptied) ++f.stray;
            std::printf("single: %s holds %s of save %ld alone%s\n", name.c_str(),
                        gam == -2 ? "BALDUR.SAV" : "BALDUR.gam", save,
                        emptied ? " (the slot was emptied)" : "");
        } else if (gam != sav) {
            ++f.mixed;
            std::printf("mixed: %s pairs BALDUR.SAV of save %ld with BALDUR.gam of save %ld\n",
                        name.c_str(), sav, gam);
        } else {
            const std::int64_t at = published_ms(entry.path());
            auto [found, added] = backed_up_whole.emplace(static_cast<unsigned long>(sav), at);
            if (!added && at < found->second) found->second = at;
        }
    }
    f.whole_any = static_cast<unsigned long>(backed_up_whole.size());

    std::vector<std::int64_t> latencies;
    unsigned long late = 0, delayed = 0;
    for (auto it = m.saves.begin(); it != m.saves.end(); ++it) {
        if (it->first < first || !it->second.ok) continue;
        ++f.completed;
        const auto next = std::next(it);
        const bool stood_still =
            next == m.saves.end() || next->second.begin_ms - it->second.end_ms >= stand_still_ms;
        if (!stood_still) continue;
        ++f.expected;
        const auto backup = backed_up_whole.find(it->first);
        if (backup != backed_up_whole.end()) {
            ++f.whole;
            if (backup->second < 0) {
                if (within_ms >= 0) ++late;
                std::printf("late: save %lu, its backup folder's time unreadable\n", it->first);
                continue;
            }
            const std::int64_t latency = backup->second - it->second.end_ms;
            latencies.push_back(latency);
            if (latency > delayed_ms) ++delayed;
            if (within_ms >= 0 && latency > within_ms) {
                ++late;
                std::printf("late: save %lu backed up %lld ms after its end\n", it->first,
                            static_cast<long long>(latency));
            }
        } else {
            std::printf("missing: save %lu has no whole backup\n", it->first);
        }
    }
    for (const std::string& failure : m.failures) {
        std::printf("stand-in: %s\n", failure.c_str());
    }
    for (const std::string& check : m.live) std::printf("stand-in: %s\n", check.c_str());
    if (!m.has_stats) std::printf("stand-in: no stats line (did it quit?)\n");

    auto stat = [&](const char* key) {
        const auto found = m.stats.find(key);
        return found == m.stats.end() ? 0ul : found->second;
    };
    const unsigned long failed_steps =
        stat("opens") + stat("writes") + stat("replaces") + stat("deletes");
    const unsigned long judged_steps = tolerate_refusals && failed_steps >= stat("sharing")
                                           ? failed_steps - stat("sharing")
                                           : failed_steps;
    const unsigned long live_faults = stat("lost") + stat("changed") + stat("unreadable");
    std::printf(
        "figures %s: completed=%lu expected=%lu whole=%lu whole_any=%lu torn=%lu mixed=%lu "
        "single=%lu stray=%lu leftovers=%lu folders=%lu opens=%lu writes=%lu replaces=%lu "
        "deletes=%lu sharing=%lu lost=%lu changed=%lu unreadable=%lu checked=%lu changes=%s\n",
        label, f.completed, f.expected, f.whole, f.whole_any, f.torn, f.mixed, f.single, f.stray,
        f.leftovers, f.folders, stat("opens"), stat("writes"), stat("replaces"), stat("deletes"),
        stat("sharing"), stat("lost"), stat("changed"), stat("unreadable"), stat("checked"),
        changes == nullptr ? "-" : changes);
    if (f.pictures + f.pictures_torn + f.pictures_other > 0)
        std::printf("pictures %s: whole=%lu torn=%lu other_save=%lu\n", label, f.pictures,
                    f.pictures_torn, f.pictures_other);
    std::sort(latencies.begin(), latencies.end());
    const std::size_t n = latencies.size();
    const std::int64_t median = n == 0       ? 0
                                : n % 2 == 1 ? latencies[n / 2]
                                             : (latencies[n / 2 - 1] + latencies[n / 2]) / 2;
    std::printf(
        "latency %s: saves=%zu median_ms=%lld worst_ms=%lld within_ms=%s late=%lu delayed=%lu\n",
        label, n, static_cast<long long>(median),
        static_cast<long long>(n == 0 ? 0 : latencies.back()),
        within_ms < 0 ? "-" : std::to_string(within_ms).c_str(), late, delayed);
    const bool in_time = within_ms < 0 || (late == 0 && f.whole == f.expected);
    const bool kept = m.has_stats && f.expected > 0 && f.whole == f.expected && f.torn == 0 &&
                      f.mixed == 0 && f.stray == 0 && f.leftovers == 0 && judged_steps == 0 &&
                      f.pictures_torn == 0 && f.pictures_other == 0 && live_faults == 0;
    const bool lines_match =
        !one_line_each || (changes != nullptr && std::strtoul(changes, nullptr, 10) == f.folders);
    if (!lines_match)
        std::printf("lines: %s change lines for %lu folders\n", changes ? changes : "no",
                    f.folders);
    return (require && !kept) || !in_time || !lines_match ? 1 : 0;
}
