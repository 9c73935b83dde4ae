// tollvane-cli: the wallet backend without a window. Reads JSON-line requests
// on standard input (see json_lines.hpp), or runs one command given on the
// command line. Arguments the command table declares secret are accepted only
// on standard input, since a command line is visible to other users of the
// machine.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "config/dotenv.hpp"
#include "json_lines.hpp"
#include "platform/no_core_dumps.hpp"
#include "platform/open_uri.hpp"
#include "wallet/activity_follower.hpp"
#include "wallet/auto_lock.hpp"
#include "wallet/inner.hpp"
#include "wallet/stick_watcher.hpp"
#include "worker_pool.hpp"

namespace {

using namespace tollvane;

// The fixed part of the help. print_usage writes the command list straight after it, so the text
// has to end with its heading line and a newline.
constexpr std::string_view kUsage = R"(Usage:
  tollvane-cli [--watch]                 serve JSON-line requests on standard input
  tollvane-cli <command> ['<json args>'] run one command and print its result
  tollvane-cli --help

Requests, one per line:   {"id": 1, "cmd": "get_status", "args": {}}
Replies, one per line:    {"id": 1, "ok": <result>} or {"id": 1, "error": "<message>"}
Direct commands reply in order; worker commands may reply out of order. "args"
may be left out when a command takes none. At end of input the program waits
for outstanding replies and exits 0.

  --watch   also run the stick watcher, which prints {"event":"wallet-state"}
            whenever the paired stick comes or goes or a session ends, and
            follow sent transfers, printing {"event":"activity"} whenever
            the activity record changes. The session also ends, with the
            same event, after the auto_lock_minutes setting (15 unless
            set_auto_lock changed it; 0 is never) without a request line,
            when the desktop session locks or its screen saver starts, and
            before the computer sleeps

Test hook: KEELBOX_TEST_MINUTE_SECONDS=<1..60> makes each minute of the idle
lock that many seconds long.

A single command prints its JSON result on standard output and exits 0, or its
error on standard error and exits 1. Commands with a secret argument (marked
"secret" below) are refused there: secrets are read only from standard input.

Commands and their arguments (worker commands may reply out of order):
)";

// "a string" -> "string": the kind as a short noun phrase.
std::string_view kind_text(app::ArgKind kind) {
  std::string_view text = app::describe(kind);
  // Cuts through the first space, so "an unsigned 32-bit integer" becomes "unsigned 32-bit
  // integer". Without a space, find returns npos, npos + 1 wraps to 0 and the text stays whole.
  text.remove_prefix(text.find(' ') + 1);
  return text;
}

void print_usage(std::FILE* to) {
  std::fputs(kUsage.data(), to);
  for (const auto& command : app::CommandTable::declarations()) {
    std::string line = "  " + std::string(command.name);
    // Pads to a 19-character column that includes the two leading spaces: "  lock" grows from 6 to
    // 19. The size + 1 keeps a space behind a name too long for the column.
    line.resize(std::max<std::size_t>(line.size() + 1, 19), ' ');
    line += command.runs == app::Runs::worker ? "worker  " : "direct  ";
    std::string_view separator;
    for (const auto& arg : command.args) {
      line += separator;
      line += arg.key;
      line += ": ";
      // describe gives a secret the same words as a plain string, so the marker is added here:
      // "password: secret string".
      if (arg.kind == app::ArgKind::secret) line += "secret ";
      line += kind_text(arg.kind);
      separator = ", ";
    }
    if (command.args.empty()) line += "(none)";
    std::fprintf(to, "%s\n", line.c_str());
  }
}

// "password", "password and phrase": the command's secret arguments, sorted.
std::string secret_names(const app::CommandDeclaration& command) {
  std::vector<std::string_view> names;
  for (const auto& arg : command.args) {
    if (arg.kind == app::ArgKind::secret) names.push_back(arg.key);
  }
  // Keeps the wording independent of declaration order: create_wallet declares phrase first but
  // yields "password and phrase". Three names would read "a, b and c".
  std::ranges::sort(names);
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

int usage_error(std::string_view message) {
  std::fprintf(stderr, "tollvane-cli: %.*s (see --help)\n", static_cast<int>(message.size()),
               message.data());
  return 2;
}

int run_one(app::CommandTable& table, std::string_view name, std::string_view args_text) {
  // Secrets never come from the command line, where other users can read them.
  if (const app::CommandDeclaration* command = app::CommandTable::declaration_of(name)) {
    // Decided from the declaration alone, before the argument text is parsed, so unlock is refused
    // even without arguments. An unknown name skips this block and gets its error from table.call.
    if (const std::string secrets = secret_names(*command); !secrets.empty()) {
      const bool several = secrets.find(" and ") != std::string::npos;
      std::fprintf(stderr,
                   "%.*s is refused on the command line: its %s %s read only from standard "
                   "input, as a JSON-line request\n",
                   static_cast<int>(name.size()), name.data(), secrets.c_str(),
                   several ? "are" : "is");
      return 1;
    }
  }
  // With exceptions off, malformed text gives a discarded value. Valid JSON that is not an object,
  // such as [1], passes here and is refused by the table.
  Json args = Json::parse(args_text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) {
    std::fprintf(stderr, "%.*s: arguments are not valid JSON\n", static_cast<int>(name.size()),
                 name.data());
    return 1;
  }
  // A direct command replies before call returns, a worker command later on another thread;
  // waiting on the future covers both. std::function needs a copyable callable and a promise
  // cannot be copied, hence the capture by reference.
  std::promise<app::Reply> promise;
  auto future = promise.get_future();
  table.call(name, args, [&promise](app::Reply reply) { promise.set_value(std::move(reply)); });
  const app::Reply reply = future.get();
  if (!reply) {
    std::fprintf(stderr, "%s\n", reply.error().message().c_str());
    return 1;
  }
  std::printf("%s\n", reply->dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto guarded = platform::forbid_core_dumps(); !guarded) {
    std::fprintf(stderr, "tollvane-cli: %s\n", guarded.error().message().c_str());
  }
  config::load_startup_environment();
  auto inner = std::make_shared<wallet::Inner>();

  bool watch = false;
  std::string_view command;
  std::string_view args_text = "{}";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_usage(stdout);
      return 0;
    }
    if (arg == "--watch") {
      watch = true;
    } else if (arg.starts_with("-")) {
      return usage_error("unknown option " + std::string(arg));
    } else if (command.empty()) {
      command = arg;
    } else if (i == argc - 1 && args_text == "{}") {
      // The JSON text counts only as the last word: in "get_status {} --watch" it is not last, so
      // the line is refused as too many arguments.
      args_text = arg;
    } else {
      return usage_error("too many arguments");
    }
  }
  if (watch && !command.empty()) return usage_error("--watch serves standard input only");

  // Declared before the table, which keeps a reference to it and is therefore destroyed first.
  app::WorkerPool pool;
  app::CommandTable table(inner, pool, platform::open_uri_with_desktop);
  if (!command.empty()) return run_one(table, command, args_text);

  // Shared because the event callbacks below copy the pointer and so keep the writer alive. Its
  // lock keeps replies and events from mixing within a line.
  auto out = std::make_shared<app::LineWriter>(stdout);
  if (!watch) {
    app::serve_json_lines(STDIN_FILENO, *out, table);
    return 0;
  }
  const wallet::EmitWalletState wallet_state = [out] {
    out->write(Json::object({{"event", "wallet-state"}}));
  };
  auto activity = std::make_shared<wallet::UserActivity>();
  // The watchers start before the request loop, since serve_json_lines returns only once input has
  // ended and the outstanding replies are written.
  wallet::start_stick_watcher(inner, wallet_state);
  wallet::start_idle_lock(inner, activity, wallet_state);
  // Kept in a named variable so that the returned object lives through the whole serving loop;
  // discarded, it would be destroyed at once.
  const auto desktop_lock = wallet::start_desktop_lock(inner, wallet_state);
  wallet::start_activity_follower([out] { out->write(Json::object({{"event", "activity"}})); });
  // touch runs for each non-blank line before it is parsed, so even a malformed request counts as
  // activity.
  app::serve_json_lines(STDIN_FILENO, *out, table, [&activity] { activity->touch(); });
  return 0;
}
