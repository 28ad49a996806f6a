// Why a named file is not converted, in the words the program gives: a
// conversion prints the message and stops; a check reports the same words on
// the file's line. Here too the words of the format's sections and of where a
// file ends (the check's, the dump's, the plot's and the module's), and those
// of bytes after the last section that the dump and the plot give.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/sections.h"

namespace kvx {

// The name every conversion writes first, in the directory of the file it
// converts; never an input.
inline constexpr std::string_view temporary_name = "ZZZZ1234.KVX";

// Why a named file is not converted, before anything is written.
enum class Refusal {
    symbolic_link,       // it would be replaced by a plain file
    cannot_open,         // cannot be opened, for a cause without words of its own
    no_such_file,        // nothing bears the name
    no_such_directory,   // the directory the name points into is not one
    directory,           // a directory bears the name
    not_regular,         // a device, a named pipe or a socket bears the name
    permission_denied,   // the user may not read it
    read_only,           // no write permission for its owner or the user; the file is open all the same
    not_a_diagram_file,  // the header is not one of a diagram file
    too_old,             // a file from before version 1.10
    temporary_exists,    // the temporary file's name is taken in its directory
    sticky_directory,    // another user's file in a directory where only a file's owner may replace it
    changed,             // another program changed the file while it was being converted
    changed_kept_aside,  // the same, found too late: the converted file is in place, the other one beside it
};

// Whether a refusal is of the file's header (the file opened, but it is no
// diagram file a conversion accepts), not of the file's opening.
[[nodiscard]] constexpr bool refuses_header(Refusal r) noexcept {
    return r == Refusal::not_a_diagram_file || r == Refusal::too_old;
}

// The first line of the message for an input that ends inside a record.
inline constexpr std::string_view read_error = "Error reading input .kvx file\n";

// The message for the refusal of the file it names, in one form for all:
// "\nNAME: Words\n" ("\nWords\n" with no name).
[[nodiscard]] std::string refusal_message(Refusal r, const std::string& pathname);

// The same words without the file's name, for a report on one line.
[[nodiscard]] std::string refusal_reason(Refusal r);

// A message's words as a reason that follows a colon: its first letter in
// lower case ("Invalid extension" -> "invalid extension").
[[nodiscard]] std::string as_reason(std::string words);

// A section in words: the section ("levels", "the variable's x axis") and one
// record of it ("level"; the section's own words for a section of one
// record).
struct SectionWords {
    Section section;
    std::string_view words;
    std::string_view item;
};
[[nodiscard]] const SectionWords& section_words(Section s) noexcept;

// The record a walk stood at, in words: "data entry 17 of variable 3", "the
// colour table".
[[nodiscard]] std::string place_words(const Place& at);

// Where a file that ends early ends: "ends inside data entry 17 of variable 3
// (DATA), at byte 2890 of 2893", the byte where that record begins of the
// file's size. The layout in parentheses only when one is given.
[[nodiscard]] std::string where_it_ends(const Place& at, std::uint64_t file_size, std::string_view layout = {});

// What a file holds after its last section, as the dump and the plot say
// it: "The file has 2 bytes after its last section, from byte 10972 of
// 10974: ...".
[[nodiscard]] std::string trailing_bytes_words(std::uint64_t end, std::uint64_t file_size);

}  // namespace kvx
