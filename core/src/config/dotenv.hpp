#pragma once
// Environment files (".env"): a strict NAME=VALUE reader and the start-up
// search. Loading sets the program's own settings only, never replaces a
// variable the process already has, and ignores every failure to find, open,
// read or parse a file silently.
//
// Syntax, one assignment per line:
//   - Lines end at "\n"; a "\r" before it is dropped. A UTF-8 byte-order mark
//     at the very start of the text is skipped.
//   - Spaces and tabs around the line, around the name and around "=" are
//     ignored. Blank lines and lines whose first other character is "#" are
//     comments.
//   - An optional leading "export" followed by at least one space or tab.
//   - NAME is [A-Za-z_][A-Za-z0-9_]*.
//   - VALUE is either the rest of the line, taken literally (no inline
//     comments), or a single- or double-quoted text taken literally up to the
//     next matching quote: no escapes, no "$" substitution, no multi-line
//     values. Only spaces or tabs may follow the closing quote.
//   - A line that breaks these rules (or whose value holds a NUL byte) is
//     skipped; assignments before and after it still apply.
//   - Within one file the first assignment of a name wins, since loading never
//     overrides.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane::config {

struct Assignment {
  std::string name;
  std::string value;

  friend bool operator==(const Assignment&, const Assignment&) = default;
};

// The assignments of a file's text, in order, malformed lines left out.
[[nodiscard]] std::vector<Assignment> parse_dotenv(std::string_view text);

// The names a file may set: KEELBOX_* and SOLANA_RPC_URL. Anything else, such
// as GTK_MODULES, LD_PRELOAD or a proxy, could load code into the process or
// reroute its traffic, and is left to the real environment.
[[nodiscard]] bool is_program_setting(std::string_view name) noexcept;

// Sets each program setting the environment does not have yet (setenv(..., 0)).
void apply_dotenv(const std::vector<Assignment>& assignments);

// Reads, parses and applies one file. Returns false if it could not be read.
bool load_dotenv_file(const std::filesystem::path& path);

// The first ".env" that is a regular file in `start` or one of its parents.
// Non-regular candidates (a directory named ".env") are passed over; an error
// other than "not found" while checking a candidate ends the search.
[[nodiscard]] std::optional<std::filesystem::path> find_dotenv_upwards(
    const std::filesystem::path& start);

// Start-up steps 1 to 3: the first ".env" from the working directory upwards,
// then the data directory resolved with it in force, then "<data dir>/.env".
void load_startup_environment();

}  // namespace tollvane::config
