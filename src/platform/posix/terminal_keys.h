// Terminal bytes to console key events. A terminal sends characters and
// escape sequences; the tool judges key events as a Windows console with a US
// keyboard layout delivers them. These functions are pure, so the decoding can
// be tested without a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/platform.h"

namespace quillward::posix {

/// Decodes as many whole keys as `bytes` holds, appending one key-down event
/// per key to `keys` (repeat count 1; the caller adds the matching key-up).
/// Returns how many bytes were used. Bytes that only begin a sequence (a lone
/// Esc, a CSI without its final byte, part of a UTF-8 character) are left
/// unused unless `flush` is set, when no more bytes are coming: then a lone
/// Esc is the Esc key and an unfinished sequence is taken as the keys its
/// bytes stand for on their own (Esc followed by a byte being Alt+that key).
/// Sequences that are no key (mouse reports, focus changes, unknown codes)
/// are used up and give nothing.
std::size_t decode_terminal_keys(std::span<const unsigned char> bytes, bool flush,
                                 std::vector<key_event>& keys);

/// `MapVirtualKeyA` for a US layout: with `mapvk_vk_to_char`, the key's
/// unshifted character (letters in upper case), 0 when it has none; with
/// MAPVK_VK_TO_VSC (0), its scan code. Any other map type gives 0.
std::uint32_t us_map_virtual_key(std::uint32_t code, std::uint32_t map_type);

}  // namespace quillward::posix
