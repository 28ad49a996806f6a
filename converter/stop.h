// A conversion stopped where it stands, before it writes more: the one
// question its writer asks, before each block it writes and once more after
// the last push to the disk. Two things answer it. The signal flag: SIGINT,
// where a library call took it over to stop the conversion
// (os::LibraryInterruptions, the Python module), ends it with EINTR. And the
// host's cancel check: a host that takes interruptions itself (R marks an
// interrupt as pending and leaves it to the code it runs to look) sets one
// for its thread, and a true answer ends the conversion with ECANCELED.
// Either way the conversion ends as a failed write with that error: the
// temporary file is removed and the original stays as it was.
#pragma once

#include <cerrno>

#include "converter/replace.h"

namespace kvx {

// True to give the conversion up. Must not throw or jump out.
using CancelCheck = bool (*)() noexcept;

// The check asked by conversions on this thread; nullptr (the default) for
// none.
inline thread_local CancelCheck cancel_check = nullptr;

// Whether to stop the conversion under way: 0 to go on, else the errno value
// it ends with (EINTR for the signal, ECANCELED for the host's check).
[[nodiscard]] inline int stop_reason() noexcept {
    if (os::stop_requested()) return EINTR;
    if (cancel_check != nullptr && cancel_check()) return ECANCELED;
    return 0;
}

}  // namespace kvx
