// The game's quick-save rotation, for the stand-in games: a save command with
// "slots=N" writes its save into the next of N slot folders in turn, the
// folder the stand-in was started in first, then the folders beside it named
// like it with "-2" ... "-N" (as the game names them: "000000001-Quick-Save",
// "000000001-Quick-Save-2", ...). The folder is made when it is not there.
//   slots=N   the rotation's size (1 to 9)
//   clear=1   the slot cleared before its save as an engine may clear it: its
//             files deleted, the folder removed (which fails, and leaves it,
//             while it holds anything else, such as the tool's backups) and
//             made again; without it the save is written over the old one in
//             the folder, as the other save options say
//   fill=1    a save into every slot of the rotation, this folder's first,
//             each its own number, as a profile stands after a while of play;
//             the next save goes into this folder again
// After the pair, the slot's portraits and its picture BALDUR.bmp are
// written, the picture last, as the game does (stand_in_pictures.h). The stand-in then stays in
// that slot folder, so that its reading of the live files after the save reads that slot's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "stand_in_saves.h"

namespace standin {

/// What the rotation needs of a stand-in's system beside its file operations.
class folder_operations {
public:
    virtual ~folder_operations() = default;
    /// Makes PATH the working directory.
    virtual bool enter(const char* path) = 0;
    /// Makes the folder PATH; one already there is no failure.
    virtual bool make(const char* path) = 0;
    /// Removes the folder PATH if it is empty; false when it is not removed.
    virtual bool remove(const char* path) = 0;
};

struct rotation_options {
    unsigned long slots = 0;  ///< 0: no rotation, the save goes where the stand-in is
    bool clear = false;
    bool fill = false;
};

/// Takes "slots=N" and "clear=1" out of WORDS (a save command's words after
/// "save"), leaving the others; false when one of them has a bad value.
inline bool take_rotation_options(std::string& words, rotation_options& options) {
    std::string kept;
    std::size_t at = 0;
    while (at < words.size()) {
        const std::size_t end = std::min(words.find(' ', at), words.size());
        const std::string word = words.substr(at, end - at);
        at = end + 1;
        if (word.rfind("slots=", 0) == 0) {
            char* rest = nullptr;
            options.slots = std::strtoul(word.c_str() + 6, &rest, 10);
            if (*rest != '\0' || options.slots < 1 || options.slots > 9) return false;
        } else if (word == "clear=1" || word == "clear=0") {
            options.clear = word == "clear=1";
        } else if (word == "fill=1") {
            options.fill = true;
        } else if (!word.empty()) {
            kept += ' ' + word;
        }
    }
    words = kept;
    return true;
}

class quick_save_rotation {
public:
    /// START is the folder the stand-in was started in, by its whole path.
    quick_save_rotation(file_operations& files, folder_operations& folders, std::string start)
        : files_(files), folders_(folders), start_(std::move(start)) {}

    /// One save into the rotation's next slot, as `save_writer::save_all`
    /// makes it, then the slot's picture.
    bool save(save_writer& saves, unsigned long& counter, const save_options& options,
              const rotation_options& rotation) {
        if (!rotation.fill) return save_one(saves, counter, options, rotation);
        bool ok = true;
        for (unsigned long k = 0; k < rotation.slots; ++k)
            ok = save_one(saves, counter, options, rotation) && ok;
        return ok;
    }

private:
    bool save_one(save_writer& saves, unsigned long& counter, const save_options& options,
                  const rotation_options& rotation) {
        const unsigned long slot = next_ % rotation.slots;
        next_ = slot + 1;
        std::string folder = start_;
        if (slot > 0) folder += "-" + std::to_string(slot + 1);
        saves.check_now();
        bool ok = folders_.enter(start_.c_str());
        if (rotation.clear) {
            for (const char* file :
                 {"BALDUR.gam", "BALDUR.SAV", "PORTRT0.bmp", "PORTRT1.bmp", "PORTRT2.bmp",
                  "PORTRT3.bmp", "PORTRT4.bmp", "PORTRT5.bmp", "BALDUR.bmp"})
                ok = files_.remove((folder + "/" + file).c_str()) && ok;
            folders_.remove(folder.c_str());
        }
        ok = folders_.make(folder.c_str()) && folders_.enter(folder.c_str()) && ok;
        if (!ok) return false;
        // The pair, then the slot's portraits and its picture last.
        save_options with_pictures = options;
        with_pictures.pictures = true;
        return saves.save_all(counter, with_pictures) && ok;
    }

    file_operations& files_;
    folder_operations& folders_;
    const std::string start_;
    unsigned long next_ = 0;
};

}  // namespace standin
