// The saves of the stand-in games, shared by the Win32 and the X11 stand-in:
// what a "save" command with options asks for, the contents each save writes,
// the order of the steps, the failure counts, the check of the live files
// after each save and the manifest of every complete file version. Each
// stand-in supplies the file operations.
//
// A save command is "save" followed by words of the form key=value:
//   bytes=N      size of BALDUR.SAV (default 20000); a bare number means the same.
//                In the game's formats: the inflated size of its entries together
//   gambytes=N   size of BALDUR.gam (default 3000; in the formats, about that size)
//   pieces=N     BALDUR.SAV written in N pieces through one open handle
//   span=MS      the pieces spread over MS milliseconds; with one piece, how
//                long the handle stays open after the write
//   gampieces=N  BALDUR.gam written in N pieces too, spread over the same span
//                (default 1: in one write)
//   order=gam-first | sav-first   which file is written first (gam-first)
//   pause=MS     pause between the two files
//   hold=1       each file opened without sharing for its whole write
//   rename=1     each file written under NAME.tmp and moved over NAME
//   empty=1      both files deleted first; absent=MS keeps them away that long
//                (the slot stays empty for the gap before the first file)
//   stall=MS     the file named by stallfile is opened, and so truncated, and
//                then nothing is written to it for MS milliseconds: it stands
//                empty that long (with inplace=1 it keeps the old bytes)
//   stallfile=gam | sav   which file stalls (gam)
//   inplace=1    each file opened without truncating it, written over from its
//                start and cut to its new size at the end: a version as large
//                as the one before replaces it without the size ever changing
//   keeptime=1   the file's last-write time put back after every write to what
//                it was before the save, and set to the clock's once the file
//                is closed, as Windows may leave it until the handle closes
//   pictures=1   after the pair, the slot's pictures as the game writes them:
//                PORTRT0.bmp .. PORTRT5.bmp, then BALDUR.bmp last
//                (tools/common/stand_in_pictures.h), each with a manifest line
//   at=MS        the save starts when the clock reaches MS past a whole second
//   repeat=N     N saves like this one back to back, each with its own number
//
// In the game's own formats (format=1), both files written under their own
// names, BALDUR.SAV compressed with zlib at its highest level as it is
// written, both shaped like the game's files (tools/common/stand_in_formats.h):
//   format=1     BALDUR.SAV a "SAV V1.0" archive whose entries come in
//                ascending order of name, areas ("AR0011.are", ...), stores
//                ("BAZ0001.sto", ...), "DEFAULT.toh", and "WORLDMAP.wmp" last;
//                BALDUR.gam a "GAMEV2.0" file: the header, the party's records
//                at 0xB4 and their "CRE V1.0" creature data, the others'
//                records and theirs, the global variables, the journal and the
//                familiar information ending the file; stored and pocket-plane
//                locations of count 0 at the file's end; 0xFFFFFFFF at 0x48
//   entries=N    entries in BALDUR.SAV (default 6, at most 4000), the last two
//                "DEFAULT.toh" and "WORLDMAP.wmp"
//   v21=1        BALDUR.gam signed "GAMEV2.1", as Enhanced Edition saves may be
//   real=1       the formats, shaped like a save the game wrote: BALDUR.SAV of
//                280 entries (212 areas, 66 stores) from 107 bytes to 297 KB
//                inflated, about 750 KB on disk; BALDUR.gam of 318 688 bytes
//                with 6 party members, 20 others (their records at 0x15938),
//                1 405 global variables and 188 journal entries. bytes,
//                gambytes and entries do not apply
//   entrypause=MS   once per save, a pause inside one entry: its header with
//                the placeholder length is written and half its data
//   betweenpause=MS once per save, a pause between two entries, the one before
//                whole and its length in place
//   gampause=MS  a pause inside BALDUR.gam, after its header and the party's
//                records
//   savsize=N    BALDUR.SAV made exactly N bytes long (an entry "FILLER.sto",
//                stored uncompressed, fills it up, just before the world map),
//                so versions have the same size
// pieces, gampieces and span do not apply to these (stall does); which entry
// holds the pause depends on the save number (it may be the world map;
// between entries, every third save pauses just before the world map).
//
// Contents: a first line "NAME save N", then filler that depends on N and on
// the size, so every version of a file is unique and recognisable. In the
// formats, the save number is in the data (entries' text, the gam header's
// game time), so every version there is unique too. The save never retries:
// a step that fails is counted and ends the save.
//
// After each save the stand-in reads its live files back (once the check is
// due, a few seconds after the save, or before the next save or the stats)
// and counts a file that is gone (lost), that differs from what the save
// wrote (changed) or that cannot be read (unreadable).
//
// Manifest lines (one per event, appended and flushed at once):
//   begin N MS               the save starts (MS: milliseconds since 1970)
//   emptied N MS             both files deleted (empty=1)
//   file N NAME SIZE HASH MS a complete version is in place under NAME
//   failed N STEP NAME CODE MS  a step failed (open, write, seek, cut, time,
//                            close, replace, delete)
//   end N MS ok|failed       the save is over
//   live N NAME lost|changed|unreadable MS   the check of a live file
//   stats opens=.. writes=.. replaces=.. deletes=.. sharing=.. saves=..
//         completed=.. lost=.. changed=.. unreadable=.. checked=..
// HASH is the 64-bit FNV-1a of the contents, 16 hex digits.
#pragma once

#include <zlib.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stand_in_formats.h"
#include "stand_in_pictures.h"

namespace standin {

struct save_options {
    unsigned long sav_bytes = 20000;
    unsigned long gam_bytes = 3000;
    unsigned long pieces = 1;
    unsigned long gam_pieces = 1;
    unsigned long span_ms = 0;
    bool sav_first = false;
    unsigned long pause_ms = 0;
    bool hold = false;
    bool rename = false;
    bool empty = false;
    unsigned long absent_ms = 0;
    unsigned long stall_ms = 0;
    bool stall_sav = false;
    bool in_place = false;
    bool keep_time = false;
    bool formats = false;
    unsigned long entries = 6;
    unsigned long entry_pause_ms = 0;
    unsigned long between_pause_ms = 0;
    unsigned long gam_pause_ms = 0;
    unsigned long sav_size = 0;
    bool v21 = false;
    bool real = false;
    bool pictures = false;
    long at_ms = -1;
    unsigned long repeat = 1;
};

// One key=value word whose value is a number: the field it sets.
struct numeric_option {
    const char* key;
    unsigned long save_options::*field;
};

inline const numeric_option numeric_options[] = {
    {"bytes", &save_options::sav_bytes},
    {"gambytes", &save_options::gam_bytes},
    {"span", &save_options::span_ms},
    {"pause", &save_options::pause_ms},
    {"absent", &save_options::absent_ms},
    {"stall", &save_options::stall_ms},
    {"entrypause", &save_options::entry_pause_ms},
    {"betweenpause", &save_options::between_pause_ms},
    {"gampause", &save_options::gam_pause_ms},
    {"savsize", &save_options::sav_size},
};

struct flag_option {
    const char* key;
    bool save_options::*field;
};

inline const flag_option flag_options[] = {
    {"hold", &save_options::hold},
    {"rename", &save_options::rename},
    {"empty", &save_options::empty},
    {"inplace", &save_options::in_place},
    {"keeptime", &save_options::keep_time},
    {"format", &save_options::formats},
    {"v21", &save_options::v21},
    {"real", &save_options::real},
    {"pictures", &save_options::pictures},
};

// Sets the option KEY to NUMBER; false when there is no such option.
inline bool set_numeric_option(const char* key, unsigned long number, save_options& options) {
    for (const numeric_option& option : numeric_options) {
        if (std::strcmp(key, option.key) == 0) {
            options.*option.field = number;
            return true;
        }
    }
    for (const flag_option& option : flag_options) {
        if (std::strcmp(key, option.key) == 0) {
            options.*option.field = number != 0;
            return true;
        }
    }
    if (std::strcmp(key, "pieces") == 0) {
        options.pieces = number == 0 ? 1 : number;
    } else if (std::strcmp(key, "gampieces") == 0) {
        options.gam_pieces = number == 0 ? 1 : number;
    } else if (std::strcmp(key, "entries") == 0) {
        options.entries = number == 0 ? 1 : number > most_entries ? most_entries : number;
    } else if (std::strcmp(key, "repeat") == 0) {
        options.repeat = number == 0 ? 1 : number;
    } else if (std::strcmp(key, "at") == 0) {
        if (number >= 1000) return false;
        options.at_ms = static_cast<long>(number);
    } else {
        return false;
    }
    return true;
}

// Reads the words after "save". False on a word it does not know.
inline bool parse_save_options(const char* words, save_options& options) {
    char word[64];
    while (*words != '\0') {
        while (*words == ' ') ++words;
        if (*words == '\0') break;
        std::size_t length = std::strcspn(words, " ");
        if (length >= sizeof word) return false;
        std::memcpy(word, words, length);
        word[length] = '\0';
        words += length;

        char* equals = std::strchr(word, '=');
        const char* value = equals == nullptr ? word : equals + 1;
        if (equals != nullptr) *equals = '\0';
        char* end = nullptr;
        const unsigned long number = std::strtoul(value, &end, 10);
        const bool numeric = *value != '\0' && *end == '\0';
        if (equals == nullptr) {
            if (!numeric) return false;
            options.sav_bytes = number;
        } else if (std::strcmp(word, "order") == 0) {
            if (std::strcmp(value, "sav-first") == 0) {
                options.sav_first = true;
            } else if (std::strcmp(value, "gam-first") == 0) {
                options.sav_first = false;
            } else {
                return false;
            }
        } else if (std::strcmp(word, "stallfile") == 0) {
            if (std::strcmp(value, "sav") == 0) {
                options.stall_sav = true;
            } else if (std::strcmp(value, "gam") == 0) {
                options.stall_sav = false;
            } else {
                return false;
            }
        } else if (!numeric || !set_numeric_option(word, number, options)) {
            return false;
        }
    }
    return true;
}

// The contents of one version: "NAME save N\n", then letters that depend on
// the save number and the size, with a line feed every 64 bytes.
inline std::string save_content(const char* name, unsigned long number, unsigned long size) {
    std::string content = std::string(name) + " save " + std::to_string(number) + "\n";
    const std::size_t header = content.size();
    if (size < header) size = static_cast<unsigned long>(header);
    content.resize(size);
    for (std::size_t i = header; i < size; ++i) {
        content[i] = i % 64 == 63 ? '\n' : static_cast<char>('a' + (i + number * 7 + size) % 26);
    }
    return content;
}

inline std::uint64_t fnv1a(const char* data, std::size_t size,
                           std::uint64_t hash = 14695981039346656037ull) {
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

// ---- the operations on the files -------------------------------------------

enum class read_outcome { read, missing, failed };

// What each stand-in does to its files. Every operation reports failure by
// its result; sharing_violation tells whether the last failure was another
// program holding the file.
class file_operations {
public:
    virtual ~file_operations() = default;
    /// Opens NAME for writing, creating it when absent; without sharing when
    /// HOLD; truncated unless IN_PLACE (then written over from its start).
    virtual bool open(const char* name, bool hold, bool in_place) = 0;
    /// Writes at the current position of the file opened last.
    virtual bool write(const char* data, std::size_t size) = 0;
    /// Moves the current position of the open file to OFFSET.
    virtual bool seek(std::uint64_t offset) = 0;
    /// Ends the open file at its current position.
    virtual bool cut() = 0;
    /// Closes the file opened last; false when the close reports a failure.
    virtual bool close() = 0;
    /// NAME's last-write time, in the system's own units; false when absent.
    virtual bool file_time(const char* name, std::uint64_t& stamp) = 0;
    /// Sets the open file's last-write time to STAMP.
    virtual bool set_time(std::uint64_t stamp) = 0;
    /// Sets NAME's last-write time to the clock's.
    virtual bool touch(const char* name) = 0;
    /// Reads all of NAME into CONTENT, sharing it with every other program.
    virtual read_outcome read_all(const char* name, std::string& content) = 0;
    /// Deletes NAME; a file that is not there is no failure.
    virtual bool remove(const char* name) = 0;
    /// Moves FROM over TO, replacing it.
    virtual bool replace(const char* from, const char* to) = 0;
    virtual bool sharing_violation() = 0;
    /// The system's code for the last failure (GetLastError, errno).
    virtual unsigned long last_error() = 0;
    virtual void sleep_ms(unsigned long ms) = 0;
    /// Milliseconds since 1970 on the wall clock.
    virtual std::int64_t now_ms() = 0;
};

struct failure_counts {
    unsigned long opens = 0;
    unsigned long writes = 0;
    unsigned long replaces = 0;
    unsigned long deletes = 0;
    unsigned long sharing = 0;
    unsigned long saves = 0;
    unsigned long completed = 0;
    unsigned long lost = 0;
    unsigned long changed = 0;
    unsigned long unreadable = 0;
    unsigned long checked = 0;
};

// A complete version the last save left under NAME, to be found there again.
struct live_file {
    std::string name;
    std::size_t size;
    std::uint64_t hash;
};

// How long after a save its live files are read back, unless the next save
// or the stats come first.
constexpr std::int64_t live_check_delay_ms = 3000;

class save_writer {
public:
    explicit save_writer(file_operations& files) : files_(files) {}
    ~save_writer() {
        if (manifest_ != nullptr) std::fclose(manifest_);
    }

    /// Appends manifest lines to PATH from now on.
    bool open_manifest(const char* path) {
        manifest_ = std::fopen(path, "ab");
        return manifest_ != nullptr;
    }

    /// Makes the saves the options ask for, numbered on from COUNTER; true
    /// when every step of every one succeeded.
    bool save_all(unsigned long& counter, const save_options& options) {
        bool ok = true;
        for (unsigned long k = 0; k < options.repeat; ++k) ok = save(++counter, options) && ok;
        return ok;
    }

    /// Makes one save with NUMBER; true when every step succeeded.
    bool save(unsigned long number, const save_options& options) {
        check_live_files();
        ++counts_.saves;
        number_ = number;
        if (options.at_ms >= 0) wait_for_millisecond(options.at_ms);
        record("begin %lu %" PRId64 "\n", number, files_.now_ms());
        bool ok = true;
        if (options.empty) {
            ok = remove("BALDUR.gam") && remove("BALDUR.SAV");
            if (ok) record("emptied %lu %" PRId64 "\n", number, files_.now_ms());
            if (ok && options.absent_ms > 0) files_.sleep_ms(options.absent_ms);
        }
        const char* first = options.sav_first ? "BALDUR.SAV" : "BALDUR.gam";
        const char* second = options.sav_first ? "BALDUR.gam" : "BALDUR.SAV";
        ok = ok && write_file(first, number, options);
        if (ok && options.pause_ms > 0) files_.sleep_ms(options.pause_ms);
        ok = ok && write_file(second, number, options);
        if (ok && options.pictures) ok = write_pictures(number);
        if (ok) ++counts_.completed;
        record("end %lu %" PRId64 " %s\n", number, files_.now_ms(), ok ? "ok" : "failed");
        check_due_ms_ = files_.now_ms() + live_check_delay_ms;
        return ok;
    }

    /// Reads the live files back once their check is due; the stand-ins call
    /// it whenever they wait for a command.
    void check_if_due() {
        if (!written_.empty() && files_.now_ms() >= check_due_ms_) check_live_files();
    }

    /// Reads the last save's live files back now, if that is not done yet
    /// (before the stand-in leaves the folder they are in).
    void check_now() {
        if (!written_.empty()) check_live_files();
    }

    /// "stats opens=.. writes=.. ...", also appended to the manifest; the
    /// last save's live files are checked first.
    std::string stats_line() {
        check_live_files();
        char line[300];
        std::snprintf(line, sizeof line,
                      "stats opens=%lu writes=%lu replaces=%lu deletes=%lu sharing=%lu saves=%lu "
                      "completed=%lu lost=%lu changed=%lu unreadable=%lu checked=%lu",
                      counts_.opens, counts_.writes, counts_.replaces, counts_.deletes,
                      counts_.sharing, counts_.saves, counts_.completed, counts_.lost,
                      counts_.changed, counts_.unreadable, counts_.checked);
        record("%s\n", line);
        return line;
    }

private:
    template <typename... Values>
    void record(const char* format, Values... values) {
        if (manifest_ == nullptr) return;
        std::fprintf(manifest_, format, values...);
        std::fflush(manifest_);
    }

    void count_failure(unsigned long& counter, const char* step, const char* name) {
        ++counter;
        if (files_.sharing_violation()) ++counts_.sharing;
        record("failed %lu %s %s %lu %" PRId64 "\n", number_, step, name, files_.last_error(),
               files_.now_ms());
    }

    void wait_for_millisecond(long at) {
        const std::int64_t now = files_.now_ms();
        std::int64_t start = now - now % 1000 + at;
        if (start < now) start += 1000;
        files_.sleep_ms(static_cast<unsigned long>(start - now));
    }

    // Each file the last save completed must still be there as it wrote it:
    // nobody else in the folder may take it away or change it. A read that
    // fails is tried again a few times before it counts.
    void check_live_files() {
        for (const live_file& file : written_) {
            std::string content;
            read_outcome outcome = files_.read_all(file.name.c_str(), content);
            for (int attempt = 0; attempt < 5 && outcome == read_outcome::failed; ++attempt) {
                files_.sleep_ms(100);
                outcome = files_.read_all(file.name.c_str(), content);
            }
            ++counts_.checked;
            const char* verdict = nullptr;
            if (outcome == read_outcome::missing) {
                ++counts_.lost;
                verdict = "lost";
            } else if (outcome == read_outcome::failed) {
                ++counts_.unreadable;
                verdict = "unreadable";
            } else if (content.size() != file.size ||
                       fnv1a(content.data(), content.size()) != file.hash) {
                ++counts_.changed;
                verdict = "changed";
            }
            if (verdict != nullptr) {
                record("live %lu %s %s %" PRId64 "\n", last_number_, file.name.c_str(), verdict,
                       files_.now_ms());
            }
        }
        written_.clear();
    }

    bool remove(const char* name) {
        if (files_.remove(name)) return true;
        count_failure(counts_.deletes, "delete", name);
        return false;
    }

    // One step on the open file; a failure is counted as a failed write of
    // TARGET under STEP, and the file is closed.
    bool step(bool ok, const char* step_name, const char* target) {
        if (ok) return true;
        count_failure(counts_.writes, step_name, target);
        files_.close();
        return false;
    }

    // Writes DATA at the current position, mirroring it in image_; with
    // keeptime the last-write time is put back after it.
    bool put(const char* data, std::size_t size, const char* target) {
        if (!step(files_.write(data, size), "write", target)) return false;
        if (image_.size() < position_ + size) image_.resize(position_ + size);
        image_.replace(position_, size, data, size);
        position_ += size;
        if (keep_time_ && has_old_time_) return step(files_.set_time(old_time_), "time", target);
        return true;
    }
    bool put(const std::string& data, const char* target) {
        return put(data.data(), data.size(), target);
    }
    bool seek(std::uint64_t offset, const char* target) {
        if (!step(files_.seek(offset), "seek", target)) return false;
        position_ = static_cast<std::size_t>(offset);
        return true;
    }

    bool write_file(const char* name, unsigned long number, const save_options& options) {
        const std::string temporary = std::string(name) + ".tmp";
        const char* target = options.rename ? temporary.c_str() : name;
        keep_time_ = options.keep_time;
        has_old_time_ = keep_time_ && files_.file_time(target, old_time_);
        if (!files_.open(target, options.hold, options.in_place)) {
            count_failure(counts_.opens, "open", target);
            return false;
        }
        image_.clear();
        position_ = 0;
        const bool is_sav = std::strcmp(name, "BALDUR.SAV") == 0;
        if (options.stall_ms > 0 && is_sav == options.stall_sav) files_.sleep_ms(options.stall_ms);
        bool ok = false;
        if (!options.formats && !options.real) {
            ok = write_text(name, number, options, target);
        } else if (is_sav) {
            ok = write_archive(number, options, target);
        } else {
            ok = write_game(number, options, target);
        }
        if (!ok) return false;
        if (options.in_place && !step(files_.cut(), "cut", target)) return false;
        if (!files_.close()) {
            count_failure(counts_.writes, "close", target);
            return false;
        }
        if (keep_time_ && !files_.touch(target)) {
            count_failure(counts_.writes, "time", target);
            return false;
        }
        if (options.rename && !files_.replace(target, name)) {
            count_failure(counts_.replaces, "replace", name);
            files_.remove(target);
            return false;
        }
        const std::uint64_t hash = fnv1a(image_.data(), image_.size());
        record("file %lu %s %lu %016" PRIx64 " %" PRId64 "\n", number, name,
               static_cast<unsigned long>(image_.size()), hash, files_.now_ms());
        written_.push_back({name, image_.size(), hash});
        last_number_ = number;
        return true;
    }

    // The slot's pictures after the pair, each a complete version once it
    // is closed.
    bool write_pictures(unsigned long number) {
        const bool ok = write_slot_pictures(files_, "", number, [&](const slot_picture& picture) {
            const std::uint64_t hash = fnv1a(picture.bytes.data(), picture.bytes.size());
            record("file %lu %s %lu %016" PRIx64 " %" PRId64 "\n", number, picture.name.c_str(),
                   static_cast<unsigned long>(picture.bytes.size()), hash, files_.now_ms());
            written_.push_back({picture.name, picture.bytes.size(), hash});
        });
        if (!ok) count_failure(counts_.writes, "write", "pictures");
        return ok;
    }

    // The text contents, each file in the pieces the options ask for.
    bool write_text(const char* name, unsigned long number, const save_options& options,
                    const char* target) {
        const bool is_sav = std::strcmp(name, "BALDUR.SAV") == 0;
        const std::string content =
            save_content(name, number, is_sav ? options.sav_bytes : options.gam_bytes);
        const unsigned long pieces = is_sav ? options.pieces : options.gam_pieces;
        const unsigned long span = is_sav || pieces > 1 ? options.span_ms : 0;
        for (unsigned long k = 0; k < pieces; ++k) {
            const std::size_t from = content.size() * k / pieces;
            const std::size_t to = content.size() * (k + 1) / pieces;
            if (!put(content.data() + from, to - from, target)) return false;
            if (pieces > 1 && k + 1 < pieces) files_.sleep_ms(span / (pieces - 1));
        }
        if (pieces == 1 && span > 0) files_.sleep_ms(span);
        return true;
    }

    // BALDUR.gam a section at a time: the header and the party's records,
    // then, after the pause the options ask for, each section in its turn.
    bool write_game(unsigned long number, const save_options& options, const char* target) {
        const game_contents file = game_file(number, options.gam_bytes, options.real, options.v21);
        std::size_t from = 0;
        for (const std::size_t to : file.pieces) {
            if (!put(file.bytes.data() + from, to - from, target)) return false;
            if (from == 0 && options.gam_pause_ms > 0) files_.sleep_ms(options.gam_pause_ms);
            from = to;
        }
        return true;
    }

    static std::string entry_data(unsigned long number, unsigned long entry, const entry_plan& plan,
                                  bool real) {
        return real ? area_records(number, entry, plan.size) : entry_text(number, entry, plan.size);
    }

    // BALDUR.SAV entry after entry, in the game's order, each compressed at
    // zlib's highest level as it is written behind a header whose compressed
    // length is the placeholder 0xCDCDCDCD until the data is out; then the
    // length is written in its place. The filler of savsize goes just before
    // the world map, where its name sorts.
    bool write_archive(unsigned long number, const save_options& options, const char* target) {
        if (!put("SAV V1.0", 8, target)) return false;
        const std::vector<entry_plan> plan =
            archive_plan(options.entries, options.sav_bytes, options.real);
        const unsigned long entries = static_cast<unsigned long>(plan.size());
        const unsigned long paused_entry = number % entries;
        // Every third save pauses just before the world map, where the file
        // lacks nothing else; the others before an entry further on with
        // each save, anywhere in the archive.
        const unsigned long gap_before = entries < 2       ? 0
                                         : number % 3 == 0 ? entries - 1
                                                           : 1 + number * 97 % (entries - 1);
        for (unsigned long e = 0; e < entries; ++e) {
            const std::string data = entry_data(number, e, plan[e], options.real);
            if (e + 1 == entries && options.sav_size > 0) {
                const std::size_t world_map =
                    12 + plan[e].name.size() + 1 + compressed_size(data, Z_BEST_COMPRESSION);
                if (!fill_archive(number, options.sav_size, world_map, target)) return false;
            }
            if (options.between_pause_ms > 0 && entries > 1 && e == gap_before) {
                files_.sleep_ms(options.between_pause_ms);
            }
            const unsigned long pause = e == paused_entry ? options.entry_pause_ms : 0;
            if (!write_entry(plan[e].name, data, Z_BEST_COMPRESSION, pause, target)) return false;
        }
        return true;
    }

    // Compresses DATA at LEVEL into one zlib stream, 64 KiB in and out at a
    // time, handing each piece of output to SINK(bytes, size, inflated bytes
    // fed so far); false when SINK or zlib fails.
    template <typename Sink>
    static bool deflate_pieces(const std::string& data, int level, Sink&& sink) {
        z_stream stream{};
        if (deflateInit(&stream, level) != Z_OK) return false;
        unsigned char out[65536];
        std::size_t fed = 0;
        int result = Z_OK;
        bool ok = true;
        while (ok && result != Z_STREAM_END) {
            const std::size_t chunk = data.size() - fed < 65536 ? data.size() - fed : 65536;
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data())) + fed;
            stream.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
            const int flush = fed == data.size() ? Z_FINISH : Z_NO_FLUSH;
            do {
                stream.next_out = out;
                stream.avail_out = sizeof out;
                result = deflate(&stream, flush);
                const std::size_t made = sizeof out - stream.avail_out;
                ok = result != Z_STREAM_ERROR &&
                     (made == 0 || sink(reinterpret_cast<const char*>(out), made, fed));
            } while (ok && stream.avail_out == 0);
        }
        deflateEnd(&stream);
        return ok;
    }

    static std::size_t compressed_size(const std::string& data, int level) {
        std::size_t size = 0;
        deflate_pieces(data, level, [&](const char*, std::size_t made, std::size_t) {
            size += made;
            return true;
        });
        return size;
    }

    // An entry "FILLER.sto", stored without compression, that brings the
    // archive to exactly SIZE bytes once the world map's entry of WORLD_MAP
    // bytes follows it; when it cannot, the archive keeps the size it has.
    bool fill_archive(unsigned long number, unsigned long size, std::size_t world_map,
                      const char* target) {
        const std::string name = "FILLER.sto";
        const long long header = 12 + static_cast<long long>(name.size()) + 1;
        const long long want = static_cast<long long>(size) - static_cast<long long>(position_) -
                               header - static_cast<long long>(world_map);
        long long length = want - 11;  // a stream of one stored block
        for (int attempt = 0; attempt < 16 && length >= 0; ++attempt) {
            const std::string data = entry_text(number, 999, static_cast<unsigned long>(length));
            const long long got = static_cast<long long>(compressed_size(data, Z_NO_COMPRESSION));
            if (got == want) return write_entry(name, data, Z_NO_COMPRESSION, 0, target);
            length += want - got;
        }
        return true;
    }

    // One entry: its header with the placeholder length, the compressed data
    // as zlib gives it out (with a pause of PAUSE_MS once half the data is
    // fed and some of it written, or else before the length), then the
    // length written over the placeholder.
    bool write_entry(const std::string& name, const std::string& data, int level,
                     unsigned long pause_ms, const char* target) {
        std::string header;
        append_u32(header, static_cast<std::uint32_t>(name.size() + 1));
        header.append(name);
        header.push_back('\0');
        append_u32(header, static_cast<std::uint32_t>(data.size()));
        const std::size_t length_at = position_ + header.size();
        append_u32(header, 0xCDCDCDCDu);
        if (!put(header, target)) return false;

        const std::size_t start = position_;
        bool paused = pause_ms == 0;
        bool written = true;
        const bool compressed =
            deflate_pieces(data, level, [&](const char* out, std::size_t made, std::size_t fed) {
                written = put(out, made, target);
                if (written && !paused && fed >= data.size() / 2) {
                    files_.sleep_ms(pause_ms);
                    paused = true;
                }
                return written;
            });
        if (!written) return false;
        if (!compressed) return step(false, "write", target);
        if (!paused) files_.sleep_ms(pause_ms);
        const std::size_t end = position_;
        std::string length;
        append_u32(length, static_cast<std::uint32_t>(end - start));
        return seek(length_at, target) && put(length, target) && seek(end, target);
    }

    file_operations& files_;
    std::FILE* manifest_ = nullptr;
    failure_counts counts_;
    unsigned long number_ = 0;
    unsigned long last_number_ = 0;
    std::vector<live_file> written_;
    std::int64_t check_due_ms_ = 0;
    std::string image_;
    std::size_t position_ = 0;
    bool keep_time_ = false;
    bool has_old_time_ = false;
    std::uint64_t old_time_ = 0;
};

}  // namespace standin
