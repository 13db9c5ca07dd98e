/*
 * Feeds byte strings, as terminals send them for keys and reports, into a KeyDecoder and checks
 * the PC key codes and the notes that come out. Decode drives the large table: it resets the
 * decoder, plays a row's steps at their times and returns the collected codes, which
 * TableOfSequences compares. The later tests drive the decoder by hand, because they look at what
 * a list of codes can't show: the remaining wait, noted reports, added key strings and a full
 * output buffer. Time is passed in as a number, so no test sleeps. Each test resets the decoder
 * before its first byte or added string.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keys/keydecoder.h"

namespace {

using namespace std::literals;

// ===== The table ===========================================================

struct Step {
  std::string_view bytes;  // fed one at a time, all at ms; empty: KeyDecoderTick at ms
  // Time on the test's own clock, not a delay since the step before; within a row it never goes
  // back.
  std::int64_t ms;
};

struct KeyCase {
  const char* name;
  // Splitting the bytes over steps is what exercises the 50 ms wait. ESC at 0, [ at 40, 1; at 80
  // and 5A at 120 still make one Up arrow, since no gap reaches 50; ESC at 0 and A at 50 make 27
  // and then A.
  std::vector<Step> steps;
  // A key without a character takes two entries, 0 and then its scan code, so Up is 0, 72. A byte
  // that leaks out of a swallowed sequence shows up as an extra code and fails the row, which is
  // why many rows put a plain letter right after such a sequence.
  std::vector<int> codes;  // every PC code the steps give, in order
  // The default lets a row leave the mode out; a row for single-byte input has to say false.
  bool utf8 = true;
};

// The empty byte string is the mark that Decode takes for a tick, so a step can't feed bytes and
// tick at once.
constexpr Step Tick(std::int64_t ms) { return {{}, ms}; }

// Some literals are cut in two because a hex escape takes in all hex digits that follow: "\x07a"
// would be the one byte 0x7A, not BEL and an a. The NUL row needs the sv suffix, as a plain
// literal would end at its first zero byte. In a CSI u report the modifier number is one more than
// the sum of its bits: 69 is 1 + 64 + 4, where 4 is Ctrl and 64 a lock key, so 99;69u is Ctrl+C,
// code 3.
const KeyCase kCases[] = {
    // ----- Plain bytes
    {"text", {{"aZ5 ~", 0}}, {'a', 'Z', '5', ' ', '~'}},
    {"backspace as 127 and as 8", {{"\x7f\x08", 0}}, {8, 8}},
    {"enter as CR and as LF", {{"\r\n", 0}}, {13, 13}},
    {"ctrl-c, tab and other controls", {{"\x03\t\x01\x1a", 0}}, {3, 9, 1, 26}},
    {"nul is the PC's ctrl-2, never a bare 0", {{"\0"sv, 0}}, {0, 3}},

    // ----- xterm
    {"xterm normal cursor mode",
     {{"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F", 0}},
     {0, 72, 0, 80, 0, 77, 0, 75, 0, 71, 0, 79}},
    {"xterm application cursor mode",
     {{"\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF", 0}},
     {0, 72, 0, 80, 0, 77, 0, 75, 0, 71, 0, 79}},
    {"xterm F1-F4", {{"\x1bOP\x1bOQ\x1bOR\x1bOS", 0}}, {0, 59, 0, 60, 0, 61, 0, 62}},
    {"xterm modifiers ignored",
     {{"\x1b[1;5A\x1b[1;2P\x1b[1;3H\x1b[1;8S\x1bO1;2Q", 0}},
     {0, 72, 0, 59, 0, 71, 0, 62, 0, 60}},
    {"old xterm lone modifier", {{"\x1b[5D\x1bO5C\x1bO2R", 0}}, {0, 75, 0, 77, 0, 61}},
    {"shift-tab", {{"\x1b[Z", 0}}, {0, 15}},
    {"application keypad", {{"\x1bOM\x1bOp\x1bOy\x1bOk", 0}}, {13, '0', '9', '+'}},

    // ----- VT220
    {"vt220 editing keys",
     {{"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~", 0}},
     {0, 71, 0, 82, 0, 83, 0, 79, 0, 73, 0, 81}},
    {"vt220 F5-F12",
     {{"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~", 0}},
     {0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68, 0, 133, 0, 134}},
    {"modifiers on the tilde forms",
     {{"\x1b[3;2~\x1b[15;5~\x1b[6;3~\x1b[24;16~", 0}},
     {0, 83, 0, 63, 0, 81, 0, 134}},

    // ----- Linux console
    {"linux console F1-F5", {{"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", 0}}, {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"linux console home and end, F6", {{"\x1b[1~\x1b[4~\x1b[17~", 0}}, {0, 71, 0, 79, 0, 64}},

    // ----- rxvt
    {"rxvt home and end", {{"\x1b[7~\x1b[8~", 0}}, {0, 71, 0, 79}},
    {"rxvt F1-F5", {{"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", 0}}, {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"rxvt modifier finals", {{"\x1b[3$\x1b[5^\x1b[11@\x1b[7^\x1b[2$", 0}}, {0, 83, 0, 73, 0, 59, 0, 71, 0, 82}},
    {"rxvt shift and ctrl arrows", {{"\x1b[a\x1b[d\x1bOb\x1bOc", 0}}, {0, 72, 0, 75, 0, 80, 0, 77}},
    {"rxvt shift-F3 and shift-F10", {{"\x1b[25~\x1b[34~", 0}}, {0, 61, 0, 68}},

    // ----- screen and tmux
    {"screen/tmux keys", {{"\x1b[1~\x1b[4~\x1bOA\x1b[5~\x1bOP", 0}}, {0, 71, 0, 79, 0, 72, 0, 73, 0, 59}},

    // ----- Missing and zero parameters are not 1
    {"tilde without a number", {{"\x1b[~x", 0}}, {'x'}},
    {"key number zero", {{"\x1b[0~x\x1b[00~y", 0}}, {'x', 'y'}},
    {"missing or zero first parameter of a letter form", {{"\x1b[;5Ax\x1b[0;5Ay\x1b[0Az", 0}}, {'x', 'y', 'z'}},
    {"missing, zero or empty modifier", {{"\x1b[1;Ax\x1b[1;0Ay\x1b[3;~z\x1b[3;0~w", 0}}, {'x', 'y', 'z', 'w'}},
    {"rxvt finals take no modifier", {{"\x1b[3;2$x", 0}}, {'x'}},

    // ----- Unknown and malformed sequences are swallowed whole
    {"unknown CSI finals and numbers",
     {{"\x1b[5nk\x1b[Ek\x1b[99~k\x1b[16~k\x1b[300~k", 0}},
     {'k', 'k', 'k', 'k', 'k'}},
    {"private markers, intermediates, subparameters",
     {{"\x1b[?1;2ck\x1b[>0;95;0ck\x1b[2 qk\x1b[1:2Ak\x1b[1;2?Ak", 0}},
     {'k', 'k', 'k', 'k', 'k'}},
    {"unknown SS3 and Linux letters", {{"\x1bOEk\x1bOzk\x1b[[Zk\x1b[[1Ak", 0}}, {'k', 'k', 'k', 'k'}},
    {"OSC ended by BEL",
     {{"\x1b]11;rgb:0000/0000/0000\x07"
       "a",
       0}},
     {'a'}},
    {"OSC ended by ST", {{"\x1b]10;rgb:ffff/ffff/ffff\x1b\\b", 0}}, {'b'}},
    {"DCS, APC, PM, SOS",
     {{"\x1bP1+r736574\x1b\\c\x1b_x\x1b\\d\x1b^y\x07"
       "e\x1bXz\x07"
       "f",
       0}},
     {'c', 'd', 'e', 'f'}},
    {"a string cut by ESC ends and the ESC counts", {{"\x1b]0;t\x1b[A", 0}}, {0, 72}},
    {"too many parameters", {{"\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;5Ad", 0}}, {'d'}},
    {"a parameter too long", {{"\x1b[99999999999999999999Ae\x1b[1;99999999999~f", 0}}, {'e', 'f'}},
    {"cursor position reports", {{"\x1b[24;80Rg\x1b[1;1Rh", 0}}, {'g', 'h'}},
    {"mode query answers and their look-alikes",
     {{"a\x1b[?69;2$yb\x1b[?70;1yc\x1b[>69;1$yd\x1b[?69$ye\x1b[?69;1;2$yf", 0}},
     {'a', 'b', 'c', 'd', 'e', 'f'}},
    {"a control breaks a sequence and counts", {{"\x1b[1;\r\x1bO\t", 0}}, {13, 9}},
    {"an ESC breaks a sequence and starts anew", {{"\x1b[1\x1b[B\x1bO\x1bOA", 0}}, {0, 80, 0, 72}},

    // ----- The Escape wait
    {"lone escape: nothing before 50 ms, 27 at 50", {{"\x1b", 0}, Tick(49), Tick(50)}, {27}},
    {"a tick inside the wait keeps the sequence", {{"\x1b", 0}, Tick(49), {"[", 49}, {"A", 60}}, {0, 72}},
    {"esc [ A 10 ms apart", {{"\x1b", 0}, {"[", 10}, {"A", 20}}, {0, 72}},
    {"the wait counts from the last byte", {{"\x1b", 0}, {"[", 40}, {"1;", 80}, {"5A", 120}}, {0, 72}},
    {"a byte after the wait without a tick", {{"\x1b", 0}, {"A", 50}}, {27, 'A'}},
    {"esc, then [ A too late", {{"\x1b", 100}, {"[A", 160}}, {27, '[', 'A'}},
    {"esc esc", {{"\x1b\x1b", 0}, Tick(50)}, {27, 27}},
    {"esc, then an arrow", {{"\x1b\x1b[A", 0}}, {27, 0, 72}},
    {"alt+key gives the key",
     {{"\x1bx\x1b\x7f\x1b\r\x1b"
       "5",
       0}},
     {'x', 8, 13, '5'}},
    {"alt+[ , alt+O and alt+] once the wait is over",
     {{"\x1b[", 0}, Tick(50), {"\x1bO", 60}, Tick(110), {"\x1b]", 120}, Tick(170)},
     {'[', 'O', ']'}},
    {"a sequence cut short is swallowed", {{"\x1b[1;5", 0}, Tick(50), {"q", 100}}, {'q'}},
    {"a gap of 50 ms inside a sequence", {{"\x1b[1", 0}, {"A", 50}}, {'A'}},
    {"an unfinished string is swallowed",
     {{"\x1b]0;title", 0}, Tick(50), {"\x1bP", 60}, {"x", 70}, Tick(120)},
     {}},

    // ----- Split reads
    {"CSI in three reads", {{"\x1b[", 0}, {"1;5", 5}, {"A", 9}}, {0, 72}},
    {"tilde form in three reads", {{"\x1b", 0}, {"[3", 20}, {";2~", 40}}, {0, 83}},
    {"linux F-key in two reads", {{"\x1b[", 0}, {"[E", 30}}, {0, 63}},
    {"OSC in two reads", {{"\x1b]11;rgb:00", 0}, {"00/0000\x07z", 30}}, {'z'}},
    {"UTF-8 in two reads", {{"\xc3", 0}, {"\xa9", 30}}, {130}},

    // ----- UTF-8
    {"characters CP437 holds", {{"é░█£ßÿ", 0}}, {130, 176, 219, 156, 225, 152}},
    {"no-break space", {{"\u00a0", 0}}, {255}},
    {"mixed with text", {{"aé b", 0}}, {'a', 130, ' ', 'b'}},
    {"characters CP437 lacks", {{"€k😀kアk", 0}}, {'k', 'k', 'k'}},
    {"pictures of control codes are not keys", {{"♪k←k☺k⌂k♥", 0}}, {'k', 'k', 'k', 'k'}},
    {"stray continuation, bad leads", {{"\x80k\xc0\xafk\xf5\x80k\xffk\x9bk", 0}}, {'k', 'k', 'k', 'k', 'k'}},
    {"overlong and surrogate forms",
     {{"\xe0\x80\xafk\xed\xa0\x80k\xf0\x80\x80\x80k\xf4\x90\x80\x80k", 0}},
     {'k', 'k', 'k', 'k'}},
    {"a character cut by another byte",
     {{"\xc3"
       "a\xe2\x96\x1b[A",
       0}},
     {'a', 0, 72}},
    {"a character cut short", {{"\xe2\x96", 0}, Tick(50)}, {}},
    {"alt+é", {{"\x1b\xc3\xa9", 0}}, {130}},

    // ----- The keyboard protocol's key reports (CSI key ; modifiers u)
    {"escape comes at once, no wait", {{"\x1b[27u\x1b[27;5u", 0}}, {27, 27}},
    {"escape then a key is not alt+key", {{"\x1b[27uA", 0}}, {27, 'A'}},
    {"ctrl+letter is its control code", {{"\x1b[99;5u\x1b[97;5u\x1b[122;5u\x1b[92;5u", 0}}, {3, 1, 26, 28}},
    {"ctrl+space and ctrl+@ are the PC's ctrl-2", {{"\x1b[32;5u\x1b[64;5u", 0}}, {0, 3, 0, 3}},
    {"ctrl+[ is escape, with no wait", {{"\x1b[91;5u", 0}}, {27}},
    {"shift+letter is the capital, alt is dropped",
     {{"\x1b[97;2u\x1b[120;3u\x1b[98;4u\x1b[49;3u", 0}},
     {'A', 'x', 'B', '1'}},
    {"lock keys are dropped", {{"\x1b[99;69u\x1b[97;130u", 0}}, {3, 'A'}},
    {"enter, tab, back tab and backspace",
     {{"\x1b[13u\x1b[13;5u\x1b[9u\x1b[9;2u\x1b[127u\x1b[127;3u", 0}},
     {13, 13, 9, 0, 15, 8, 8}},
    {"keypad digits, operators and enter",
     {{"\x1b[57399u\x1b[57408u\x1b[57409u\x1b[57413u\x1b[57414u", 0}},
     {'0', '9', '.', '+', 13}},
    {"keypad moves and editing keys",
     {{"\x1b[57417u\x1b[57419u\x1b[57421;5u\x1b[57423u\x1b[57424u\x1b[57425u\x1b[57426u", 0}},
     {0, 75, 0, 72, 0, 73, 0, 71, 0, 79, 0, 82, 0, 83}},
    {"a character CP437 holds, and one it does not", {{"\x1b[233;5u\x1b[20013u", 0}}, {130}},
    {"keys no PC key stands for are swallowed", {{"\x1b[57427u\x1b[57441u\x1b[57376uk\x1b[1u", 0}}, {'k'}},
    {"reports with subparameters or text are swallowed",
     {{"\x1b[97:65;2u\x1b[97;1:1uk\x1b[97;1;97u", 0}},
     {'k'}},
    {"the legacy forms stay", {{"\x1b[A\x1b[13~\x1b[1;5P\x1b[H", 0}}, {0, 72, 0, 61, 0, 59, 0, 71}},

    // ----- Not UTF-8: bytes 128..255 are PC codes
    {"high bytes pass as their code", {{"\xe9\xb0\xff\x82\x9b", 0}}, {233, 176, 255, 130, 155}, false},
};

// The decoder belongs to the caller, so that after the codes are returned the caller can still ask
// it whether input is pending.
std::vector<int> Decode(const KeyCase& c, KeyDecoder& d) {
  ResetKeyDecoder(d, c.utf8);
  KeyCodes out;
  for (const Step& s : c.steps) {
    // A tick lets the decoder settle a wait that has run out with no further byte. The loop below
    // then has nothing to feed, so no else is needed.
    if (s.bytes.empty()) KeyDecoderTick(d, s.ms, out);
    // Where char is signed the byte 0xE9 holds -23; the cast makes it 233, the value the decoder's
    // high-byte rows expect.
    for (char b : s.bytes) FeedKeyByte(d, static_cast<unsigned char>(b), s.ms, out);
  }
  // Takes just the count codes that were written; the rest of the array is no part of the result.
  return std::vector<int>(out.code, out.code + out.count);
}

// The checks are EXPECT, not ASSERT, so one failing row doesn't hide the ones after it; the row's
// name in the message tells which it was.
TEST(KeyDecoder, TableOfSequences) {
  for (const KeyCase& c : kCases) {
    // A new decoder per row keeps pending bytes and noted reports of one row out of the next.
    KeyDecoder d;
    EXPECT_EQ(Decode(c, d), c.codes) << c.name;
    // Asked at the time of the last step, when anything still waiting would give 0 or more. This
    // catches a row whose codes are right but whose sequence never ended. It also means a row must
    // have at least one step.
    EXPECT_EQ(KeyDecoderTimeout(d, c.steps.back().ms), -1) << c.name << ": input left pending";
  }
}

// ===== Around the table =====================================================

TEST(KeyDecoder, TimeoutCountsDownTheWait) {
  KeyDecoder d;
  KeyCodes out;
  ResetKeyDecoder(d, true);
  // -1 stands for nothing to wait for, as opposed to 0, a wait that is over.
  EXPECT_EQ(KeyDecoderTimeout(d, 100), -1);
  // ESC at 100 may still begin a sequence, so the wait runs to 150: 50 ms are left at 100, 20 at
  // 130 and none at 150. At 900 the answer stays 0 and doesn't turn negative, which would look
  // like the -1 above.
  FeedKeyByte(d, 27, 100, out);
  EXPECT_EQ(KeyDecoderTimeout(d, 100), 50);
  EXPECT_EQ(KeyDecoderTimeout(d, 130), 20);
  EXPECT_EQ(KeyDecoderTimeout(d, 150), 0);
  EXPECT_EQ(KeyDecoderTimeout(d, 900), 0);
  // Asking for the timeout changes nothing in the decoder: although 900 was asked about, a byte at
  // 120 still falls inside the wait. It also starts the wait again, now to 170, which leaves 40 at
  // 130.
  FeedKeyByte(d, '[', 120, out);
  EXPECT_EQ(KeyDecoderTimeout(d, 130), 40);
  // The final letter completes the sequence, so there is nothing left to wait for.
  FeedKeyByte(d, 'A', 125, out);
  EXPECT_EQ(KeyDecoderTimeout(d, 125), -1);
  // The first byte of a two-byte UTF-8 character waits for its second in the same way: 200 + 50 -
  // 210 = 40.
  FeedKeyByte(d, 0xC3, 200, out);
  EXPECT_EQ(KeyDecoderTimeout(d, 210), 40);
  // Both codes are the Up arrow's, 0 and 72; the half character has given none yet.
  EXPECT_EQ(out.count, 2);
}

// The reset comes in the middle of ESC [. Were those two bytes kept, the A would finish an Up
// arrow, 0 and 72, in place of the plain letter, and were the mode kept, 0xC3 would wait for a
// second UTF-8 byte in place of coming out as 195.
TEST(KeyDecoder, ResetDropsPendingInputAndSetsTheMode) {
  KeyDecoder d;
  KeyCodes out;
  ResetKeyDecoder(d, true);
  FeedKeyByte(d, 27, 0, out);
  FeedKeyByte(d, '[', 0, out);
  ResetKeyDecoder(d, false);
  EXPECT_EQ(KeyDecoderTimeout(d, 0), -1);
  FeedKeyByte(d, 'A', 0, out);
  FeedKeyByte(d, 0xC3, 0, out);
  ASSERT_EQ(out.count, 2);
  // The count is asserted first because these two reads need both codes to be there.
  EXPECT_EQ(out.code[0], 'A');
  EXPECT_EQ(out.code[1], 0xC3);
}

// Row 1, column 5 reads like xterm's Ctrl+F3 (ESC [ 1 ; 5 R); the reports
// that were asked for win, as many as were asked for. Each is kept in turn
// beside the last.
TEST(KeyDecoder, NotesTheCursorPositionReport) {
  KeyDecoder d;
  KeyCodes out;
  ResetKeyDecoder(d, true);
  // No report was asked for here, yet row and column are noted, and no key comes out: 34 is no
  // modifier that a key could carry.
  for (char b : "\x1b[12;34R"sv) FeedKeyByte(d, static_cast<unsigned char>(b), 0, out);
  EXPECT_EQ(out.count, 0);
  EXPECT_EQ(d.report_row, 12);
  EXPECT_EQ(d.report_column, 34);
  // Sets the count back so that the reports below fill the list from index 0.
  d.report_count = 0;
  d.reports_wanted = 2;
  // Two wanted reports take the first two sequences and bring reports_wanted to 0. The third has
  // the same bytes as the first, but with nothing left to claim it, it is F3 with a modifier: 0,
  // 61.
  for (char b : "\x1b[1;5R\x1b[1;2R\x1b[1;5R"sv) FeedKeyByte(d, static_cast<unsigned char>(b), 0, out);
  ASSERT_EQ(d.report_count, 2);
  EXPECT_EQ(d.reports[0].row, 1);
  EXPECT_EQ(d.reports[0].column, 5);
  EXPECT_EQ(d.reports[1].column, 2);
  EXPECT_EQ(d.report_row, 1);
  // Column 2 is from the second report; the third, read as a key, must not overwrite it with 5.
  EXPECT_EQ(d.report_column, 2);
  EXPECT_EQ(d.reports_wanted, 0);
  ASSERT_EQ(out.count, 2);  // the third is the key
  EXPECT_EQ(out.code[1], 61);
}

// The answer to the cursor shape's query, ended by ST or BEL, with either
// flag; other strings, an answer that says nothing, and broken forms are
// swallowed and not noted.
TEST(KeyDecoder, NotesTheCursorShapesAnswer) {
  struct Case {
    const char* name;
    std::string_view bytes;
    int shape;  // -1: not noted
  };
  // In these answers the digit after P is the flag, and the shape stands between r and the blank
  // before q: P1$r5 q gives 5. Shape 0 is a real answer, so an answer that isn't noted needs a
  // value of its own, -1.
  const Case cases[] = {
      {"blinking bar", "\x1bP1$r5 q\x1b\\", 5}, {"flag 0", "\x1bP0$r2 q\x1b\\", 2},
      {"ended by BEL", "\x1bP1$r3 q\x07", 3},   {"default", "\x1bP1$r0 q\x1b\\", 0},
      {"not known", "\x1bP0$r\x1b\\", -1},      {"another setting", "\x1bP1$r0m\x1b\\", -1},
      {"no space", "\x1bP1$r5q\x1b\\", -1},     {"not a number", "\x1bP1$rx q\x1b\\", -1},
      {"an OSC", "\x1b]1$r5 q\x1b\\", -1},      {"too long", "\x1bP1$r5 q and more\x1b\\", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder d;
    KeyCodes out;
    ResetKeyDecoder(d, true);
    for (char b : c.bytes) FeedKeyByte(d, static_cast<unsigned char>(b), 0, out);
    EXPECT_EQ(d.cursor_shape_report, c.shape);
    EXPECT_EQ(out.count, 0);
    // Back in the ground state the terminator is used up as well. A backslash left over from ST
    // would otherwise come out as a key.
    EXPECT_EQ(d.state, KeyState::kGround);
  }
}

// Only the answer's own form is noted, each in turn; past the room kept,
// answers are counted only.
TEST(KeyDecoder, NotesTheAnswersToModeQueries) {
  KeyDecoder d;
  KeyCodes out;
  ResetKeyDecoder(d, true);
  // Just the first has the question mark, both numbers and the $ before y. The second lacks the $,
  // the third has > for the question mark and the fourth has no value.
  for (char b : "\x1b[?69;2$y\x1b[?70;1y\x1b[>71;1$y\x1b[?72$y"sv)
    FeedKeyByte(d, static_cast<unsigned char>(b), 0, out);
  ASSERT_EQ(d.mode_report_count, 1);
  EXPECT_EQ(d.mode_reports[0].mode, 69);
  EXPECT_EQ(d.mode_reports[0].value, 2);
  // These four bring the count to five, one more than the list holds: modes 69, 25, 1 and 2 are
  // kept and mode 3 is just counted. Code that walks the list must therefore stop at
  // kModeReportsKept, not at the count.
  for (char b : "\x1b[?25;1$y\x1b[?1;0$y\x1b[?2;2$y\x1b[?3;2$y"sv)
    FeedKeyByte(d, static_cast<unsigned char>(b), 0, out);
  EXPECT_EQ(d.mode_report_count, kModeReportsKept + 1);
  EXPECT_EQ(d.mode_reports[1].mode, 25);
  EXPECT_EQ(d.mode_reports[1].value, 1);
  EXPECT_EQ(d.mode_reports[2].value, 0);
  EXPECT_EQ(d.mode_reports[kModeReportsKept - 1].mode, 2);
  EXPECT_EQ(out.count, 0);
}

// The keyboard protocol's answer to its query: the flags, 0 when none are
// pushed; the forms of the push and the pop are not answers.
TEST(KeyDecoder, NotesTheKeyboardProtocolsAnswer) {
  KeyDecoder d;
  KeyCodes out;
  ResetKeyDecoder(d, true);
  EXPECT_EQ(d.keyboard_flags_report, -1);
  // These are a push, a pop and an answer-like form with two numbers; none may touch the -1 that
  // means no answer so far.
  for (char b : "\x1b[>1u\x1b[<u\x1b[?1;2u"sv) FeedKeyByte(d, static_cast<unsigned char>(b), 0, out);
  EXPECT_EQ(d.keyboard_flags_report, -1);
  // An answer without a number counts as flags 0, which a caller can tell from no answer at all.
  for (char b : "\x1b[?u"sv) FeedKeyByte(d, static_cast<unsigned char>(b), 0, out);
  EXPECT_EQ(d.keyboard_flags_report, 0);
  // A later answer replaces the one before.
  for (char b : "\x1b[?31u"sv) FeedKeyByte(d, static_cast<unsigned char>(b), 0, out);
  EXPECT_EQ(d.keyboard_flags_report, 31);
  EXPECT_EQ(out.count, 0);
}

// ===== A terminal's own key strings =========================================

TEST(KeyDecoder, AddedKeyStringsAreMatchedBeforeTheTable) {
  struct Added {
    std::string_view bytes;
    // The code that follows the 0 when the string is matched.
    std::uint8_t scan;
  };
  struct Case {
    const char* name;
    std::vector<Added> added;
    std::string_view bytes;
    std::vector<int> codes;
  };
  // A match needs the whole string, counted from the latest ESC. With ESC [ 4 h added, ESC [ 4 4 h
  // gives nothing, while ESC [ 1 ESC [ 4 h gives the added key, since the second ESC begins anew.
  // Several rows add a second sequence to show that the built-in table still answers for its
  // neighbours.
  const Case cases[] = {
      {"a CSI the table swallows", {{"\x1b[4h", 82}}, "\x1b[4h", {0, 82}},
      {"the entry wins over the table", {{"\x1b[P", 83}}, "\x1b[P\x1bOP", {0, 83, 0, 59}},
      {"an SS3 the table reads as a character", {{"\x1bOw", 71}}, "\x1bOw\x1bOx", {0, 71, '8'}},
      {"a Linux-style letter", {{"\x1b[[G", 65}}, "\x1b[[G\x1b[[A", {0, 65, 0, 59}},
      {"ESC and a letter, not Alt+letter",
       {{"\x1b"
         "A",
         72}},
       "\x1b"
       "A\x1b"
       "B",
       {0, 72, 'B'}},
      {"rxvt's $ final", {{"\x1b[2$", 83}}, "\x1b[2$", {0, 83}},
      {"only the whole string", {{"\x1b[4h", 82}}, "\x1b[4l\x1b[44h\x1b[4;1h", {}},
      {"after ESC ESC",
       {{"\x1b"
         "A",
         72}},
       "\x1b\x1b"
       "A",
       {27, 0, 72}},
      {"after a string cut by ESC",
       {{"\x1b"
         "A",
         72}},
       "\x1b]0;t\x1b"
       "A",
       {0, 72}},
      {"after a sequence broken off by ESC", {{"\x1b[4h", 82}}, "\x1b[1\x1b[4h", {0, 82}},
      {"the later string for the same bytes", {{"\x1b[4h", 82}, {"\x1b[4h", 83}}, "\x1b[4h", {0, 83}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    ResetKeyDecoder(d, true);
    // The strings go in after the reset, because a reset drops them. A refused string ends the
    // test here, as the codes below would then mean nothing.
    for (const Added& a : c.added) ASSERT_TRUE(AddKeyString(d, a.bytes, a.scan)) << c.name;
    KeyCodes out;
    for (char b : c.bytes) FeedKeyByte(d, static_cast<unsigned char>(b), 0, out);
    EXPECT_EQ(std::vector<int>(out.code, out.code + out.count), c.codes) << c.name;
    EXPECT_EQ(KeyDecoderTimeout(d, 0), -1) << c.name << ": input left pending";
  }
}

TEST(KeyDecoder, OnlyEscapeStringsThatFitAreAdded) {
  KeyDecoder d;
  ResetKeyDecoder(d, true);
  // Refused are an empty string, ESC alone, which would clash with the Escape key, and a string
  // that doesn't begin with ESC.
  EXPECT_FALSE(AddKeyString(d, "", 82));
  EXPECT_FALSE(AddKeyString(d, "\x1b", 82));
  EXPECT_FALSE(AddKeyString(d, "\x7f", 83));  // kbs-like strings are the table's
  // ESC, [ and ~ around kKeyStringCapacity digits make a string three bytes too long.
  EXPECT_FALSE(AddKeyString(d, "\x1b[" + std::string(kKeyStringCapacity, '1') + "~", 83));
  // The refused strings above have used up no room, so exactly kAddedKeysCapacity different
  // strings still fit.
  for (int i = 0; i < kAddedKeysCapacity; ++i)
    EXPECT_TRUE(AddKeyString(d, "\x1b[" + std::to_string(100 + i) + "~", 82)) << i;
  // This one is shorter than those just added, so it is refused for lack of a free entry, not for
  // its length.
  EXPECT_FALSE(AddKeyString(d, "\x1b[99~", 82));
  // A requested cursor report is never taken for a key of the same form.
  ResetKeyDecoder(d, true);
  ASSERT_TRUE(AddKeyString(d, "\x1b[1;5R", 61));
  // Asking for a report gives these bytes two possible meanings, and the report has to win over
  // the added string.
  d.reports_wanted = 1;
  KeyCodes out;
  for (char b : "\x1b[1;5R"sv) FeedKeyByte(d, static_cast<unsigned char>(b), 0, out);
  EXPECT_EQ(out.count, 0);
  EXPECT_EQ(d.report_row, 1);
  EXPECT_EQ(d.report_column, 5);
  // A reset forgets them.
  ResetKeyDecoder(d, true);
  for (char b : "\x1b[1;5R"sv) FeedKeyByte(d, static_cast<unsigned char>(b), 0, out);
  EXPECT_EQ(std::vector<int>(out.code, out.code + out.count), (std::vector<int>{0, 61}));
}

// A full buffer must never split 0 from its scan code, or the caller's next
// key would be read as a scan code.
TEST(KeyDecoder, AFullBufferKeepsScanCodesWhole) {
  KeyDecoder d;
  KeyCodes out;
  ResetKeyDecoder(d, true);
  // One single code first makes the count odd. With an even capacity, two-code keys then come to a
  // point where one place is free, which is where a pair could be split.
  FeedKeyByte(d, 'x', 0, out);
  for (int i = 0; i < 40; ++i) {
    for (char b : "\x1b[B"sv) FeedKeyByte(d, static_cast<unsigned char>(b), 0, out);
  }
  // The last place stays empty: a pair that doesn't fit is dropped whole.
  ASSERT_EQ(out.count, kKeyCodesCapacity - 1);
  // Index 0 holds the x, so pairs begin at odd indexes. The count is odd too, as asserted, so i +
  // 1 stays inside it.
  for (int i = 1; i < out.count; i += 2) {
    EXPECT_EQ(out.code[i], 0);
    EXPECT_EQ(out.code[i + 1], 80);
  }
}

}  // namespace
