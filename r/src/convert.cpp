// The package's check and conversion: the converter's own calls, one file
// at a time, their results given back as values (the status and the facts
// beside it), with the words the core makes of them. An interrupt of R
// during a conversion gives it up: the temporary file is removed, the
// original stays as it was, and the package then signals the interrupt.
#include <cpp11.hpp>

#include <Rinternals.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "converter/convert.h"
#include "converter/replace.h"
#include "converter/stop.h"
#include "io/refusals.h"
#include "io/results.h"
#include "io/words.h"

using namespace cpp11::literals;
namespace fs = std::filesystem;

namespace {

// The arguments of the package's calls, where a reason points to an option.
const kvx::OptionNames r_options{"drop_trailing = TRUE", "keep_time = TRUE"};

SEXP text(const std::string& s, cetype_t encoding) {
    cpp11::writable::strings out(1);
    SET_STRING_ELT(out, 0, cpp11::safe[Rf_mkCharLenCE](s.data(), static_cast<int>(s.size()), encoding));
    return out;
}

SEXP na_text() {
    cpp11::writable::strings out(1);
    SET_STRING_ELT(out, 0, NA_STRING);
    return out;
}

template <typename T>
double number_or_na(const std::optional<T>& v) {
    return v ? static_cast<double>(*v) : NA_REAL;
}

// A check's fields, as kvxcnvt --check --json has them, and what the
// package's conditions need.
cpp11::writable::list fields_of(const kvx::FileResult& r, const std::string& name) {
    const std::string reason = kvx::check_reason(r, r_options, name);
    const std::u8string disk = r.path.u8string();
    bool about_the_content = r.status == kvx::Status::cut || r.status == kvx::Status::trailing ||
                             r.refused_for(kvx::Refusal::not_a_diagram_file) || r.refused_for(kvx::Refusal::too_old);
    std::optional<std::uint64_t> offset;
    if (r.ends) {
        offset = r.ends->offset;
    } else if (r.step == kvx::Step::read) {
        offset = r.error_offset;
    } else if (r.trailing) {
        offset = r.trailing->from;
    }
    return cpp11::writable::list({
        "status"_nm = status_name(r.status),
        "verdict"_nm = kvx::verdict_words(kvx::verdict_of(r)),
        "disk_name"_nm = disk.empty() ? na_text() : text(std::string(disk.begin(), disk.end()), CE_UTF8),
        "version"_nm = number_or_na(r.version),
        "bytes"_nm = number_or_na(r.size),
        "bytes_after"_nm = number_or_na(r.size_after),
        "reason"_nm = reason.empty() ? na_text() : text(reason, CE_NATIVE),
        "offset"_nm = number_or_na(offset),
        "section"_nm = r.ends ? text(std::string(section_words(r.ends->section).words), CE_UTF8) : na_text(),
        "record"_nm = r.ends ? text(std::string(r.ends->layout), CE_UTF8) : na_text(),
        "about_the_content"_nm = about_the_content,
        "error"_nm = r.error,
    });
}

fs::path path_of(const cpp11::strings& path) {
    if (path.size() != 1 || path[0] == NA_STRING) cpp11::stop("a path is one string");
    return fs::path(std::string(Rf_translateChar(path[0])));
}

// Whether R has an interrupt pending: R_CheckUserInterrupt jumps out when it
// has, which R_ToplevelExec catches. Seen once, it is remembered, and the
// package signals it when the conversion has ended.
bool interrupted = false;
void check_interrupt(void*) { R_CheckUserInterrupt(); }
bool interrupt_pending() noexcept {
    if (!interrupted && R_ToplevelExec(check_interrupt, nullptr) == FALSE) interrupted = true;
    return interrupted;
}

// The cancel check set for one conversion, and unset whatever happens.
struct CancelOnInterrupt {
    CancelOnInterrupt() {
        interrupted = false;
        kvx::cancel_check = interrupt_pending;
    }
    ~CancelOnInterrupt() { kvx::cancel_check = nullptr; }
    CancelOnInterrupt(const CancelOnInterrupt&) = delete;
    CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;
};

}  // namespace

[[cpp11::register]] cpp11::list kvx_check_(cpp11::strings path, std::string name, bool drop_trailing) {
    const kvx::FileResult r = kvx::check_one_file(path_of(path), kvx::ConvertOptions{.drop_trailing = drop_trailing});
    return fields_of(r, name);
}

[[cpp11::register]] cpp11::list kvx_convert_(cpp11::strings path, std::string name, bool drop_trailing,
                                             bool keep_time) {
    kvx::FileResult r;
    bool cancelled = false;
    {
        // R's interrupt is R's own: its handler stays, and the cancel check
        // asks R. A signal that would end R the default way (SIGTERM, SIGHUP)
        // removes the temporary file first.
        const kvx::os::LibraryInterruptions signals(/*stop_on_interrupt=*/false);
        const CancelOnInterrupt cancel;
        r = kvx::convert_one_file(path_of(path),
                                  kvx::ConvertOptions{.drop_trailing = drop_trailing, .keep_time = keep_time});
        cancelled = interrupted && r.status == kvx::Status::system_error && r.error == ECANCELED;
    }
    cpp11::writable::list out = fields_of(r, name);
    out.push_back({"words"_nm = text(kvx::failure_sentence(r, name, r_options), CE_NATIVE)});
    out.push_back({"interrupted"_nm = interrupted});
    out.push_back({"cancelled"_nm = cancelled});
    return out;
}
