#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>

#include "platform/no_core_dumps.hpp"
#include "platform/posix_file.hpp"

namespace tollvane::platform {

Result<void> forbid_core_dumps() {
  const rlimit none{0, 0};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) {
    return fail(Error(os_message(errno)).context("core size limit"));
  }
  // Also makes /proc/<pid>/mem and ptrace refuse other processes of the same
  // user, and covers core_pattern pipes, which ignore the size limit.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    return fail(Error(os_message(errno)).context("dumpable flag"));
  }
  return {};
}

}  // namespace tollvane::platform
