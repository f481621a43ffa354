// v7Config in-process: string literals, loading the configuration files,
// the typed requests and their request-file lines, the report forms.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/internal.h"
#include "platform/process.h"
#include "tests/support/run.h"
#include "util/conout.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;
namespace internal = v7config::internal;

// ---- string literals ----

struct ParseCase {
  const char* literal;
  bool ok;
  std::string expected;
};

TEST(ConfigLiteral, ParsesPiecesCodesAndComments) {
  const std::vector<ParseCase> cases = {
      {"'C:\\VOLP\\'", true, "C:\\VOLP\\"},
      {"'Box ' 'Nord'", true, "Box Nord"},
      {"'Box'#32'Nord' ; Kommentar", true, "Box Nord"},
      {"#7", true, "\x07"},
      {"#13#10", true, "\r\n"},
      {"#$41'b'", true, "Ab"},
      {"# 65 'x'", true, "Ax"},
      {"#65;#66", true, "A"},
      {"#13'a;b#c'", true, "\ra;b#c"},
      {"'It''s'", true, "It's"},
      {"''''", true, "'"},
      {"'offen", true, "offen"},
      {"''", true, ""},
      {"", true, ""},
      {"; nur Kommentar", true, ""},
      {"'a;b' ; Kommentar", true, "a;b"},
      {"  \t'x'\t ", true, "x"},
      {"#300", false, ""},
      {"#", false, ""},
      {"#-1", false, ""},
      {"#1 2", false, ""},
      {"#x", false, ""},
      {"C:\\COMMAND.COM", false, ""},
      {"'a' b", false, ""},
      {"'A'\t'B'", false, ""},
  };
  for (const ParseCase& c : cases) {
    std::string result = "stale";
    EXPECT_EQ(v7config::ParseStringValue(c.literal, result), c.ok) << c.literal;
    EXPECT_EQ(result, c.expected) << c.literal;
  }
}

TEST(ConfigLiteral, FormatsPrintableRunsAndCodes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\VOLP\\", "'C:\\VOLP\\'"},
      {"A\r\n", "'A'#13#10"},
      {"\x82", "#130"},
      {"Gr\x81\xE1"
       "e",
       "'Gr\x81\xE1"
       "e'"},
      {"O'Neill", "'O''Neill'"},
      {"", "''"},
      {std::string("a\0b", 3), "'a'#0'b'"},
      {"\x7F\xFF", "#127#255"},
  };
  for (const auto& [text, literal] : cases) EXPECT_EQ(v7config::FormatStringValue(text), literal);
}

TEST(ConfigLiteral, FormatThenParseGivesTheTextBack) {
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> length(0, 60);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> pick(0, 5);
  const std::string specials = "'#; \t%";
  for (int n = 0; n < 4000; ++n) {
    std::string text;
    const int len = length(rng);
    for (int i = 0; i < len; ++i) {
      // Bias towards the characters that the syntax treats specially.
      text.push_back(pick(rng) == 0 ? specials[static_cast<size_t>(byte(rng)) % specials.size()]
                                    : static_cast<char>(byte(rng)));
    }
    const std::string literal = v7config::FormatStringValue(text);
    ASSERT_LE(literal.size(), 255u);
    std::string back;
    ASSERT_TRUE(v7config::ParseStringValue(literal, back)) << literal;
    ASSERT_EQ(back, text) << literal;
  }
}

// ---- report forms ----

TEST(ConfigReport, MessageFormsByteForByte) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(internal::ReportLines(1, "", "/box/korval.cfg", ":= 5", 12),
            (Lines{"Fehler beim Lesen des Config-Files </box/korval.cfg>!",
                   "Zeile Nr. 12 - Kein Label deklariert.", "Zeile: <:= 5>"}));
  EXPECT_EQ(internal::ReportLines(3, "MAXUSER", "b.cfg", "", -1),
            (Lines{"Fehler beim Lesen des Config-Files <b.cfg>!",
                   "MAXUSER: Undefinierte Zuweisung.", "Zeile: <>"}));
  EXPECT_EQ(internal::ReportLines(7, "x", "f", "l", -1),
            (Lines{"Fehler beim Lesen des Config-Files <f>!", "", "Zeile: <l>"}));
  EXPECT_EQ(internal::ReportLines(14, "<CheckBreak>", "f", "l", 3),
            (Lines{">>> v7Config: <CheckBreak>: Typ BOOLEAN angefordert."}));
  EXPECT_EQ(internal::ReportLines(50, "x", "f", "l", 3), (Lines{">>> v7Config: "}));

  const std::vector<std::pair<int16_t, std::string>> messages = {
      {2, "Variable T doppelt definiert."},
      {4, "T: Falsches String-Format."},
      {5, "T: Illegaler Pfad."},
      {10, "Variable T nicht angefordert."},
      {11, "T wurde angefordert, aber nicht gefunden."},
      {12, "T: Typ REAL angefordert."},
      {13, "T: Typ INTEGER angefordert."},
      {15, "T: Typ CHAR angefordert."},
      {16, "T: Typ WORD angefordert."},
      {20, "Config-File <T> nicht gefunden."},
      {21, "I/O-Fehler Nr. T"},
      {22, "Zuviele Config-Files."},
      {30, "T angefordert - Zugriff nach CloseConfig nicht zul\x84ssig."},
      {99, "Fataler Fehler im .CFG-File aufgetreten. Programm bricht ab."},
  };
  for (const auto& [code, text] : messages)
    EXPECT_EQ(internal::MessageText(code, "T"), text) << code;
}

// ---- loading and requests, driven through the module start ----

std::string ProgramBase() {
  std::string base = platform::ProgramPath();
  base.erase(0, base.find_last_of('/') + 1);
  return base;
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    oldCwd_ = buf;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    for (const char* name : {"VOLPPATH", "VOLPCONFIG", "KORVALTEST"}) unsetenv(name);
  }
  void TearDown() override {
    conout::Flush();
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
  }

  std::string Path(const std::string& name) const { return dir_ / name; }
  std::string FirstFile() const { return ProgramBase() + ".cfg"; }

  void Write(const std::string& name, const std::string& content) {
    WriteFile(Path(name), content);
  }

  // Writes the first configuration file and runs the module start.
  void Load(const std::string& content) {
    Write(FirstFile(), content);
    v7config::Start();
  }

  // Runs the module start and captures what it writes on the console.
  std::string LoadCapturing(const std::string& content) {
    Write(FirstFile(), content);
    conout::Flush();
    testing::internal::CaptureStderr();
    v7config::Start();
    conout::Flush();
    return testing::internal::GetCapturedStderr();
  }

  // Closes the configuration (which must be in order) and returns the
  // request file.
  std::string CloseAndReadRequests() {
    v7config::CloseConfig();
    return ReadFile(internal::RequestFilePath());
  }

  const internal::VariableEntry* Find(const std::string& name) {
    vars_ = internal::Variables();
    for (const auto& v : vars_) {
      if (v.name == name) return &v;
    }
    return nullptr;
  }

  testsupport::TempDir dir_;
  std::string oldCwd_;
  std::vector<internal::VariableEntry> vars_;
};

TEST_F(ConfigTest, LinesDefineRedefineAndComment) {
  Load(
      "MaxUser := 5\n"
      "   \n"
      "; MaxUser := 9\n"
      "Name := 'a;b' ; Kommentar\n"
      "Abc := abc ; Kommentar\n"
      "\t\x81"
      "ber\t := \t1\t\n"
      "Max := 2\n"
      "Leer :=\n"
      "Nur := ; nur Kommentar\n"
      "MAXUSER := 7\n");
  std::vector<std::string> names;
  for (const auto& v : internal::Variables()) names.push_back(v.name);
  // Sorted by unsigned bytes, a prefix first; the capital umlaut 0x9A
  // sorts after ASCII.
  EXPECT_EQ(names, (std::vector<std::string>{"ABC", "MAX", "MAXUSER", "NAME",
                                             "\x9A"
                                             "BER"}));
  EXPECT_EQ(Find("MAXUSER")->value, "7");
  EXPECT_FALSE(Find("MAXUSER")->requested);
  EXPECT_EQ(Find("NAME")->value, "'a;b' ; Kommentar");
  EXPECT_EQ(Find("ABC")->value, "abc");
  EXPECT_EQ(Find("\x9A"
                 "BER")
                ->value,
            "1");
  EXPECT_TRUE(internal::ConfigOk());
}

TEST_F(ConfigTest, MalformedLinesReportWithTheirLineNumber) {
  const std::string err = LoadCapturing(
      "; Kommentar\n"
      "\n"
      ":= 5\n"
      "MaxUser 5\n"
      "MaxUser :=\n"
      "Ok := 1\n");
  const std::string file = Path(FirstFile());
  EXPECT_EQ(err,
            "\x07"
            "Fehler beim Lesen des Config-Files <" +
                FirstFile() +
                ">!\n"
                "Zeile Nr. 3 - Kein Label deklariert.\n"
                "Zeile: <:= 5>\n"
                "\x07"
                "Fehler beim Lesen des Config-Files <" +
                FirstFile() +
                ">!\n"
                "Zeile Nr. 4 - Kein Label deklariert.\n"
                "Zeile: <MaxUser 5>\n"
                "\x07"
                "Fehler beim Lesen des Config-Files <" +
                FirstFile() +
                ">!\n"
                "Zeile Nr. 5 - MAXUSER: Undefinierte Zuweisung.\n"
                "Zeile: <>\n");
  EXPECT_EQ(Find("MAXUSER"), nullptr);
  ASSERT_NE(Find("OK"), nullptr);
  // Warnings only: the configuration stays in order.
  EXPECT_TRUE(internal::ConfigOk());
  EXPECT_EQ(internal::FileList(), std::vector<std::string>{file});
}

TEST_F(ConfigTest, ErrorsInLaterFilesHaveNoLineNumber) {
  Write("b.cfg", "eins\n");
  const std::string err = LoadCapturing("ConfigFile := 'b.cfg'\n");
  EXPECT_EQ(err,
            "\x07"
            "Fehler beim Lesen des Config-Files <b.cfg>!\n"
            "Kein Label deklariert.\n"
            "Zeile: <eins>\n");
}

TEST_F(ConfigTest, ReaderSurvivesHugeBinaryAndNulLines) {
  std::string content(70000, '\0');  // no ":=": message 1
  content += "\n" + std::string(300, ';') + "\n";
  content += "Bin := '\x01\xFF\x7F'\r";  // a lone CR ends a line too
  content += "Nul := '";
  content.append(2, '\0');
  content += "'\r\n";
  content += "Long := '" + std::string(100000, 'x') + "'\n";
  content += "Vorher := 1\n";
  content +=
      "\x1A"
      "After := 1\n";  // 26 ends the text
  Load(content);
  ASSERT_NE(Find("LONG"), nullptr);
  EXPECT_EQ(Find("LONG")->value, "'" + std::string(159, 'x'));
  EXPECT_EQ(Find("BIN")->value, "'\x01\xFF\x7F'");
  EXPECT_EQ(Find("NUL")->value, std::string("'\0\0'", 4));
  EXPECT_NE(Find("VORHER"), nullptr);
  EXPECT_EQ(Find("AFTER"), nullptr);
}

TEST_F(ConfigTest, EnvironmentReferenceExpandsOnce) {
  setenv("KORVALTEST", "C:\\TMP", 1);
  Load(
      "TmpPath := '%korvaltest%\\X\\'\n"
      "Doppelt := '%%KORVALTEST%'\n"
      "Unset := '%NOSUCHVAR_K%%KORVALTEST%'\n"
      "Zwei := '%KORVALTEST%%KORVALTEST%'\n"
      "Offen := '%KORVALTEST'\n"
      "CONFIGINCLUDE := '%KORVALTEST%'\n");
  EXPECT_EQ(Find("TMPPATH")->value, "'C:\\TMP\\X\\'");
  EXPECT_EQ(Find("DOPPELT")->value, "'%%KORVALTEST%'");
  EXPECT_EQ(Find("UNSET")->value, "'%NOSUCHVAR_K%%KORVALTEST%'");
  EXPECT_EQ(Find("ZWEI")->value, "'C:\\TMP%KORVALTEST%'");
  EXPECT_EQ(Find("OFFEN")->value, "'%KORVALTEST'");
  EXPECT_EQ(internal::IncludeList(), std::vector<std::string>{"%KORVALTEST% nicht gefunden"});
}

TEST_F(ConfigTest, ConfigFileListSplitsAtCommas) {
  Write("a.cfg", "A := 1\nMaxUser := 7\n");
  Write("b.cfg", "B := 2\n");
  struct Case {
    std::string literal;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"'a.cfg,b.cfg'", {Path("a.cfg"), Path("b.cfg")}},
      {"'a.cfg, b.cfg'", {Path("a.cfg"), " b.cfg nicht gefunden"}},
      {"'a.cfg,'", {Path("a.cfg")}},
      {"''", {" nicht gefunden"}},
      {"'x.cfg'", {"x.cfg nicht gefunden"}},
  };
  for (const Case& c : cases) {
    Load("MaxUser := 5\nConfigFile := " + c.literal + "\n");
    std::vector<std::string> expected = {Path(FirstFile())};
    expected.insert(expected.end(), c.entries.begin(), c.entries.end());
    EXPECT_EQ(internal::FileList(), expected) << c.literal;
    EXPECT_TRUE(internal::ConfigOk());
    // The loader marks ConfigFile as requested.
    EXPECT_TRUE(Find("CONFIGFILE")->requested);
  }
  Load("MaxUser := 5\nConfigFile := 'a.cfg'\n");
  EXPECT_EQ(Find("MAXUSER")->value, "7");  // the later definition wins
  EXPECT_EQ(Find("A")->value, "1");
}

TEST_F(ConfigTest, ConfigFileListHoldsTenNames) {
  std::string list;
  for (int i = 1; i <= 12; ++i) {
    if (i > 1) list += ',';
    list += 'f';
    list += std::to_string(i);
  }
  const std::string err = LoadCapturing("ConfigFile := '" + list + "'\n");
  const std::vector<std::string> files = internal::FileList();
  ASSERT_EQ(files.size(), 11u);
  EXPECT_EQ(files[10], "f10 nicht gefunden");
  EXPECT_EQ(err, ">>> v7Config: Zuviele Config-Files.\n");
  EXPECT_TRUE(internal::ConfigOk());
}

TEST_F(ConfigTest, MalformedConfigFileListFailsButIncludesAreRead) {
  Write("inc.cfg", "Inc := 1\n");
  const std::string err = LoadCapturing("ConfigFile := a.cfg\nCONFIGINCLUDE := 'inc.cfg'\n");
  EXPECT_FALSE(internal::ConfigOk());
  EXPECT_EQ(internal::FileList().size(), 1u);
  EXPECT_NE(Find("INC"), nullptr);
  EXPECT_NE(err.find("<CONFIGFILE>: Falsches String-Format.\n"), std::string::npos) << err;
}

TEST_F(ConfigTest, IncludesAreReadInTheOrderMet) {
  Write("more.cfg", "X := 1\nCONFIGINCLUDE := 'deep.cfg'\n");
  Write("deep.cfg", "Deep := 2\n");
  Load("CONFIGINCLUDE := 'more.cfg'\nX := 0\nCONFIGINCLUDE := 'more.cfg'\nCONFIGINCLUDE := ''\n");
  EXPECT_EQ(internal::IncludeList(),
            (std::vector<std::string>{Path("more.cfg"), Path("more.cfg"), " nicht gefunden",
                                      Path("deep.cfg"), Path("deep.cfg")}));
  EXPECT_EQ(Find("X")->value, "1");
  EXPECT_EQ(Find("DEEP")->value, "2");
  EXPECT_EQ(Find("CONFIGINCLUDE"), nullptr);
}

TEST_F(ConfigTest, SelfIncludeStopsWhenTheListIsFull) {
  Write("self.cfg", "CONFIGINCLUDE := 'self.cfg'\nS := 1\n");
  Load("CONFIGINCLUDE := 'self.cfg'\n");
  const std::vector<std::string> includes = internal::IncludeList();
  EXPECT_EQ(includes, std::vector<std::string>(20, Path("self.cfg")));
}

TEST_F(ConfigTest, SearchFallsBackToVolpPathThenVolpConfig) {
  ASSERT_EQ(mkdir(Path("cfgdir").c_str(), 0755), 0);
  Write("cfgdir/V7COM.CFG", "Where := 'volpconfig'\n");
  setenv("VOLPCONFIG", (Path("cfgdir") + "/").c_str(), 1);
  v7config::Start();
  EXPECT_EQ(internal::FileList(), std::vector<std::string>{Path("cfgdir/V7COM.CFG")});
  ASSERT_NE(Find("WHERE"), nullptr);

  // Without a trailing separator the name is glued on.
  setenv("VOLPCONFIG", Path("cfgdir").c_str(), 1);
  v7config::Start();
  EXPECT_EQ(internal::FileList(),
            std::vector<std::string>{Path("cfgdir") + "V7COM.CFG nicht gefunden"});
  EXPECT_TRUE(internal::Variables().empty());

  Write("v7com.cfg", "Where := 'cwd'\n");  // found as V7COM.CFG
  v7config::Start();
  ASSERT_NE(Find("WHERE"), nullptr);
  EXPECT_EQ(Find("WHERE")->value, "'cwd'");
}

TEST_F(ConfigTest, OpenErrorOtherThanNotFoundIsReported) {
  Write("plain", "x");
  const std::string err = LoadCapturing("CONFIGINCLUDE := 'plain/sub.cfg'\n");
  EXPECT_EQ(err, ">>> v7Config: I/O-Fehler Nr. 3\n");
  EXPECT_EQ(internal::IncludeList(), std::vector<std::string>{"plain/sub.cfg nicht gefunden"});
}

TEST_F(ConfigTest, DirectoryNamedAsIncludeIsSkipped) {
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  const std::string err = LoadCapturing("CONFIGINCLUDE := 'sub'\nAfter := 1\n");
  EXPECT_EQ(err, ">>> v7Config: I/O-Fehler Nr. 5\n");
  EXPECT_EQ(internal::IncludeList(), std::vector<std::string>{"sub nicht gefunden"});
  EXPECT_NE(Find("AFTER"), nullptr);
}

struct BoolCase {
  const char* value;
  bool expected;
  bool ok;
};

TEST_F(ConfigTest, RequestBooleanAcceptsOnlyTrueAndFalse) {
  const std::vector<BoolCase> cases = {
      {"true", true, true}, {"True", true, true}, {"FALSE", false, true}, {"fAlSe", false, true},
      {"1", true, false},   {"J", true, false},   {"YES", true, false},   {"'TRUE'", true, false},
  };
  for (const BoolCase& c : cases) {
    Load(std::string("ModulDebug := ") + c.value + "\n");
    // A bad value answers with the default, whichever it is.
    EXPECT_EQ(v7config::RequestBoolean("ModulDebug", !c.expected), c.ok ? c.expected : !c.expected)
        << c.value;
    EXPECT_EQ(internal::ConfigOk(), c.ok) << c.value;
  }
}

struct WordCase {
  const char* value;
  uint16_t expected;  // 0 with ok false: the default 3 is expected
  bool ok;
};

TEST_F(ConfigTest, RequestWordAcceptsZeroTo65535) {
  const std::vector<WordCase> cases = {
      {"$28", 40, true},      {"+40", 40, true},   {"65535", 65535, true},    {"0", 0, true},
      {"$fFfF", 65535, true}, {"65536", 0, false}, {"-1", 0, false},          {"40x", 0, false},
      {"4 0", 0, false},      {"'40'", 0, false},  {"99999999999", 0, false},
  };
  for (const WordCase& c : cases) {
    Load(std::string("GeizhalsNach := ") + c.value + "\n");
    EXPECT_EQ(v7config::RequestWord("GeizhalsNach", 3), c.ok ? c.expected : 3) << c.value;
    EXPECT_EQ(internal::ConfigOk(), c.ok) << c.value;
  }
}

TEST_F(ConfigTest, RequestStringCutsAndNotes) {
  Load("Titel := 'ABCDEFGHIJ'\nvolppath := 'x'\nBad := C:\\COMMAND.COM\n");
  std::string dest = "old";
  v7config::RequestString(dest, 8, "Titel", "");
  EXPECT_EQ(dest, "ABCDEFGH");
  v7config::RequestString(dest, 20, "VolpPath", "d");  // names ignore case
  EXPECT_EQ(dest, "x");
  v7config::RequestString(dest, 4, "Missing", "Vorgabe");
  EXPECT_EQ(dest, "Vorg");
  EXPECT_TRUE(internal::ConfigOk());
  EXPECT_EQ(CloseAndReadRequests(),
            "; ConfigFile := ; ['']\r\n"
            ";*** File " +
                Path(FirstFile()) +
                "\r\n"
                "; ConfigRequestFile := ; [TRUE]\r\n"
                "; ConfigVerbose := ; [FALSE]\r\n"
                "Titel := 'ABCDEFGH'; [''] (auf 8 Stellen gek\x81rzt)\r\n"
                "VolpPath := 'x'; ['d']\r\n"
                "; Missing := ; ['Vorgabe'] (auf 4 Stellen gek\x81rzt)\r\n");
}

TEST_F(ConfigTest, FailingRequestsInterruptTheirLineAndEndTheRunAtClose) {
  Load("ModulDebug := 1\nGeizhalsNach := x\nComSpec := C:\\COMMAND.COM\nCheckBreak := TRUE\n");
  EXPECT_EXIT(
      {
        v7config::SetRequestingModule("framework");
        v7config::RequestBoolean("ModulDebug", false);
        v7config::RequestWord("GeizhalsNach", 40);
        std::string s = "keep";
        v7config::RequestString(s, 79, "ComSpec", "\\command.com");
        if (!s.empty()) std::abort();  // a malformed literal gives the empty text
        if (!v7config::RequestBoolean("CheckBreak", false)) std::abort();
        v7config::CloseConfig();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(
      ReadFile(internal::RequestFilePath()),
      "; ConfigFile := ; ['']\r\n"
      ";*** File " +
          Path(FirstFile()) +
          "\r\n"
          "; ConfigRequestFile := ; [TRUE]\r\n"
          "; ConfigVerbose := ; [FALSE]\r\n"
          "; -------------------------------------\r\n"
          "ModulDebug := ;***>>> v7Config: <ModulDebug>: Typ BOOLEAN angefordert.\r\n"
          "; [FALSE]\r\n"
          "GeizhalsNach := ;***>>> v7Config: <GeizhalsNach>: Typ WORD angefordert.\r\n"
          "; [40]\r\n"
          "ComSpec := ;***Fehler beim Lesen des Config-Files <" +
          FirstFile() +
          ">!\r\n"
          ";***<ComSpec>: Falsches String-Format.\r\n"
          ";***Zeile: <TRUE>\r\n"
          "; ['\\command.com']\r\n"
          "CheckBreak := TRUE; [FALSE]\r\n"
          ";***>>> v7Config: Fataler Fehler im .CFG-File aufgetreten. Programm bricht ab.\r\n");
}

TEST_F(ConfigTest, SeparatorsSectionsAndPathIdentity) {
  const std::string volp = Path("volp");
  Load("VolpPath := '" + volp + "'\n");
  v7config::SetRequestingModule("framework");
  v7config::RequestBoolean("ModulDebug", false);
  v7config::RequestSection("VOLP-Pfade");
  std::string path;
  EXPECT_TRUE(v7config::RequestPath(path, 255, "VolpPath", "\\VOLP\\"));
  EXPECT_EQ(path, volp + "/");
  v7config::RequestBoolean("CheckBreak", false);
  v7config::RequestSection(std::string(40, 'T'));
  v7config::SetRequestingModule("v7utilg");
  v7config::RequestSection("Geizh\x84lse");
  v7config::SetRequestingModule(std::string("v7utilg").c_str());  // same content, same module
  v7config::RequestWord("GeizhalsNach", 40);
  const std::string sep = "; -------------------------------------\r\n";
  EXPECT_EQ(CloseAndReadRequests(),
            "; ConfigFile := ; ['']\r\n"
            ";*** File " +
                Path(FirstFile()) +
                "\r\n"
                "; ConfigRequestFile := ; [TRUE]\r\n"
                "; ConfigVerbose := ; [FALSE]\r\n" +
                sep +
                "; ModulDebug := ; [FALSE]\r\n"
                ";\r\n"
                ";" +
                std::string(27, '-') + "VOLP-Pfade-\r\n" + sep + "VolpPath := '" + volp +
                "/'; ['\\VOLP\\']\r\n" + sep +
                "; CheckBreak := ; [FALSE]\r\n"
                ";\r\n"
                ";" +
                std::string(37, 'T') + "-\r\n" + sep +
                ";\r\n"
                ";" +
                std::string(28, '-') +
                "Geizh\x84lse-\r\n"
                "; GeizhalsNach := ; [40]\r\n");
}

// A path request only forms the full path: nothing is created, a missing
// directory or one below a file is accepted, and only a text that names no
// host path is message 5.
TEST_F(ConfigTest, RequestPathExpandsAndCreatesNothing) {
  Write("afile", "x");
  Load(
      "LogPath := 'log'\n"
      "Deep := 'a/b/../c/d'\n"
      "BelowFile := 'afile/sub'\n"
      "Unquoted := log\n");
  struct Case {
    const char* name;
    std::string deflt;
    std::string expected;
  };
  const Case cases[] = {
      {"LogPath", "\\VOLP\\", Path("log") + "/"},
      {"Deep", "", Path("a/c/d") + "/"},
      {"BelowFile", "", Path("afile/sub") + "/"},
      // The default is expanded like a configured value.
      {"NetPath", Path("net") + "/IO", Path("net") + "/IO/"},
  };
  for (const Case& c : cases) {
    std::string dest;
    EXPECT_TRUE(v7config::RequestPath(dest, 255, c.name, c.deflt)) << c.name;
    EXPECT_EQ(dest, c.expected) << c.name;
  }
  EXPECT_TRUE(internal::ConfigOk());
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"afile", ProgramBase() + ".Req", FirstFile()}));

  std::string dest = "before";
  EXPECT_FALSE(v7config::RequestPath(dest, 255, "Unquoted", "\\VOLP\\"));
  EXPECT_EQ(dest, "before");
  EXPECT_FALSE(internal::ConfigOk());

  unsetenv("VOLPDRIVE_Q");
  for (const char* name : {"NoDrive", "WithNul"}) {
    Load("NoDrive := 'Q:\\VOLP'\nWithNul := 'a'#0'b'\n");
    conout::Flush();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(v7config::RequestPath(dest, 255, name, "")) << name;
    conout::Flush();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "\x07"
              "Fehler beim Lesen des Config-Files <" +
                  FirstFile() + ">!\n<" + name + ">: Illegaler Pfad.\nZeile: <'a'#0'b'>\n")
        << name;
    EXPECT_FALSE(internal::ConfigOk()) << name;
  }
}

TEST_F(ConfigTest, RequestPathNotesAShortenedPath) {
  Load("ConfigRequestFile := TRUE\n");
  std::string dest;
  EXPECT_TRUE(v7config::RequestPath(dest, 10, "Kurz", dir_.path()));
  EXPECT_EQ(dest, (dir_.path() + "/").substr(0, 10));
  const std::string req = CloseAndReadRequests();
  EXPECT_NE(req.find("; Kurz := ; ['" + dir_.path() + "'] (auf 10 Stellen gek\x81rzt)\r\n"),
            std::string::npos)
      << req;
}

TEST_F(ConfigTest, NoRequestFileWhenSwitchedOff) {
  Write(ProgramBase() + ".Req", "stale");
  Load("ConfigRequestFile := false\n");
  EXPECT_FALSE(internal::RequestFileOn());
  EXPECT_FALSE(v7config::RequestBoolean("ConfigRequestFile", true));
  v7config::CloseConfig();
  EXPECT_EQ(ReadFile(internal::RequestFilePath()), "stale");
}

TEST_F(ConfigTest, RequestsAfterCloseReport30AndGiveTheDefault) {
  Load("Foo := TRUE\n");
  v7config::CloseConfig();
  conout::Flush();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(v7config::RequestBoolean("Foo", false));
  EXPECT_EQ(v7config::RequestWord("Foo", 9), 9);
  conout::Flush();
  const std::string err = testing::internal::GetCapturedStderr();
  // Compared up to the umlaut, which the console may convert.
  const std::string line = ">>> v7Config: <FOO> angefordert - Zugriff nach CloseConfig nicht zul";
  ASSERT_EQ(err.rfind(line, 0), 0u) << err;
  EXPECT_NE(err.find("\n" + line), std::string::npos) << err;

  // Without any variable a late request is silent; the start named the
  // candidates it tried.
  ASSERT_EQ(unlink(Path(FirstFile()).c_str()), 0);
  testing::internal::CaptureStderr();
  v7config::Start();
  v7config::CloseConfig();
  EXPECT_TRUE(v7config::RequestBoolean("Foo", true));
  conout::Flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            ">>> v7Config: Kein Config-File gefunden (" + FirstFile() + ", " +
                platform::ProgramPath().substr(0, platform::ProgramPath().find_last_of('/') + 1) +
                FirstFile() + ", V7COM.CFG).\n");
}

}  // namespace
