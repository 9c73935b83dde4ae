#pragma once
// Makes one step of platform::replace_file fail, for one scope, as a dying disk
// or stick would make it fail, and counts how often that step was reached.

#include "platform/posix_file.hpp"

namespace tollvane::testing_support {

class ScopedReplaceFault {
 public:
  // `error_number` 0 fails nothing and only counts.
  ScopedReplaceFault(platform::ReplaceStep step, int error_number) {
    state() = {step, error_number, 0};
    previous_ = platform::set_replace_fault(&inject);
  }
  ScopedReplaceFault(const ScopedReplaceFault&) = delete;
  ScopedReplaceFault& operator=(const ScopedReplaceFault&) = delete;
  ~ScopedReplaceFault() { platform::set_replace_fault(previous_); }

  // How many times replace_file came to the step since this scope began.
  [[nodiscard]] int reached() const { return state().reached; }

 private:
  struct State {
    platform::ReplaceStep step{};
    int error_number = 0;
    int reached = 0;
  };
  static State& state() {
    static State current;
    return current;
  }
  static int inject(platform::ReplaceStep step) {
    if (step != state().step) return 0;
    ++state().reached;
    return state().error_number;
  }

  platform::ReplaceFault previous_ = nullptr;
};

}  // namespace tollvane::testing_support
