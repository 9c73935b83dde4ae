/*
 * Gives each test its own folder and points the process environment at it, undoing both when the
 * fixture is destroyed. The fixture's members do this in declaration order: the folder, the paths
 * inside it, then the variables. Destruction runs backwards, so the variables are restored before
 * the folder goes.
 */
#pragma once
// A throw-away computer and stick for tests: KEELBOX_HOME and
// KEELBOX_TEST_MOUNT point into a fresh temporary folder, restored afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tollvane::testing_support {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string at once, because the setenv that follows may invalidate getenv's
    // pointer.
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Only the pointer is kept, so the name must outlive this object; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tollvane-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    // A test may have made the folder read-only, which would block removal. Errors go to ec so
    // that the destructor does not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The computer's data directory is <tmp>/home (not created) and the stick is
// <tmp>/stick (created).
class WalletEnvTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::filesystem::path home = tmp.path() / "home";
  std::filesystem::path stick = tmp.path() / "stick";
  ScopedEnv home_env{"KEELBOX_HOME", home.string()};
  ScopedEnv mount_env{"KEELBOX_TEST_MOUNT", stick.string()};

  // A derived fixture that overrides this must call it first, or the stick folder will not exist.
  void SetUp() override { std::filesystem::create_directories(stick); }
};

}  // namespace tollvane::testing_support
