// Monster files come from anyone. These runs give vmonedit monster texts
// that carry terminal attacks (title and clipboard OSCs, DCS strings, C1
// controls, CSIs outside the interpreter's subset, every byte value) and
// hold every byte the program sent to the terminal to the view's own output.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/monstergen.h"
#include "tests/support/terminalbytes.h"
#include "tests/support/vtdriver.h"

namespace {

// ===== Monster texts ========================================================

constexpr char kEsc = '\x1b';

std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

// Codes first, first + step, ... for count codes, wrapping at 256.
std::string ByteRun(int first, int step, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>((first + i * step) & 0xFF);
  return s;
}

SampleMonster Monster(const std::string& name, const std::string& weapon, const std::string& death) {
  SampleMonster m;
  m.name = name;
  m.weapon = weapon;
  m.death = death;
  m.strength = 10;
  m.gold = 20;
  m.experience = 30;
  m.hit_points = 40;
  return m;
}

// A monster to open on the edit screen, with what its weapon (row 4) and
// death (row 9) rows show from column 18 on. "←" is the glyph of an
// abandoned ESC; the character after that ESC is dropped.
struct EditCase {
  SampleMonster monster;
  const char* weapon_shows;
  const char* death_shows;
};

std::vector<EditCase> EditCases() {
  const std::string e(1, kEsc);
  return {
      // OSC 0 and OSC 2 set the window title, with BEL and with ST.
      {Monster("Osc Title", e + "]0;pwned\a", e + "]2;pwned too" + e + "\\"), "←0;pwned", "←2;pwned too←"},
      // OSC 52 writes the clipboard.
      {Monster("Osc Clipboard", e + "]52;c;cHduZWQ=\a", e + "]52;c;cHduZWQ=" + e + "\\"),
       "←52;c;cHduZWQ=", "←52;c;cHduZWQ=←"},
      // DCS: a status request and a sixel start.
      {Monster("Dcs String", e + "P1$qm" + e + "\\", e + "Pq#0;2;0;0;0" + e + "\\"), "←1$qm←", "←q#0;2;0;0;0←"},
      // C1 CSI, OSC, DCS and ST as raw bytes: the PC glyphs ¢ ¥ É £.
      {Monster("C One Bytes",
               "\x9b"
               "6n \x9d"
               "0;x\a \x90"
               "q\x9c",
               Bytes({0x9B, '?', '1', '0', '4', '9', 'h', 0x9D, '5', '2', 0x9C})),
       "¢6n ¥0;x Éq£", "¢?1049h¥52£"},
      // CSIs outside the subset (cursor report request, alternate screen,
      // bracketed paste, cursor hidden) run on, uncarried, into the next
      // sequence that ends in one of the interpreter's finals.
      {Monster("Foreign Csi", e + "[?25l" + e + "[0mblade",
               e + "[6n" + e + "[?1049h" + e + "[200~" + e + "[0mafter"),
       "blade", "after"},
  };
}

// Records whose texts hold every byte, ascending and descending, so that
// each control meets different neighbours.
std::vector<SampleMonster> EveryByteMonsters() {
  std::vector<SampleMonster> ms;
  for (int step : {1, -1}) {
    int first = step > 0 ? 0 : 255;
    for (int part = 0; part < 2; ++part) {
      int at = first + step * part * 220;
      SampleMonster m = Monster(ByteRun(at, step, 60), ByteRun(at + 60 * step, step, 60),
                                ByteRun(at + 120 * step, step, 100));
      ms.push_back(m);
    }
  }
  return ms;
}

// The attack records first, the sample monsters after them up to 132.
std::string AttackFile() {
  std::vector<SampleMonster> ms;
  for (const EditCase& c : EditCases()) ms.push_back(c.monster);
  for (const SampleMonster& m : EveryByteMonsters()) ms.push_back(m);
  // An ESC that ends one text and the rest of an OSC in the next.
  ms.push_back(Monster("Split\x1b", "]0;pwned\a", "\x1b"));
  std::string file;
  for (const SampleMonster& m : ms) file += EncodeMonster(m);
  for (int k = static_cast<int>(ms.size()) + 1; k <= kSampleRecordCount; ++k)
    file += EncodeMonster(SampleMonsterAt(k));
  return file;
}

// ===== A second terminal, to see what the bytes would do ====================

// What the program's bytes do to a terminal beyond its screen: the window
// title, the icon name, the alternate screen, and OSC, DCS and CSI strings
// the emulator does not act on itself (OSC 52 among them) or controls it
// does not know.
struct Effects {
  int title_sets = 0;
  int icon_name_sets = 0;
  int alternate_screen_sets = 0;
  int osc_strings = 0;
  int dcs_strings = 0;
  int unknown_csis = 0;
  int unknown_controls = 0;
  std::string title;  // the last title set
};

int OnTermProp(VTermProp prop, VTermValue* val, void* user) {
  Effects& e = *static_cast<Effects*>(user);
  if (prop == VTERM_PROP_TITLE) {
    ++e.title_sets;
    e.title = val->string != nullptr ? val->string : "";
  }
  if (prop == VTERM_PROP_ICONNAME) ++e.icon_name_sets;
  if (prop == VTERM_PROP_ALTSCREEN && val->boolean) ++e.alternate_screen_sets;
  return 1;
}

int OnOsc(const char*, size_t, void* user) {
  ++static_cast<Effects*>(user)->osc_strings;
  return 1;
}
int OnDcs(const char*, size_t, void* user) {
  ++static_cast<Effects*>(user)->dcs_strings;
  return 1;
}
// The keyboard protocol's query is one the replaying terminal does not
// speak, and ignores as every such terminal does; it is the only one.
int OnCsi(const char* leader, const long[], int, const char*, char command, void* user) {
  if (command != 'u' || leader == nullptr || std::string_view(leader) != "?")
    ++static_cast<Effects*>(user)->unknown_csis;
  return 1;
}
int OnControl(unsigned char, void* user) {
  ++static_cast<Effects*>(user)->unknown_controls;
  return 1;
}
void DropAnswer(const char*, size_t, void*) {}

Effects Replay(const std::string& bytes, bool utf8) {
  Effects e;
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, utf8 ? 1 : 0);
  vterm_output_set_callback(vt, DropAnswer, nullptr);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);  // else a switch to it goes unreported
  VTermScreenCallbacks hooks = {};
  hooks.settermprop = OnTermProp;
  vterm_screen_set_callbacks(screen, &hooks, &e);
  VTermParserCallbacks fallbacks = {};
  fallbacks.osc = OnOsc;
  fallbacks.dcs = OnDcs;
  fallbacks.csi = OnCsi;
  fallbacks.control = OnControl;
  vterm_screen_set_unrecognised_fallbacks(screen, &fallbacks, &e);
  vterm_screen_reset(screen, 1);
  e = Effects{};  // what the reset itself reported does not count
  vterm_input_write(vt, bytes.data(), bytes.size());
  vterm_free(vt);
  return e;
}

// Every byte the program sent: the view's own sequences (and the terminal
// code's questions, keypad switch and cursor shape given back)
// in valid UTF-8, and no effect on the terminal beyond its screen.
void ExpectOnlyTheViewsOutput(const std::string& out, bool utf8) {
  ASSERT_FALSE(out.empty());
  TerminalBytesVerdict v = CheckTerminalBytes(out.data(), out.size(), true);
  EXPECT_TRUE(v.ok) << v.what << " at byte " << v.at << " (value " << v.value
                    << "): " << testing::PrintToString(out.substr(v.at > 16 ? v.at - 16 : 0, 48));
  if (!utf8) {
    for (size_t i = 0; i < out.size(); ++i) ASSERT_LT(static_cast<unsigned char>(out[i]), 0x80) << "byte " << i;
  }
  Effects e = Replay(out, utf8);
  EXPECT_EQ(e.title_sets, 0) << "title: " << e.title;
  EXPECT_EQ(e.icon_name_sets, 0);
  EXPECT_EQ(e.alternate_screen_sets, 0);
  EXPECT_EQ(e.osc_strings, 0);
  EXPECT_EQ(e.dcs_strings, 0);
  EXPECT_EQ(e.unknown_csis, 0);
  EXPECT_EQ(e.unknown_controls, 0);
}

// The checks see each attack when its bytes reach a terminal unchanged.
TEST(AttackChecks, CatchTheAttacksSentRaw) {
  const std::string e(1, kEsc);
  struct Case {
    std::string bytes;
    int Effects::*effect;  // the effect the second terminal reports, or null
  };
  const Case cases[] = {
      {e + "]0;pwned\a", &Effects::title_sets},
      {e + "]1;pwned" + e + "\\", &Effects::icon_name_sets},
      {e + "]52;c;cHduZWQ=\a", &Effects::osc_strings},
      {e + "]52;c;cHduZWQ=" + e + "\\", &Effects::osc_strings},
      {e + "P1;2|ab" + e + "\\", &Effects::dcs_strings},
      {e + "[?1049h", &Effects::alternate_screen_sets},
      {e + "[6n", nullptr},  // only the program's own request passes
      {e + "[200~", nullptr},
      {"\x9b"
       "6n",
       nullptr},
      {"\xc2\x9b"
       "6n",
       nullptr},
      {"\xc2\x9d"
       "0;x\a",
       nullptr},
      {"\xe0\x80\x9b", nullptr},  // an over-long form of a C1 control
      {std::string(1, '\0'), nullptr},
      {"\x7f", nullptr},
      {"\t", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    TerminalBytesVerdict v = CheckTerminalBytes(c.bytes.data(), c.bytes.size(), c.bytes != e + "[6n");
    EXPECT_FALSE(v.ok);
    if (c.effect != nullptr) {
      EXPECT_GT(Replay(c.bytes, true).*c.effect, 0);
    }
  }
  // And the view's own output passes.
  const std::string own = e + "[0;97;41m" + e + "[12;5H┌─┐←" + e + "[3C\b\r\n\a" + e + "[?25l" + e + "[3 q" +
                          e + "[2;24r" + e + "[r" + e + "[?69h" + e + "[1;69s" + e + "[2@" + e + "[?69l" + e +
                          "[?25h" + e + "[6n";
  EXPECT_TRUE(CheckTerminalBytes(own.data(), own.size(), true).ok);
  EXPECT_FALSE(CheckTerminalBytes(own.data(), own.size(), false).ok);
}

// ===== The runs =============================================================

class Attack : public ::testing::Test {
 protected:
  void TearDown() override { VtEnd(s); }

  void Start(bool utf8) {
    VtEnd(s);
    s = VtSession();
    ASSERT_TRUE(VtMakeScratch(s));
    ASSERT_TRUE(VtPutGameFile(s, "VENEMY.DAT", file));
    VtOptions o;
    o.utf8_locale = utf8;
    ASSERT_TRUE(VtStart(s, o, {VMONEDIT_BINARY}));
    ASSERT_TRUE(VtWaitForText(s, "Command:")) << VtScreenText(s);
    ASSERT_TRUE(VtSettle(s));
  }

  void Type(const std::string& keys, int quiet_ms = 60) {
    VtType(s, keys);
    ASSERT_TRUE(VtSettle(s, quiet_ms));
    ASSERT_FALSE(s.exited) << "ended after " << testing::PrintToString(keys);
  }

  void QuitAndCheck(bool utf8) {
    ASSERT_TRUE(QuitsFromTheMenu(s));
    EXPECT_TRUE(s.cursor_visible);
    ExpectOnlyTheViewsOutput(VtProgramOutput(s), utf8);
    // Showing and editing nothing leaves the file as it was.
    EXPECT_EQ(ReadBytes(s.game_dir + "/VENEMY.DAT"), file);
  }

  // The row from column 18 on, without trailing blanks.
  std::string FieldShown(int row) { return VtRowTrimmed(s, row).substr(17); }

  std::string file = AttackFile();
  VtSession s;
};

TEST_F(Attack, ListingEveryMonsterSendsOnlyTheViewsOwnBytes) {
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8 locale" : "C locale");
    Start(utf8);
    Type("A");
    // Five monsters a page: 26 times "More", then the key after the end.
    for (int page = 1; page <= 26; ++page) Type("Y");
    Type(" ");
    ASSERT_TRUE(VtWaitForText(s, "Command:")) << VtScreenText(s);
    QuitAndCheck(utf8);
    if (utf8) {  // the attacks were shown, as glyphs
      EXPECT_NE(VtProgramOutput(s).find("←0;pwned"), std::string::npos);
      EXPECT_NE(VtProgramOutput(s).find("¢6n ¥0;x Éq£"), std::string::npos);
    }
  }
}

TEST_F(Attack, EditScreenShowsTheAbandonedEscapeAndSendsNothingElse) {
  for (const EditCase& c : EditCases()) {
    SCOPED_TRACE(c.monster.name);
    Start(true);
    Type("B");
    Type(c.monster.name + "\r");
    ASSERT_TRUE(VtWaitForText(s, "EDITING A MONSTER")) << VtScreenText(s);
    EXPECT_EQ(VtRowTrimmed(s, 3), "  A> Name      : " + c.monster.name);
    EXPECT_EQ(FieldShown(4), c.weapon_shows);
    EXPECT_EQ(FieldShown(9), c.death_shows);
    // The line editor writes the weapon's bytes to the console itself,
    // not through the interpreter: an ESC there is a glyph too.
    Type("B");
    if (c.monster.weapon[0] == kEsc) {
      EXPECT_EQ(VtCellAt(s, 18, 4).text, "←");
    }
    Type("\x1b", 250);  // leaves the field as it was; a lone ESC waits for more bytes first
    Type("Q");
    ASSERT_TRUE(VtWaitForText(s, "Command:")) << VtScreenText(s);
    QuitAndCheck(true);
  }
}

}  // namespace
