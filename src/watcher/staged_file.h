// A file of the tool's own (a staged copy) as the format check reads it,
// through the file system.
#pragma once

#include <cstdint>
#include <span>

#include "platform/file_system.h"
#include "platform/process_control.h"
#include "watcher/save_format.h"

namespace quillward {

class staged_file final : public byte_source {
public:
    /// Takes `file`, opened for reading (the null handle: `open()` is false),
    /// and closes it at the end.
    staged_file(file_system& files, process_control& process, handle file)
        : files_(files), process_(process), file_(file) {}
    ~staged_file() override {
        if (file_ != handle::null) files_.close_file(file_);
    }
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;

    bool open() const { return file_ != handle::null; }

    /// The file's size; 0 when it cannot be told.
    std::uint64_t size() override { return files_.file_size(file_).value_or(0); }

    /// Fails once an end of the process waits, so that no check of a large
    /// archive holds the end off.
    bool read_at(std::uint64_t offset, std::span<unsigned char> into) override {
        return !process_.process_end_requested() && files_.read_file_at(file_, offset, into);
    }

private:
    file_system& files_;
    process_control& process_;
    handle file_;
};

}  // namespace quillward
