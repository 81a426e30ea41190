// Exceptions the engine raises. Codecs report file damage through the aborting flag;
// these are for the platform's failures and the few errors that leave an operation.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace vardelo {

struct EIEException : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A file that cannot be opened for reading.
struct EFOpenError : EIEException {
    using EIEException::EIEException;
};
// A file that cannot be created or written.
struct EFCreateError : EIEException {
    using EIEException::EIEException;
};
// A read or write on a stream that could not move the bytes asked for.
struct EStreamError : EIEException {
    using EIEException::EIEException;
};
struct EOutOfMemory : EIEException {
    using EIEException::EIEException;
};

// What the exception being handled says, for the reason beside the aborting flag. Only inside
// a catch block.
inline std::string IECurrentExceptionText() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// "Cannot open file '/a.jpg': Permission denied" from the current errno.
std::string ErrnoMessage(const char* what, const std::string& fileName, int err);

} // namespace vardelo
