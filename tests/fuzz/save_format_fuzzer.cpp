// libFuzzer entry for the format check: the bytes as they are through both
// checks, and after each check's signature, so that the fuzzer starts inside
// the formats. Stops on a read outside the file (the memory source refuses
// it, which the check reports as unreadable), on an opinion about a file of
// another format or none about one of its own, and on a whole archive that
// stays whole one byte shorter or longer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/save_files.h"
#include "watcher/save_format.h"

using namespace quillward;

namespace {

format_verdict check(const std::string& bytes, bool archive) {
    memory_byte_source source(testing::as_bytes(bytes));
    return archive ? check_save_archive(source) : check_game_file(source);
}

void judge(const std::string& bytes, bool archive) {
    const format_verdict verdict = check(bytes, archive);
    if (verdict == format_verdict::unreadable) std::abort();
    const auto begins = [&](const char* signature) {
        return bytes.size() >= 8 && std::memcmp(bytes.data(), signature, 8) == 0;
    };
    const bool signed_ = archive ? begins("SAV V1.0") : begins("GAMEV2.0") || begins("GAMEV2.1");
    if (signed_ != (verdict != format_verdict::not_checked)) std::abort();
    if (archive && verdict == format_verdict::whole) {
        if (check(bytes.substr(0, bytes.size() - 1), true) != format_verdict::broken) std::abort();
        if (check(bytes + '\0', true) != format_verdict::broken) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    judge(bytes, true);
    judge(bytes, false);
    judge("SAV V1.0" + bytes, true);
    judge("GAMEV2.0" + bytes, false);
    judge("GAMEV2.1" + bytes, false);
    return 0;
}
