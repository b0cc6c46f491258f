// The saves of the stand-in games, shared by the Win32 and the X11 stand-in:
// what a "save" command with options asks for, the contents each save writes,
// the order of the steps, the failure counts and the manifest of every
// complete file version. Each stand-in supplies the file operations.
//
// A save command is "save" followed by words of the form key=value:
//   bytes=N      size of BALDUR.SAV (default 20000); a bare number means the same
//   gambytes=N   size of BALDUR.gam (default 3000)
//   pieces=N     BALDUR.SAV written in N pieces through one open handle
//   span=MS      the pieces spread over MS milliseconds; with one piece, how
//                long the handle stays open after the write
//   order=gam-first | sav-first   which file is written first (gam-first)
//   pause=MS     pause between the two files
//   hold=1       each file opened without sharing for its whole write
//   rename=1     each file written under NAME.tmp and moved over NAME
//   empty=1      both files deleted first; absent=MS keeps them away that long
//   at=MS        the save starts when the clock reaches MS past a whole second
//   repeat=N     N saves like this one back to back, each with its own number
//
// Contents: a first line "NAME save N", then filler that depends on N and on
// the size, so every version of a file is unique and recognisable. The save
// never retries: a step that fails is counted and ends the save.
//
// Manifest lines (one per event, appended and flushed at once):
//   begin N MS               the save starts (MS: milliseconds since 1970)
//   file N NAME SIZE HASH MS a complete version is in place under NAME
//   failed N STEP NAME CODE MS  a step failed (open, write, replace, delete)
//   end N MS ok|failed       the save is over
//   stats opens=.. writes=.. replaces=.. deletes=.. sharing=.. saves=.. completed=..
// HASH is the 64-bit FNV-1a of the contents, 16 hex digits.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace standin {

struct save_options {
    unsigned long sav_bytes = 20000;
    unsigned long gam_bytes = 3000;
    unsigned long pieces = 1;
    unsigned long span_ms = 0;
    bool sav_first = false;
    unsigned long pause_ms = 0;
    bool hold = false;
    bool rename = false;
    bool empty = false;
    unsigned long absent_ms = 0;
    long at_ms = -1;
    unsigned long repeat = 1;
};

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
        } else if (!numeric) {
            return false;
        } else if (std::strcmp(word, "bytes") == 0) {
            options.sav_bytes = number;
        } else if (std::strcmp(word, "gambytes") == 0) {
            options.gam_bytes = number;
        } else if (std::strcmp(word, "pieces") == 0) {
            options.pieces = number == 0 ? 1 : number;
        } else if (std::strcmp(word, "span") == 0) {
            options.span_ms = number;
        } else if (std::strcmp(word, "pause") == 0) {
            options.pause_ms = number;
        } else if (std::strcmp(word, "hold") == 0) {
            options.hold = number != 0;
        } else if (std::strcmp(word, "rename") == 0) {
            options.rename = number != 0;
        } else if (std::strcmp(word, "empty") == 0) {
            options.empty = number != 0;
        } else if (std::strcmp(word, "absent") == 0) {
            options.absent_ms = number;
        } else if (std::strcmp(word, "repeat") == 0) {
            options.repeat = number == 0 ? 1 : number;
        } else if (std::strcmp(word, "at") == 0) {
            if (number >= 1000) return false;
            options.at_ms = static_cast<long>(number);
        } else {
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

// What each stand-in does to its files. Every operation reports failure by
// its result; sharing_violation tells whether the last failure was another
// program holding the file.
class file_operations {
public:
    virtual ~file_operations() = default;
    /// Creates or truncates NAME for writing; without sharing when HOLD.
    virtual bool open(const char* name, bool hold) = 0;
    virtual bool write(const char* data, std::size_t size) = 0;
    /// Closes the file opened last; false when the close reports a failure.
    virtual bool close() = 0;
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
};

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
        ++counts_.saves;
        number_ = number;
        if (options.at_ms >= 0) wait_for_millisecond(options.at_ms);
        record("begin %lu %" PRId64 "\n", number, files_.now_ms());
        bool ok = true;
        if (options.empty) {
            ok = remove("BALDUR.gam") && remove("BALDUR.SAV");
            if (ok && options.absent_ms > 0) files_.sleep_ms(options.absent_ms);
        }
        const char* first = options.sav_first ? "BALDUR.SAV" : "BALDUR.gam";
        const char* second = options.sav_first ? "BALDUR.gam" : "BALDUR.SAV";
        ok = ok && write_file(first, number, options);
        if (ok && options.pause_ms > 0) files_.sleep_ms(options.pause_ms);
        ok = ok && write_file(second, number, options);
        if (ok) ++counts_.completed;
        record("end %lu %" PRId64 " %s\n", number, files_.now_ms(), ok ? "ok" : "failed");
        return ok;
    }

    /// "stats opens=.. writes=.. ...", also appended to the manifest.
    std::string stats_line() {
        char line[200];
        std::snprintf(line, sizeof line,
                      "stats opens=%lu writes=%lu replaces=%lu deletes=%lu sharing=%lu saves=%lu "
                      "completed=%lu",
                      counts_.opens, counts_.writes, counts_.replaces, counts_.deletes,
                      counts_.sharing, counts_.saves, counts_.completed);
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

    bool remove(const char* name) {
        if (files_.remove(name)) return true;
        count_failure(counts_.deletes, "delete", name);
        return false;
    }

    bool write_file(const char* name, unsigned long number, const save_options& options) {
        const bool in_pieces = std::strcmp(name, "BALDUR.SAV") == 0;
        const std::string content =
            save_content(name, number, in_pieces ? options.sav_bytes : options.gam_bytes);
        const std::string temporary = std::string(name) + ".tmp";
        const char* target = options.rename ? temporary.c_str() : name;
        if (!files_.open(target, options.hold)) {
            count_failure(counts_.opens, "open", target);
            return false;
        }
        const unsigned long pieces = in_pieces ? options.pieces : 1;
        const unsigned long span = in_pieces ? options.span_ms : 0;
        for (unsigned long k = 0; k < pieces; ++k) {
            const std::size_t from = content.size() * k / pieces;
            const std::size_t to = content.size() * (k + 1) / pieces;
            if (!files_.write(content.data() + from, to - from)) {
                count_failure(counts_.writes, "write", target);
                files_.close();
                return false;
            }
            if (pieces > 1 && k + 1 < pieces) files_.sleep_ms(span / (pieces - 1));
        }
        if (pieces == 1 && span > 0) files_.sleep_ms(span);
        if (!files_.close()) {
            count_failure(counts_.writes, "close", target);
            return false;
        }
        if (options.rename && !files_.replace(target, name)) {
            count_failure(counts_.replaces, "replace", name);
            files_.remove(target);
            return false;
        }
        record("file %lu %s %lu %016" PRIx64 " %" PRId64 "\n", number, name,
               static_cast<unsigned long>(content.size()), fnv1a(content.data(), content.size()),
               files_.now_ms());
        return true;
    }

    file_operations& files_;
    std::FILE* manifest_ = nullptr;
    failure_counts counts_;
    unsigned long number_ = 0;
};

}  // namespace standin
