// Made-up monsters: names, weapons and death texts put together from small
// word lists by a fixed rule, numbers from a small integer hash, so the
// sample file and every fixture are the same bytes on every machine.

#include "tests/support/monstergen.h"

#include <cstdio>
#include <string_view>

#include "tests/support/recordlayout.h"

namespace {

// ===== Word lists ==========================================================

constexpr std::string_view kPrefixes[] = {"Bog",  "Ash",    "Gloom", "Thorn", "Frost", "Cinder",
                                          "Mire", "Hollow", "Rust",  "Dusk",  "Brine", "Ember"};
// The order and length of these lists are part of the fixtures: SampleMonsterAt picks words by
// index, so adding or moving one gives other slots new names and changes the sample's bytes.
constexpr std::string_view kKinds[] = {"Goblin", "Wight",    "Toad",   "Hound", "Crawler", "Shade",
                                       "Troll",  "Wyrmling", "Beetle", "Hag",   "Golem"};
// Each title brings its own leading space, since it is appended straight to the name.
constexpr std::string_view kTitles[] = {" of the Sunken Mill", " the Unwashed",        " of Pellmoor Fen",
                                        " Who Hums",           " of the Ninth Cellar", " the Lesser"};
constexpr std::string_view kMaterials[] = {"rusty",  "bone",  "obsidian", "crooked", "iron",
                                           "barbed", "glass", "oaken",    "serrated"};
constexpr std::string_view kWeaponKinds[] = {"cleaver", "flail",   "spear",     "sickle", "club",
                                             "dagger",  "maul",    "pitchfork", "whip",   "hatchet",
                                             "ladle",   "halberd", "claws"};
// Each death text takes the monster's kind, lower-cased, in place of <kind>.
// (Not a printf format: "`%" is a colour code.)
constexpr std::string_view kDeaths[] = {
    "The <kind> collapses into a heap of wet moss.",
    "With a last gurgle the <kind> sinks out of sight.",
    "`4The <kind> bursts into red sparks!`0",
    "The <kind> drops its weapon and crumbles to dust.",
    "You hear the <kind> mutter a curse as it falls.",
    "`2The <kind> melts into a puddle of green slime.",
    "The <kind> howls once, then lies still.",
    "`%The <kind> explodes in a shower of glittering shards!",
    "The <kind> shrinks to the size of a mouse and scurries off.",
    "Silence. The <kind> will trouble this road no more.",
    "The <kind> falls to its knees, begging for a mercy that never comes.",
    "`3The <kind> dissolves into a cold blue mist`0 and is gone.",
    "The <kind> topples over like a sack of turnips.",
    "Its eyes go dark: the <kind> is no more.",
};

// The two texts that fill their fields to the last byte.
constexpr std::string_view kFullName = "Grimwald Soggybottom, Last Warden of the Drowned Lantern Way";
constexpr std::string_view kFullWeapon = "a two-handed rusty anchor on a chain of forty barnacle links";
constexpr std::string_view kFullDeath =
    "`4The Hollow Wight shrieks, `%flares white`4 and scatters into a thousand moths that drift up, high.";
// Colour codes count as bytes here, so a change to one of these texts or to the editor's field
// table stops the build instead of quietly missing the full-field case.
static_assert(kFullName.size() == kNameCapacity);
static_assert(kFullWeapon.size() == kWeaponCapacity);
static_assert(kFullDeath.size() == kDeathCapacity);

// Taking the list by reference keeps it an array; by value it would decay to a pointer and sizeof
// would measure that.
constexpr int kCountOf(auto& list) { return static_cast<int>(sizeof list / sizeof list[0]); }

// Unsigned arithmetic wraps the same way everywhere, which keeps the fixtures identical. The
// shifts fold high bits into the low ones that the callers' % looks at, and a different salt for
// each field keeps one monster's values from moving together.
std::uint32_t Hash(std::uint32_t k, std::uint32_t salt) {
  std::uint32_t h = k * 2654435761u ^ salt * 40503u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return h;
}

std::int32_t Clamp(std::int64_t v) { return static_cast<std::int32_t>(v < 1 ? 1 : (v > 32000 ? 32000 : v)); }

// Only A to Z change, whatever the locale.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ===== Encoding ============================================================

void PutText(std::string& record, int offset, int capacity, const std::string& text, bool raw) {
  std::size_t stored = text.size() < static_cast<std::size_t>(capacity) ? text.size() : capacity;
  // The length has one byte, so even a raw one stops at 255. With a capacity of 60, a text of 70
  // stores 60 characters and the length 60, or 70 when raw; a raw text of 300 says 255.
  std::size_t length = raw ? (text.size() < 255 ? text.size() : 255) : stored;
  record[offset] = static_cast<char>(length);
  // As many bytes are replaced as are put in, so the record keeps its size and later offsets stay
  // true.
  record.replace(offset + 1, stored, text, 0, stored);
}

void PutNumber(std::string& record, int offset, std::int32_t value) {
  std::uint32_t u = static_cast<std::uint32_t>(value);
  // Lowest byte first, whatever the host's own order: 1000 is stored as E8 03 00 00.
  for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

}  // namespace

// ===== Monsters ============================================================

SampleMonster SampleMonsterAt(int k) {
  // A slot below 1 would make the list indexes below negative.
  if (k < 1) k = 1;
  // Past the sample's last slot the monsters come round again as elders, so
  // fixtures of long files still hold different names.
  if (k > kSampleRecordCount) {
    // Slot 133 becomes slot 1 again, "Bog Goblin Elder"; slot 265 gives that same elder once more.
    // The result is always within 1 to 132, so this recurses only once.
    SampleMonster m = SampleMonsterAt((k - 1) % kSampleRecordCount + 1);
    // Slot 100's name already fills the field, so its elder at 232 keeps the name unchanged.
    m.name = (m.name + " Elder").substr(0, kNameCapacity);
    m.strength = Clamp(m.strength + 100);
    return m;
  }
  int i = k - 1;
  // The kind moves on once the 12 prefixes are used up, so the 132 slots take each of the 12 x 11
  // pairs once. Slot 20 has i = 19: prefix 7, Hollow, and kind 1, Wight.
  std::string_view kind = kKinds[(i / kCountOf(kPrefixes)) % kCountOf(kKinds)];
  SampleMonster m;
  m.name = std::string(kPrefixes[i % kCountOf(kPrefixes)]) + " " + std::string(kind);
  if (k % 7 == 0) m.name += kTitles[(k / 7) % kCountOf(kTitles)];
  if (k % 10 == 3) m.name = "`4" + m.name;
  // This wraps whatever the lines above built, so slot 73, which meets both colour rules, becomes
  // "`%`4Bog Troll`0".
  if (k % 17 == 5) m.name = "`%" + m.name + "`0";
  if (k == 100) m.name = kFullName;

  m.weapon = std::string(kMaterials[Hash(k, 1) % kCountOf(kMaterials)]) + " " +
             std::string(kWeaponKinds[Hash(k, 2) % kCountOf(kWeaponKinds)]);
  if (k % 11 == 0) m.weapon = "`8" + m.weapon;
  if (k == 64) m.weapon = kFullWeapon;

  m.death = kDeaths[Hash(k, 3) % kCountOf(kDeaths)];
  // Every death text must hold <kind>: without it find returns npos and replace throws.
  m.death.replace(m.death.find("<kind>"), 6, Lower(kind));
  if (k == 20) m.death = kFullDeath;  // slot 20 is the Hollow Wight

  // Deeper monsters hit harder and carry more; the hash keeps neighbours apart.
  m.strength = Clamp(4 + k * 9 + Hash(k, 4) % 25);
  m.hit_points = Clamp(8 + k * 18 + Hash(k, 5) % 40);
  // k is at most 132 here, so gold peaks at 17424 + 89 = 17513 and the clamp leaves it alone.
  m.gold = Clamp(static_cast<std::int64_t>(k) * k + Hash(k, 6) % 90);
  m.experience = Clamp(k * 12 + Hash(k, 7) % 60);
  return m;
}

std::string EncodeMonster(const SampleMonster& m, bool raw_lengths) {
  // Starting from zeros is what leaves the tail after each short text zero, as PutText writes only
  // the length and the characters.
  std::string record(kSampleRecordSize, '\0');
  PutText(record, kNameOffset, kNameCapacity, m.name, raw_lengths);
  PutNumber(record, kStrengthOffset, m.strength);
  PutNumber(record, kGoldOffset, m.gold);
  PutText(record, kWeaponOffset, kWeaponCapacity, m.weapon, raw_lengths);
  PutNumber(record, kExperienceOffset, m.experience);
  PutNumber(record, kHitPointsOffset, m.hit_points);
  PutText(record, kDeathOffset, kDeathCapacity, m.death, raw_lengths);
  return record;
}

// A range may run past the sample: RecordsFrom(131, 3) ends with the elder of slot 1. A count of
// zero or less gives an empty string.
std::string RecordsFrom(int first, int count) {
  std::string bytes;
  for (int k = first; k < first + count; ++k) bytes += EncodeMonster(SampleMonsterAt(k));
  return bytes;
}

std::string MakeMonsterFile(int count) { return RecordsFrom(1, count); }

// ===== Files ===============================================================

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write, and because buffered
  // bytes may fail to reach the file only then.
  return std::fclose(f) == 0 && ok;
}

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened looks the same to the caller as an empty one.
  if (f == nullptr) return bytes;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  (void)std::fclose(f);
  return bytes;
}
