#pragma once
// The command table shared by the front ends: the commands by name, each with
// its declared arguments, its handler and where it runs. Replies are shaped
// in replies.hpp.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command_types.hpp"
#include "wallet/inner.hpp"
#include "worker_pool.hpp"

namespace tollvane::app {

// A call whose arguments decoded; `job` has not started.
struct PreparedCall {
  Runs runs;
  Job job;
};

// Hands an address to the desktop, which opens it in the user's browser. Each
// front end has its own; called on the thread that runs direct commands.
using OpenUri = std::function<Result<void>(const std::string& url)>;

class CommandTable {
 public:
  // Without `open_uri`, open_explorer fails and names the address instead.
  CommandTable(std::shared_ptr<wallet::Inner> inner, WorkerPool& pool, OpenUri open_uri = {});

  // The command names in table order.
  [[nodiscard]] static std::span<const std::string_view> names();

  // Every command's declaration, in table order.
  [[nodiscard]] static std::span<const CommandDeclaration> declarations();

  // The declaration of `name`, or null for an unknown command.
  [[nodiscard]] static const CommandDeclaration* declaration_of(std::string_view name);

  // Where `name` runs, or nothing for an unknown command.
  [[nodiscard]] static std::optional<Runs> runs_of(std::string_view name);

  // Decodes `args` and binds them to the handler without starting any work.
  // Errors: `unknown command "<name>"`, `<name>: arguments must be a JSON
  // object`, `<name>: missing argument "<key>"`, `<name>: argument "<key>"
  // must be <type>`, for the first declared argument that fails. Strings of
  // every key any command declares secret are wiped inside `args`, and a
  // command's own secrets are moved into secure buffers.
  [[nodiscard]] Result<PreparedCall> prepare(std::string_view name, Json& args) const;

  // Prepares and runs the call: decoding failures and direct commands reply
  // on the calling thread before this returns, worker commands reply later on
  // a worker thread.
  void call(std::string_view name, Json& args, ReplyFn done);

 private:
  std::shared_ptr<wallet::Inner> inner_;
  WorkerPool& pool_;
  OpenUri open_uri_;
};

}  // namespace tollvane::app
