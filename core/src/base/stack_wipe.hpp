#pragma once
// Stack frames are not wiped when a call returns: a library's short-string
// buffer or hashing state can leave a copy of a secret there until something
// happens to overwrite it, which on an idle thread may be never.

namespace tollvane {

// Zeroes a generous stretch of stack below the caller's frame, where the calls
// it has returned from kept their locals. A thread that handles secrets calls
// this from its loop after each piece of work.
void wipe_stack_below() noexcept;

}  // namespace tollvane
