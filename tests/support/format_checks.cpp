/*
 * Each wrapper views the string's bytes through as_bytes, feeds them to a fresh memory_byte_source
 * and returns the checker's verdict unchanged.
 */
#include "support/format_checks.h"

#include "support/save_files.h"

namespace quillward::testing {

format_verdict check_archive(const std::string& bytes) {
    memory_byte_source source(as_bytes(bytes));
    return check_save_archive(source);
}

format_verdict check_game(const std::string& bytes) {
    memory_byte_source source(as_bytes(bytes));
    return check_game_file(source);
}

}  // namespace quillward::testing
