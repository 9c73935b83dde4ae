/*
 * Tests the dotenv parser on text alone, then the start-up loading that applies such files to the
 * process environment. The loading tests share a fixture because they change state of the whole
 * process, the environment and the working directory: each sets its real variables and files
 * first, then calls run_from, then reads the variables back. Together they fix the precedence: the
 * real environment, then the nearest .env file from the working directory upwards, then the .env
 * in the directory named by KEELBOX_HOME.
 */
#include "config/dotenv.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using tollvane::config::Assignment;
using tollvane::config::parse_dotenv;

}  // namespace

namespace tollvane::config {
// Has to stand in the namespace of Assignment, because GoogleTest finds PrintTo by
// argument-dependent lookup. The brackets make empty values and trailing spaces visible in a
// failure.
void PrintTo(const Assignment& a, std::ostream* os) {
  *os << a.name << "=[" << a.value << "]";
}
}  // namespace tollvane::config

namespace {

struct ParseCase {
  const char* label;
  // A std::string and not a C string, so that a row can hold a NUL byte; that row passes its
  // length, 9, explicitly.
  std::string text;
  std::vector<Assignment> expected;
};

TEST(DotenvParse, Table) {
  // A rejected line costs only itself, and the lines after it still parse. In the byte-order mark
  // row the second mark counts as part of the name and makes it invalid, so B is missing. The
  // literals there are split after \xBF because A and B are hex digits and would be read into the
  // escape.
  const ParseCase cases[] = {
      {"plain", "A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}},
      {"crlf and no final newline", "A=1\r\nB=2", {{"A", "1"}, {"B", "2"}}},
      {"byte-order mark only at the start",
       "\xEF\xBB\xBF"
       "A=1\n\xEF\xBB\xBF"
       "B=2",
       {{"A", "1"}}},
      {"comments and blanks", "# c\n\n   \n  # indented\nA=1", {{"A", "1"}}},
      {"export keyword",
       "export A=1\nexport\tB=2\nexportC=3",
       {{"A", "1"}, {"B", "2"}, {"exportC", "3"}}},
      {"spaces around name and =", "  A = 1  \n", {{"A", "1"}}},
      {"empty value", "A=\nB=''\n", {{"A", ""}, {"B", ""}}},
      {"double quotes kept literal", "A=\"x # y $Z \\n\"", {{"A", "x # y $Z \\n"}}},
      {"single quotes may hold double", "A='say \"hi\"'  ", {{"A", "say \"hi\""}}},
      {"unquoted keeps # and =", "URL=http://h/#x=1", {{"URL", "http://h/#x=1"}}},
      {"quote inside unquoted value", "A=it's", {{"A", "it's"}}},
      {"unterminated quote skipped", "A=\"open\nB=2", {{"B", "2"}}},
      {"text after closing quote skipped", "A=\"x\"y\nB='a' 'b'\nC=3", {{"C", "3"}}},
      {"bad names skipped", "1A=x\nA-B=x\n=x\nA B=x\nexport =x\n_ok9=y", {{"_ok9", "y"}}},
      {"no equals skipped", "JUSTTEXT\nA=1", {{"A", "1"}}},
      {"nul in value skipped", std::string("A=x\0y\nB=2", 9), {{"B", "2"}}},
      {"first = splits", "A=b=c", {{"A", "b=c"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_dotenv(c.text), c.expected) << c.label;
  }
}

// Runs start-up loading in a scratch tree with the variables it touches
// cleared first and restored afterwards, along with the working directory.
class StartupEnvironment : public ::testing::Test {
 protected:
  static constexpr const char* kVars[] = {"KEELBOX_HOME",   "KEELBOX_T_ONE",    "KEELBOX_T_TWO",
                                          "SOLANA_RPC_URL", "GTK_MODULES",      "LD_PRELOAD",
                                          "https_proxy",    "GIO_EXTRA_MODULES"};

  void SetUp() override {
    for (const char* v : kVars) {
      // Copied into a string, since the pointer from getenv may become invalid once the
      // environment changes. A variable that was unset gets no entry, and TearDown then leaves it
      // unset.
      if (const char* old = std::getenv(v)) saved_[v] = old;
      ::unsetenv(v);
    }
    old_cwd_ = fs::current_path();
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/tollvane-dotenv-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }

  void TearDown() override {
    // Leave the scratch tree before deleting it; otherwise the process would stand in a removed
    // directory and the next SetUp could not read its working directory.
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
    for (const char* v : kVars) {
      ::unsetenv(v);
      if (auto it = saved_.find(v); it != saved_.end()) ::setenv(v, it->second.c_str(), 1);
    }
  }

  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything loads it.
    std::ofstream(path) << text;
  }

  // Keeps an unset variable apart from one that is set to an empty value.
  static std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }

  // Loading takes no arguments and works from the working directory and the environment, so files
  // and variables must be in place before this call.
  void run_from(const fs::path& cwd) {
    fs::create_directories(cwd);
    fs::current_path(cwd);
    tollvane::config::load_startup_environment();
  }

  fs::path root_;
  fs::path old_cwd_;
  std::map<std::string, std::string> saved_;
};

TEST_F(StartupEnvironment, RealEnvironmentWinsOverBothFiles) {
  const fs::path data = root_ / "real-data";
  ::setenv("KEELBOX_HOME", data.c_str(), 1);
  ::setenv("KEELBOX_T_ONE", "real", 1);
  write(root_ / "work" / ".env",
        "KEELBOX_HOME=" + (root_ / "other").string() + "\nKEELBOX_T_ONE=cwd\n");
  // Would be read only if the working directory's file could redirect KEELBOX_HOME; KEELBOX_T_TWO
  // would then be "other".
  write(root_ / "other" / ".env", "KEELBOX_T_TWO=other\n");
  write(data / ".env", "KEELBOX_T_ONE=data\nKEELBOX_T_TWO=data\n");

  run_from(root_ / "work");
  EXPECT_EQ(env("KEELBOX_HOME"), data.string());
  EXPECT_EQ(env("KEELBOX_T_ONE"), "real");
  EXPECT_EQ(env("KEELBOX_T_TWO"), "data");
}

// A file sets the program's own settings only: names that load code into the
// process or reroute its traffic are the user's to set, not a file's.
TEST_F(StartupEnvironment, FilesSetOnlyTheProgramsOwnSettings) {
  write(root_ / "work" / ".env",
        "GTK_MODULES=evil\nLD_PRELOAD=/tmp/evil.so\nhttps_proxy=http://evil:8080\n"
        "GIO_EXTRA_MODULES=/tmp\nKEELBOX_T_ONE=kept\nSOLANA_RPC_URL=http://127.0.0.1:1\n");
  run_from(root_ / "work");
  // SetUp cleared these names, so a value found here would have come from the file.
  for (const char* ignored : {"GTK_MODULES", "LD_PRELOAD", "https_proxy", "GIO_EXTRA_MODULES"}) {
    EXPECT_EQ(env(ignored), std::nullopt) << ignored;
  }
  EXPECT_EQ(env("KEELBOX_T_ONE"), "kept");
  EXPECT_EQ(env("SOLANA_RPC_URL"), "http://127.0.0.1:1");
}

TEST_F(StartupEnvironment, WorkingDirectoryFileWinsOverDataDirectoryFile) {
  const fs::path data = root_ / "data";
  // KEELBOX_HOME comes from this file, so the file must be applied before the data directory is
  // looked up. KEELBOX_T_TWO arriving from there shows that it was.
  write(root_ / "work" / ".env", "KEELBOX_HOME=" + data.string() + "\nKEELBOX_T_ONE=cwd\n");
  write(data / ".env", "KEELBOX_T_ONE=data\nKEELBOX_T_TWO=data\n");

  run_from(root_ / "work");
  EXPECT_EQ(env("KEELBOX_T_ONE"), "cwd");
  EXPECT_EQ(env("KEELBOX_T_TWO"), "data");
}

TEST_F(StartupEnvironment, ParentFileMovesDataDirectoryPastNonRegularCandidates) {
  // The nearest ".env" is a directory and must be passed over; the parent's
  // file is the first one, and only the first one upwards is read.
  const fs::path data = root_ / "moved";
  // Lies one level above the first regular file. If the search went on past it, KEELBOX_T_ONE
  // would be set and the last check would fail.
  write(root_ / ".env", "KEELBOX_T_ONE=grandparent\n");
  write(root_ / "a" / ".env", "KEELBOX_HOME=" + data.string() + "\n");
  fs::create_directories(root_ / "a" / "b" / ".env");
  write(data / ".env", "KEELBOX_T_TWO=moved\n");

  run_from(root_ / "a" / "b");
  EXPECT_EQ(env("KEELBOX_HOME"), data.string());
  EXPECT_EQ(env("KEELBOX_T_TWO"), "moved");
  EXPECT_EQ(env("KEELBOX_T_ONE"), std::nullopt);
}

TEST_F(StartupEnvironment, NoFilesAnywhereCreatesNothing) {
  const fs::path data = root_ / "absent";
  ::setenv("KEELBOX_HOME", data.c_str(), 1);
  run_from(root_ / "empty");
  // Loading may look for a file in the data directory, but must not create that directory.
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(env("KEELBOX_T_ONE"), std::nullopt);
}

}  // namespace
