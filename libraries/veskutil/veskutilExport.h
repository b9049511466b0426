/// @file
/// The one export macro of libveskutil.
///
/// The library is built with hidden visibility; every function, class and variable of its
/// interface carries VESKUTIL_EXPORT, and nothing else leaves the shared object.  The linker
/// version script (veskutil.map) additionally keeps template instantiations of the standard
/// library local where visibility alone would let them out.
#ifndef VESKUTIL_EXPORT_H
#define VESKUTIL_EXPORT_H

/// Marks a function, class or variable as part of the library's interface.
#define VESKUTIL_EXPORT __attribute__((visibility("default")))

#endif
