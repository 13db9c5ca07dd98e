// Where the monster record's fields lie, for tests that build or read
// records byte by byte. Taken from the editor's own field table, so a test
// that pokes a length byte pokes the one the editor reads.
#pragma once

#include "monsters/monsterfields.h"

constexpr int kNameOffset = FieldInfo(MonsterField::kName).offset;
constexpr int kNameCapacity = FieldInfo(MonsterField::kName).capacity;
constexpr int kWeaponOffset = FieldInfo(MonsterField::kWeapon).offset;
constexpr int kWeaponCapacity = FieldInfo(MonsterField::kWeapon).capacity;
constexpr int kDeathOffset = FieldInfo(MonsterField::kDeath).offset;
constexpr int kDeathCapacity = FieldInfo(MonsterField::kDeath).capacity;
constexpr int kStrengthOffset = FieldInfo(MonsterField::kStrength).offset;
constexpr int kGoldOffset = FieldInfo(MonsterField::kGold).offset;
constexpr int kExperienceOffset = FieldInfo(MonsterField::kExperience).offset;
constexpr int kHitPointsOffset = FieldInfo(MonsterField::kHitPoints).offset;
