#pragma once
// Run-time faults of game code. They are thrown where the fault happens and caught by whatever
// dispatched the hook, callback or timer, which reports one line and lets the frame go on.

#include <stdexcept>
#include <string>

namespace skylatch {

/// Base of the engine's own fault types.
class GameFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A reference that was never authored, or whose object has been destroyed.
class MissingReference : public GameFault {
public:
    explicit MissingReference(const std::string& what) : GameFault("missing reference: " + what) {}
};

/// A child index, array index or pool index outside its range.
class IndexOutOfRange : public GameFault {
public:
    IndexOutOfRange(const std::string& what, long index, long size)
        : GameFault("index out of range: " + what + "[" + std::to_string(index) + "] with size " + std::to_string(size)) {}
};

/// A method named by a callback, timer, button or script that the receiver does not have.
class UnknownMethod : public GameFault {
public:
    UnknownMethod(const std::string& receiver, const std::string& method)
        : GameFault("unknown method '" + method + "' on " + receiver) {}
};

/// `at(i)` that reports an IndexOutOfRange naming the container.
template <class Vector>
auto& At(Vector& v, long i, const char* what) {
    if (i < 0 || i >= static_cast<long>(v.size())) throw IndexOutOfRange(what, i, static_cast<long>(v.size()));
    return v[static_cast<size_t>(i)];
}

}  // namespace skylatch
