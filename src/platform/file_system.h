// Files and folders by path: examination, copies, the tool's own staged files, folders made,
// renamed and removed.
#pragma once

#include "platform/platform_types.h"

namespace quillward {

/// Files and folders by path: examination, copies, the tool's own staged files, folders made,
/// renamed and removed. No member throws.
class file_system {
public:
    virtual ~file_system() = default;

    /// `fopen(path, "r")`: a stream exactly when the file exists and can be
    /// opened for reading, `stream::null` otherwise. Nothing is read.
    virtual stream open_for_reading(const char* path) = 0;

    /// `fclose` of a stream from `open_for_reading`.
    virtual void close_stream(stream s) = 0;

    /// `_stat`: true with the file's last-modification time in seconds since
    /// 1970 (UTC) when the file can be examined; false otherwise. Files of any
    /// size are examined (the 64-bit-size form on Windows).
    virtual bool file_modification_time(const char* path, std::int64_t& seconds) = 0;

    /// `GetFileAttributesExW` (`stat` on POSIX): the file's last-write time
    /// and size; not present when there is no such file, it is a folder, or
    /// it cannot be examined. Opens nothing, so it never stands in the way of
    /// another program's open, and never waits for one.
    virtual file_state examine_file(const char* path) = 0;

    /// `_mkdir`: `done` when a new folder now exists, `exists` when anything
    /// of that name was there already.
    virtual file_result make_directory(const char* path) = 0;

    /// True when `path` is a folder itself: not a file, and not a link or
    /// junction to a folder elsewhere.
    virtual bool is_directory(const char* path) = 0;

    /// `RemoveDirectoryW`: removes the folder if it is empty; true when it did.
    virtual bool remove_directory(const char* path) = 0;

    /// `DeleteFileW`: true when the file is gone.
    virtual bool remove_file(const char* path) = 0;

    /// Copies `existing` into a new file `new_name`, which must not exist.
    /// The source is held only while its bytes are read, and in a way that
    /// can never cost its owner a file: on Windows it shares read, write and
    /// delete access, so the game may go on replacing or deleting its save;
    /// under Wine, whose delete of a file another program holds removes by
    /// name whatever file has that name once the holder closes it, the copy
    /// does not share delete, so that the game's delete is refused for the
    /// moment of the read instead of taking its next save with it. The copy
    /// gets the source's last-write time and read-only attribute and is
    /// flushed to the disk. On any failure nothing is left under `new_name`.
    /// A source the system refuses to open for reading is `unreadable` (its
    /// own cause, never the folder's `no_access`); one another program holds
    /// without sharing is `busy`. Given up (`ended`) once an end of the
    /// process is held off.
    virtual file_result copy_new_file(const char* existing, const char* new_name) = 0;

    /// Opens a file of the tool's own (a staged copy) for reading; the null
    /// handle when it cannot. Closed with `close_file`.
    virtual handle open_file(const char* path) = 0;

    /// The size of a file opened with `open_file`; nothing on failure.
    virtual std::optional<std::uint64_t> file_size(handle file) = 0;

    /// Reads exactly `into.size()` bytes at `offset` of a file opened with
    /// `open_file`; false when they cannot all be read.
    virtual bool read_file_at(handle file, std::uint64_t offset, std::span<unsigned char> into) = 0;

    virtual void close_file(handle file) = 0;

    /// Renames the folder `from` to `to` in one step that fails (`exists`)
    /// when anything is called `to`; retried for a moment while another
    /// program (a scanner, an indexer) holds a file inside. Where the system
    /// allows, flushes `from` first (its entries) and the folder that holds
    /// both after (the new name). A first flush that fails renames nothing
    /// (`failed`); the second's failure is not reported: the name is taken by
    /// then, and only its durability through a power cut is in doubt.
    virtual file_result rename_folder(const char* from, const char* to) = 0;

    /// Free bytes the user may still write on the volume holding `folder`;
    /// nothing when the system cannot tell.
    virtual std::optional<std::uint64_t> free_disk_space(const char* folder) = 0;

    /// Marks a folder as hidden from a plain listing, or shows it again,
    /// where the system has such a mark (the hidden attribute on Windows; a
    /// leading dot does it on POSIX).
    virtual void set_hidden(const char* path, bool hidden) = 0;

    // ---- a folder held by handle ------------------------------------------------
    // The tool's staging folders are made, filled, checked, published and
    // removed through a handle on the folder they are in, never through the
    // working directory's path: whatever becomes of that path meanwhile (the
    // save folder removed, or moved aside and made anew, and the tool gone
    // on in the new one), a try ends in the folder it began in. Names are
    // relative to the held folder, joined with `path_separator`.

    /// Opens the working directory itself, as it is now. On Windows the
    /// handle shares read, write and delete, so it never stands in the way of
    /// the game, of another program, or of the folder's move or removal. The
    /// null handle when it cannot be opened. Closed with `close_folder`.
    virtual handle open_working_folder() = 0;

    /// Closes a handle from `open_working_folder`.
    virtual void close_folder(handle folder) = 0;

    /// As `make_directory`, for `name` in the held `folder`; `missing` once
    /// that folder has been removed.
    virtual file_result make_directory_in(handle folder, const char* name) = 0;

    /// As `is_directory`, for `name` in the held `folder`.
    virtual bool is_directory_in(handle folder, const char* name) = 0;

    /// As `remove_directory`, for `name` in the held `folder`.
    virtual bool remove_directory_in(handle folder, const char* name) = 0;

    /// As `remove_file`, for `path` in the held `folder`.
    virtual bool remove_file_in(handle folder, const char* path) = 0;

    /// As `copy_new_file`, the new file `new_name` in the held `folder`; the
    /// source `existing` is reached as every other path, from the working
    /// directory, and held no differently.
    virtual file_result copy_new_file_into(const char* existing, handle folder,
                                           const char* new_name) = 0;

    /// As `open_file`, for `path` in the held `folder`.
    virtual handle open_file_in(handle folder, const char* path) = 0;

    /// As `rename_folder`, both names in the held `folder`: the folder is
    /// published in the folder it was made in, and the flush after is that
    /// folder's.
    virtual file_result rename_folder_in(handle folder, const char* from, const char* to) = 0;

    /// As `set_hidden`, for `name` in the held `folder`; true when the mark
    /// is as asked now (always, where the system has no such mark), false
    /// when it could not be set or cleared.
    virtual bool set_hidden_in(handle folder, const char* name, bool hidden) = 0;

    /// The character that joins a folder and a file name ('\\' on Windows).
    virtual char path_separator() const = 0;
};

}  // namespace quillward
