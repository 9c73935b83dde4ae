/*
 * Loads settings from ".env" files into the process environment. A file's text is cut into lines,
 * each line becomes an assignment or is dropped, and the assignments that pass the name filter go
 * to setenv without overwriting. Because the first value set stays, order decides precedence: the
 * real environment, then the file found from the working directory upwards, then the one in the
 * data directory. setenv changes state shared by the whole process, so loading belongs before
 * other threads read the environment.
 */
#include "config/dotenv.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "storage/data_dir.hpp"

namespace tollvane::config {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9');
}

std::optional<Assignment> parse_line(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() == '#') return std::nullopt;

  constexpr std::string_view kExport = "export";
  // The blank after the word is required, so "export=1" and "exported=1" are ordinary assignments
  // to those names.
  if (line.starts_with(kExport) && line.size() > kExport.size() && is_blank(line[kExport.size()])) {
    line = trim(line.substr(kExport.size()));
  }

  // The first "=" splits the line and later ones belong to the value: "A=b=c" gives A the value
  // "b=c".
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view name = trim(line.substr(0, eq));
  if (name.empty() || !is_name_start(name.front())) return std::nullopt;
  for (char c : name) {
    if (!is_name_char(c)) return std::nullopt;
  }

  std::string_view value = trim(line.substr(eq + 1));
  if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
    // The search starts after the opening quote, so a lone quote has no match and the line is
    // dropped, as is one with text after the closing quote, such as A="x" y.
    const auto close = value.find(value.front(), 1);
    if (close == std::string_view::npos || !trim(value.substr(close + 1)).empty()) {
      return std::nullopt;
    }
    value = value.substr(1, close - 1);
  }
  // setenv takes C strings, so a NUL would silently cut the value short.
  if (value.find('\0') != std::string_view::npos) return std::nullopt;
  return Assignment{std::string(name), std::string(value)};
}

}  // namespace

std::vector<Assignment> parse_dotenv(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<Assignment> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Without a final newline the rest of the text is the last line, and emptying the view ends
    // the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto a = parse_line(line)) out.push_back(std::move(*a));
  }
  return out;
}

bool is_program_setting(std::string_view name) noexcept {
  return name.starts_with("KEELBOX_") || name == "SOLANA_RPC_URL";
}

void apply_dotenv(const std::vector<Assignment>& assignments) {
  for (const auto& a : assignments) {
    // The last argument, 0, keeps a variable that already exists, even one set to an empty value.
    if (is_program_setting(a.name)) (void)::setenv(a.name.c_str(), a.value.c_str(), 0);
  }
}

bool load_dotenv_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  apply_dotenv(parse_dotenv(text));
  return true;
}

std::optional<std::filesystem::path> find_dotenv_upwards(const std::filesystem::path& start) {
  std::filesystem::path dir = start;
  while (true) {
    const std::filesystem::path candidate = dir / ".env";
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode)) return candidate;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return std::nullopt;
    }
    std::filesystem::path parent = dir.parent_path();
    // From "/a/b" the search tries /a/b, /a and /, whose parent is itself; a relative path ends at
    // an empty parent.
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = std::move(parent);
  }
}

void load_startup_environment() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  // Without a readable working directory only the upward search is skipped; the data directory's
  // file is still tried.
  if (!ec) {
    if (auto first = find_dotenv_upwards(cwd)) (void)load_dotenv_file(*first);
  }
  (void)load_dotenv_file(storage::data_dir() / ".env");
}

}  // namespace tollvane::config
