// Made-up monsters for the sample game directory and the tests' fixtures.
// Deterministic: the same arguments always give the same bytes.
#pragma once

#include <cstdint>
#include <string>

struct SampleMonster {
  std::string name;    // up to 60 characters, may hold colour codes
  std::string weapon;  // up to 60 characters
  std::string death;   // up to 100 characters
  std::int32_t strength = 0;
  std::int32_t gold = 0;
  std::int32_t experience = 0;
  std::int32_t hit_points = 0;
};

constexpr int kSampleRecordSize = 239;
constexpr int kSampleRecordCount = 132;

// The k-th made-up monster, k from 1.
SampleMonster SampleMonsterAt(int k);

// One 239-byte record; text tails are zero, over-long texts are stored with
// their length byte as given only when raw_lengths is true (for fixtures of
// damaged files), else cut to the field's capacity.
std::string EncodeMonster(const SampleMonster& m, bool raw_lengths = false);

// The records of SampleMonsterAt(first .. first + count - 1), one after another.
std::string RecordsFrom(int first, int count);
// A whole monster file of `count` records of SampleMonsterAt(1..count).
std::string MakeMonsterFile(int count = kSampleRecordCount);

// Writes bytes to a file, replacing it; false on failure.
bool WriteBytes(const std::string& path, const std::string& bytes);
// The whole file, or an empty string when it cannot be read.
std::string ReadBytes(const std::string& path);
