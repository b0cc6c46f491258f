// The cheapest native loop that could watch a save: it sleeps in slices of
// SLICE_MS and reads BALDUR.SAV's modification time once a second. Run with
// 1000 it is the floor for a once-a-second check; with 50 it is the floor for
// any loop that wakes every 50 ms, as a wait that looks for key presses does.
//
// Usage: idle_floor SLICE_MS   (in the save folder; runs until killed)
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    const long slice_ms = argc > 1 ? std::atol(argv[1]) : 1000;
    if (slice_ms <= 0 || slice_ms > 1000) return 2;
    const timespec slice{slice_ms / 1000, (slice_ms % 1000) * 1000000L};
    for (long elapsed = 0;; elapsed += slice_ms) {
        if (elapsed % 1000 == 0) {
            struct stat st {};
            stat("BALDUR.SAV", &st);
        }
        nanosleep(&slice, nullptr);
    }
}
