#pragma once
// Keeps this process's memory, which holds secrets while a wallet is unlocked,
// out of core dump files and away from debuggers and /proc readers running as
// the same user. One implementation per platform.

#include "base/error.hpp"

namespace tollvane::platform {

// Call first thing in main(), before any secret exists. Fails only when the
// system refuses; the caller reports that and carries on.
[[nodiscard]] Result<void> forbid_core_dumps();

}  // namespace tollvane::platform
