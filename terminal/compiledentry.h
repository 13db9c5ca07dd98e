// A compiled terminfo entry, as tic writes it (term(5)), read from its
// bytes, and its parameterised strings filled in. Pure: the bytes come from
// whoever read the file, and the file may be anyone's ($TERMINFO names it),
// so every count and offset is checked against the bytes there are.
#pragma once

#include <cstddef>

// The most bytes an entry may have: its string offsets are 16-bit.
constexpr std::size_t kMostEntryBytes = 32768;

// Where the sections lie in the entry's bytes; all zero for no entry.
struct CompiledEntry {
  const unsigned char* bytes = nullptr;  // the whole file, owned by the caller
  int flag_at = 0;                       // the boolean flags' first byte
  int flag_count = 0;                    // flags there
  int string_at = 0;                     // the string offsets' first byte (two bytes each)
  int string_count = 0;                  // offsets there
  int table_at = 0;                      // the string table's first byte
  int table_size = 0;                    // its bytes
};

// The standard capabilities asked for, by their place in the entry's
// sections (the order every compiled entry keeps).
enum class EntryFlag : int {
  kGenericType = 6,       // gn: a generic type, no real terminal
  kHardCopy = 7,          // hc: a printing terminal
  kBackColourErase = 28,  // bce
};

// Reads the entry's sections; false when the bytes are no compiled entry
// (wrong magic, counts or sizes past the end). entry then stays empty.
bool ParseCompiledEntry(const unsigned char* bytes, std::size_t size, CompiledEntry& entry);

// Whether the entry has the flag set.
bool CompiledFlag(const CompiledEntry& entry, EntryFlag flag);

// The entry's string at place index (term(5)'s order), NUL-terminated in
// its table; nullptr when absent, cancelled, or out of the table.
const char* CompiledString(const CompiledEntry& entry, int index);

// The string s with its parameters filled in, as the terminal is to be sent
// it: p1 and p2 the first two parameters (the rest 0), in out (size bytes,
// NUL-terminated). False when the string is malformed or the result does
// not fit; out then holds an empty string.
bool FillParameters(const char* s, int p1, int p2, char* out, std::size_t size);
