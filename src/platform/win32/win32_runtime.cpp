// Link-time replacements of the C++ library's helpers that the tool never
// needs in full: each one the library brings adds tens of KiB to the
// executable.
#include <cstdlib>
#include <exception>
#include <new>

// The tool throws nothing, so an end by std::terminate has no exception to
// describe. The library's default handler prints one with a name demangler
// that alone adds some 45 KiB to the executable; this one just aborts.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The library's helpers that throw for its strings and containers. Its own
// versions share one object with every other such helper, and the exception
// types those throw keep their message in a string type of their own: the
// lot adds some 57 KiB to the executable. Only the formatter's code calls
// these, and its one caller, format_value, takes any std::exception as "no
// text". So a length beyond what a string can hold is reported as the
// allocation failure it amounts to, and an index out of range (which the
// formatter's bounds never give) as an exception of its own. Should other
// code come to need a helper not defined here, the library's object comes
// back and the link fails on the ones that are.
namespace {
struct index_out_of_range : std::exception {
    const char* what() const noexcept override { return "index out of range"; }
};
}  // namespace

namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_length_error(const char*) { throw bad_alloc(); }
void __throw_out_of_range_fmt(const char*, ...) { throw index_out_of_range(); }
}  // namespace std
