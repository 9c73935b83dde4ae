#pragma once
// The shapes shared by the command table, the worker pool and the front ends.

#include <functional>
#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace tollvane::app {

using Json = nlohmann::ordered_json;

// A command's JSON result or its error chain.
using Reply = Result<Json>;

// Decoded arguments bound to a handler, ready to run once.
using Job = std::move_only_function<Reply()>;

// Receives a command's reply; called exactly once per call, possibly on a
// worker thread.
using ReplyFn = std::function<void(Reply)>;

enum class Runs { directly, worker };

}  // namespace tollvane::app
