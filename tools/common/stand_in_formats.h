// The contents the stand-in games write in the game's own formats, shaped
// like the files the game really writes: a BALDUR.SAV whose entries come in
// ascending order of name (areas, stores, "DEFAULT.toh", and "WORLDMAP.wmp"
// last), and a BALDUR.gam laid out as the game's are (the header, the party's
// records at 0xB4 with their creature data right after them, the other
// characters' records and theirs, the global variables, the journal, and the
// familiar information ending the file; the empty stored and pocket-plane
// locations pointing at the end of the file; 0xFFFFFFFF at 0x48). What goes
// in each file, not how it is written: stand_in_saves.h writes them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace standin {

inline void put_u32(std::string& out, std::size_t at, std::uint32_t value) {
    if (out.size() < at + 4) out.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void append_u32(std::string& out, std::uint32_t value) { put_u32(out, out.size(), value); }

// A small generator of numbers, the same sequence for the same seed.
class sequence {
public:
    explicit sequence(std::uint64_t seed) : state_(seed * 6364136223846793005ull + 1) {}
    std::uint32_t next(std::uint32_t below) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>((state_ >> 33) % below);
    }

private:
    std::uint64_t state_;
};

// The inflated data of one entry: lines of words and numbers as an area's
// scripts and actor lists hold them, which zlib packs about 4:1.
inline std::string entry_text(unsigned long number, unsigned long entry, unsigned long size) {
    static const char* const words[] = {
        "Actor",   "Script",   "Global",  "Area",  "Door",    "Trigger", "Store",     "Item",
        "Spell",   "Effect",   "Journal", "Party", "Gold",    "Ranger",  "Cleric",    "Mage",
        "Thief",   "Paladin",  "Bard",    "Druid", "Sword",   "Shield",  "Ring",      "Amulet",
        "Potion",  "Scroll",   "Wand",    "Bow",   "Arrow",   "Armor",   "Helm",      "Boots",
        "Cloak",   "Gem",      "Key",     "Map",   "Note",    "Book",    "Chest",     "Trap",
        "Portal",  "Tavern",   "Temple",  "Tower", "Sewer",   "Docks",   "Slums",     "Bridge",
        "Copper",  "Coronet",  "Umar",    "Hills", "Trade",   "Meet",    "Graveyard", "Promenade",
        "Waukeen", "Irenicus", "Imoen",   "Minsc", "Jaheira", "Aerie",   "Edwin",     "Korgan"};
    sequence random(number * 131 + entry);
    std::string text =
        "entry " + std::to_string(entry) + " of save " + std::to_string(number) + "\n";
    text.reserve(size + 64);
    while (text.size() < size) {
        text += words[random.next(64)];
        text += '_';
        text += words[random.next(64)];
        text += ' ';
        text += std::to_string(random.next(16) * 125);
        text += random.next(8) == 0 ? '\n' : ' ';
    }
    text.resize(size);
    return text;
}

// ---- BALDUR.SAV ------------------------------------------------------------

/// One entry of an archive: its name, with the case the game gives it, and
/// its size once inflated.
struct entry_plan {
    std::string name;
    unsigned long size;
};

/// The most entries an archive is given (its area names keep four digits).
inline constexpr unsigned long most_entries = 4000;

/// The measured save's archive: 212 areas, 66 stores, "DEFAULT.toh" and the
/// world map, 280 entries from 107 bytes to 297 KB inflated.
inline constexpr unsigned long real_areas = 212, real_stores = 66;
inline constexpr double real_smallest = 107, real_largest = 297'000;

/// The entries of an archive in the order the game writes them, which is
/// the ascending order of their names: areas ("AR0011.are", ...), then
/// stores ("BAZ0001.sto", ...), then "DEFAULT.toh", then "WORLDMAP.wmp".
/// REAL: the measured save's 280 entries, their sizes spread evenly on a log
/// scale between its smallest and largest, in an order that is the same for
/// every save. Otherwise ENTRIES (1 to most_entries) of about BYTES / ENTRIES
/// each, a quarter of those before "DEFAULT.toh" stores, the world map always
/// last.
inline std::vector<entry_plan> archive_plan(unsigned long entries, unsigned long bytes, bool real) {
    unsigned long areas = real_areas, stores = real_stores;
    if (!real) {
        const unsigned long named = entries > 2 ? entries - 2 : 0;
        stores = named / 4;
        areas = named - stores;
    }
    std::vector<entry_plan> plan;
    char name[32];
    // Four digits whatever the count: 11 + 2999 x 3 < 10000.
    const unsigned long step = areas <= 700 ? 13 : 3;
    for (unsigned long i = 0; i < areas; ++i) {
        std::snprintf(name, sizeof name, "AR%04lu.are", 11 + i * step);
        plan.push_back({name, 0});
    }
    for (unsigned long i = 0; i < stores; ++i) {
        std::snprintf(name, sizeof name, "BAZ%04lu.sto", 1 + i * 3);
        plan.push_back({name, 0});
    }
    if (real || entries >= 2) plan.push_back({"DEFAULT.toh", 0});
    plan.push_back({"WORLDMAP.wmp", 0});

    const std::size_t count = plan.size();
    if (!real) {
        for (std::size_t e = 0; e < count; ++e)
            plan[e].size = bytes / count + (e == 0 ? 0 : 97 * e);
        return plan;
    }
    std::vector<unsigned long> sizes;
    for (std::size_t e = 0; e < count; ++e) {
        const double t = static_cast<double>(e) / static_cast<double>(count - 1);
        sizes.push_back(static_cast<unsigned long>(
            std::lround(real_smallest * std::pow(real_largest / real_smallest, t))));
    }
    sequence random(count);
    for (std::size_t e = count - 1; e > 0; --e) {
        std::swap(sizes[e], sizes[random.next(static_cast<std::uint32_t>(e + 1))]);
    }
    for (std::size_t e = 0; e < count; ++e) plan[e].size = sizes[e];
    return plan;
}

/// The inflated data of one entry of a real-shaped save: its first eighth
/// (up to 1 KiB) text like its scripts' and names', then 64-byte records as
/// an area's lists hold them (actors, doors, containers, ...), a few kinds of
/// record in runs of up to eight, each with one digit of its own. zlib at
/// its highest level packs them about 14:1, which makes the measured
/// archive's entries about 750 KB on disk, as it is.
inline std::string area_records(unsigned long number, unsigned long entry, unsigned long size) {
    sequence random(number * 131 + entry);
    std::string data = entry_text(number, entry, size / 8 < 1024 ? size / 8 : 1024);
    data.reserve(size + 64);
    constexpr std::size_t record_size = 64;
    std::string kinds[8];
    for (std::string& kind : kinds) {
        kind = entry_text(number, entry * 8 + 100000 + random.next(100000), record_size);
        for (int k = 0; k < 24; ++k) kind[random.next(record_size)] = '\0';
    }
    while (data.size() < size) {
        const std::string& kind = kinds[random.next(8)];
        for (std::uint32_t run = 1 + random.next(8); run > 0 && data.size() < size; --run) {
            const std::size_t at = data.size();
            data += kind;
            data[at + random.next(record_size)] = static_cast<char>('0' + random.next(10));
        }
    }
    data.resize(size);
    return data;
}

// ---- BALDUR.gam ------------------------------------------------------------

/// A game file's bytes, and where each of the writes that put it down ends:
/// the first after the header and the party's records, then after each
/// section, the last at the end of the file.
struct game_contents {
    std::string bytes;
    std::vector<std::size_t> pieces;
};

/// The measured late-game file: 318,688 bytes, 6 party members, 20 others
/// whose records begin at 0x15938, 1,405 global variables, 188 journal entries.
inline constexpr std::uint32_t real_game_size = 318'688, real_others_at = 0x15938;

/// N parts of TOTAL as even as can be, the larger ones last.
inline std::vector<std::uint32_t> shares(std::uint32_t total, std::uint32_t n) {
    std::vector<std::uint32_t> out(n, n == 0 ? 0 : total / n);
    for (std::uint32_t i = 0; n != 0 && i < total % n; ++i) out[n - 1 - i] += 1;
    return out;
}

/// BALDUR.gam in the game's own layout, signed "GAMEV2.1" when V21, else
/// "GAMEV2.0"; the save number is in its game time and gold. REAL: the
/// measured late-game file. Otherwise three party members and two others of
/// 1200 bytes of creature data each, 24 journal entries and as many global
/// variables as bring the file to SIZE (exactly, the last creature taking
/// what is left over; larger when SIZE is too small for the rest).
inline game_contents game_file(unsigned long number, unsigned long size, bool real, bool v21) {
    constexpr std::uint32_t header = 0xB4, record = 0x160, global = 84, journal_size = 12;
    constexpr std::uint32_t familiar = 400;
    const std::uint32_t party = real ? 6 : 3, others = real ? 20 : 2;
    const std::uint32_t journal = real ? 188 : 24;
    std::uint32_t globals = 1405;
    std::vector<std::uint32_t> creatures;  // party first
    if (real) {
        creatures = shares(real_others_at - header - party * record, party);
        const std::uint32_t rest =
            real_others_at + others * record + globals * global + journal * journal_size + familiar;
        for (std::uint32_t share : shares(real_game_size - rest, others)) {
            creatures.push_back(share);
        }
    } else {
        constexpr std::uint32_t creature = 1200;
        const std::uint32_t fixed =
            header + (party + others) * (record + creature) + journal * journal_size + familiar;
        const std::uint32_t room = size > fixed ? static_cast<std::uint32_t>(size) - fixed : 0;
        globals = room / global;
        creatures.assign(party + others, creature);
        creatures.back() += room % global;
    }

    game_contents file;
    std::string& out = file.bytes;
    out.assign(header, '\0');
    std::memcpy(out.data(), v21 ? "GAMEV2.1" : "GAMEV2.0", 8);
    put_u32(out, 0x08, static_cast<std::uint32_t>(number * 300 + 7));  // game time
    put_u32(out, 0x18, 25000 + static_cast<std::uint32_t>(number));    // party gold
    put_u32(out, 0x48, 0xFFFFFFFFu);  // no offset: the game's own files hold this

    sequence random(number * 977 + 5);
    // The records of COUNT characters from creatures[first], then their
    // creature data; the first write ends after the party's records.
    std::size_t next_creature = 0;
    auto characters = [&](unsigned offset_at, unsigned count_at, std::uint32_t count) {
        const auto records_at = static_cast<std::uint32_t>(out.size());
        put_u32(out, offset_at, records_at);
        put_u32(out, count_at, count);
        std::uint32_t creature_at = records_at + count * record;
        for (std::uint32_t c = 0; c < count; ++c) {
            const std::size_t at = out.size();
            out.resize(at + record, '\0');
            put_u32(out, at + 0x04, creature_at);
            put_u32(out, at + 0x08, creatures[next_creature + c]);
            put_u32(out, at + 0x10, random.next(1u << 30));
            creature_at += creatures[next_creature + c];
        }
        if (file.pieces.empty()) file.pieces.push_back(out.size());
        for (std::uint32_t c = 0; c < count; ++c) {
            std::string data = "CRE V1.0";
            data.resize(creatures[next_creature + c], '\0');
            for (std::size_t b = 8; b < data.size(); ++b) {
                data[b] = static_cast<char>(random.next(3) == 0 ? random.next(256) : 0);
            }
            out += data;
        }
        next_creature += count;
        file.pieces.push_back(out.size());
    };
    characters(0x20, 0x24, party);
    characters(0x30, 0x34, others);

    put_u32(out, 0x38, static_cast<std::uint32_t>(out.size()));
    put_u32(out, 0x3C, globals);
    for (std::uint32_t g = 0; g < globals; ++g) {
        char name[33];
        std::snprintf(name, sizeof name, "GLOBAL_%05u", random.next(90000) + 10000);
        std::string entry(global, '\0');
        std::memcpy(entry.data(), name, std::strlen(name));
        put_u32(entry, 0x28, random.next(8));
        out += entry;
    }
    file.pieces.push_back(out.size());

    put_u32(out, 0x50, static_cast<std::uint32_t>(out.size()));
    put_u32(out, 0x4C, journal);
    for (std::uint32_t j = 0; j < journal; ++j) {
        append_u32(out, static_cast<std::uint32_t>(number * 10 + j));
        append_u32(out, random.next(100000));
        append_u32(out, random.next(4));
    }
    file.pieces.push_back(out.size());

    put_u32(out, 0x68, static_cast<std::uint32_t>(out.size()));
    for (std::uint32_t b = 0; b < familiar; ++b) {
        out += static_cast<char>(random.next(4) == 0 ? random.next(256) : 0);
    }
    file.pieces.push_back(out.size());
    // Stored and pocket-plane locations: none, their offsets the file's end.
    const auto end = static_cast<std::uint32_t>(out.size());
    for (const unsigned offset_at : {0x6Cu, 0x78u}) put_u32(out, offset_at, end);
    return file;
}

}  // namespace standin
