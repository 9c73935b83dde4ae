#pragma once
// The shapes shared by the command table, the worker pool and the front ends.

#include <functional>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace tollvane::app {

// A command's JSON result or its error chain.
using Reply = Result<Json>;

// Decoded arguments bound to a handler, ready to run once.
using Job = std::move_only_function<Reply()>;

// Receives a command's reply; called exactly once per call, possibly on a
// worker thread.
using ReplyFn = std::function<void(Reply)>;

enum class Runs { directly, worker };

// What a command argument must hold. A secret is a string that is moved into
// wiping memory while it is decoded and wiped in the request; front ends take
// secrets only where other users cannot read them.
enum class ArgKind { string, secret, boolean, u32, u64, optional_string };

struct ArgDeclaration {
  std::string_view key;
  ArgKind kind;
};

// A command as the table declares it, for front ends that describe or police
// calls before making them.
struct CommandDeclaration {
  std::string_view name;
  Runs runs;
  std::span<const ArgDeclaration> args;
};

// "a string", "a boolean", "an unsigned 32-bit integer", ...: the wording of
// decoding errors and of the CLI's help.
[[nodiscard]] std::string_view describe(ArgKind kind) noexcept;

}  // namespace tollvane::app
