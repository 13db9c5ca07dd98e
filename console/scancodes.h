// The PC scan codes of the keys without a character: such a key comes to
// the console as 0 and then its scan code, as the PC's keyboard gave it.
// The key decoder makes them and the routines that take keys name them.
#pragma once

#include <cstdint>

constexpr std::uint8_t kScanUp = 72, kScanDown = 80, kScanLeft = 75, kScanRight = 77;
constexpr std::uint8_t kScanHome = 71, kScanEnd = 79, kScanPageUp = 73, kScanPageDown = 81;
constexpr std::uint8_t kScanInsert = 82, kScanDelete = 83, kScanShiftTab = 15;
constexpr std::uint8_t kScanF1 = 59;  // F1..F10 are 59..68
constexpr std::uint8_t kScanF11 = 133, kScanF12 = 134;
