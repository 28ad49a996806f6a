// A conversion given up at its caller's request. A host that takes
// interruptions itself (R marks an interrupt as pending and leaves it to the
// code it runs to look) is asked, before each block a conversion writes,
// whether to stop; the conversion then ends as a failed write with the error
// ECANCELED: the temporary file is removed and the original stays as it was.
#pragma once

namespace kvx {

// True to give the conversion up. Must not throw or jump out.
using CancelCheck = bool (*)() noexcept;

// The check asked by conversions on this thread; nullptr (the default) for
// none.
inline thread_local CancelCheck cancel_check = nullptr;

[[nodiscard]] inline bool cancel_requested() noexcept { return cancel_check != nullptr && cancel_check(); }

}  // namespace kvx
