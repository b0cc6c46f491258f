// A file of the tool's own (a staged copy) as the format check reads it,
// through the platform.
#pragma once

#include <cstdint>
#include <span>

#include "platform/platform.h"
#include "watcher/save_format.h"

namespace quillward {

class staged_file final : public byte_source {
public:
    /// Opens `path` for reading; `open()` tells whether that worked.
    staged_file(platform& os, const char* path) : os_(os), file_(os.open_file(path)) {}
    ~staged_file() override {
        if (file_ != handle::null) os_.close_file(file_);
    }
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;

    bool open() const { return file_ != handle::null; }

    /// The file's size; 0 when it cannot be told.
    std::uint64_t size() override { return os_.file_size(file_).value_or(0); }

    /// Fails once an end of the process waits, so that no check of a large
    /// archive holds the end off.
    bool read_at(std::uint64_t offset, std::span<unsigned char> into) override {
        return !os_.process_end_requested() && os_.read_file_at(file_, offset, into);
    }

private:
    platform& os_;
    handle file_;
};

}  // namespace quillward
