#include "watcher/save_reading.h"

#include <algorithm>

namespace quillward {

save_reading read_save(file_system& files, const save_reading& before, bool* unknown) {
    return read_save(files, start_folder_files, before, unknown);
}

save_reading read_save(file_system& files, const save_paths& paths, const save_reading& before,
                       bool* unknown) {
    save_reading now{files.examine_file(paths.game), files.examine_file(paths.save)};
    if (unknown != nullptr) *unknown = now.game.unknown || now.save.unknown;
    // A file that cannot be examined keeps its earlier reading, which is
    // unknown too when there was none: never absent. No snapshot copies while
    // a file is unknown.
    if (now.game.unknown) now.game = before.game;
    if (now.save.unknown) now.save = before.save;
    return now;
}

bool game_writes_save(game_system& game, const save_paths& paths) {
    for (const char* file : {paths.game, paths.save})
        if (game.window_owner_writing(game_window_title, file) ==
            game_system::writer_state::writing)
            return true;
    return false;
}

save_look look_at_save(file_system& files, game_system& game, const save_paths& paths,
                       const save_reading& before) {
    save_look look{read_save(files, paths, before)};
    look.writing = times_of_whole_seconds(look.reading) && game_writes_save(game, paths);
    return look;
}

bool times_of_whole_seconds(const save_reading& reading) {
    // A finer file system falls on a whole second only by a rare chance,
    // which costs a question. Windows, whose ticks are 100 ns, cannot tell
    // what the game writes anyway.
    constexpr std::int64_t second_in_nanoseconds = 1'000'000'000;
    return reading.game.write_time % second_in_nanoseconds == 0 &&
           reading.save.write_time % second_in_nanoseconds == 0;
}

std::int64_t earliest_write_time(const save_reading& reading) {
    if (!reading.game.present) return reading.save.present ? reading.save.write_time : 0;
    if (!reading.save.present) return reading.game.write_time;
    return std::min(reading.game.write_time, reading.save.write_time);
}

bool saved_over(const save_reading& before, const save_reading& now) {
    const auto file_replaced = [](const file_state& was, const file_state& is) {
        return !was.unknown && is.present && was != is;
    };
    return file_replaced(before.game, now.game) || file_replaced(before.save, now.save);
}

}  // namespace quillward
