// Headers that hold a description object more than once, as some programs
// write them: readers differ in which copy they take (ours and ffmpeg's let a
// later copy override an earlier one, mutagen lists every copy), and an edit of
// one copy is not what every reader reads. Folding the copies into one object
// gives every reader the same values, and an edit one place to go.
#pragma once

#include <cstddef>

namespace zem::asf {

class Header;

// Folds every later Content Description, Extended Content Description, Marker
// and Script Command object into the first object of its kind, which keeps its
// place:
//  - Content Description: each field takes the text of the last copy in which it
//    is not empty (the first copy's stored bytes when it is empty in all);
//  - Extended Content Description: a later copy's descriptors are appended,
//    except those equal in name, type and value to one already there;
//  - Marker, Script Command: a later copy's entries are added in time order,
//    except those equal to one already there; script types are joined by name.
// A copy that would take a list beyond the 65535 entries it counts stays as it
// is. Gives the number of objects folded away.
size_t mergeDuplicateObjects(Header& header);

// Whether the header holds any of those objects more than once.
bool holdsDuplicateObjects(const Header& header);

}  // namespace zem::asf
