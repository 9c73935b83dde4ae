#pragma once
// The command table shared by the front ends: the fifteen commands by name,
// each with its argument decoding, its handler and where it runs.

#include <memory>
#include <optional>
#include <span>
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

class CommandTable {
 public:
  CommandTable(std::shared_ptr<wallet::Inner> inner, WorkerPool& pool);

  // The command names in table order.
  [[nodiscard]] static std::span<const std::string_view> names();

  // Where `name` runs, or nothing for an unknown command.
  [[nodiscard]] static std::optional<Runs> runs_of(std::string_view name);

  // Decodes `args` and binds them to the handler without starting any work.
  // Errors: `unknown command "<name>"`, `<name>: arguments must be a JSON
  // object`, `<name>: missing argument "<key>"`, `<name>: argument "<key>"
  // must be <type>`. Password and phrase strings are moved into secure
  // buffers and wiped inside `args`.
  [[nodiscard]] Result<PreparedCall> prepare(std::string_view name, Json& args) const;

  // Prepares and runs the call: decoding failures and direct commands reply
  // on the calling thread before this returns, worker commands reply later on
  // a worker thread.
  void call(std::string_view name, Json& args, ReplyFn done);

 private:
  std::shared_ptr<wallet::Inner> inner_;
  WorkerPool& pool_;
};

}  // namespace tollvane::app
