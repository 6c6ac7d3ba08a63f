// The exception hierarchy of the program. `Exception` stands for the component
// library's base exception class: every error the program raises derives from it
// and carries its exact message text.
//
// Throw through `Raise<E>(...)`: besides throwing, it records for the current
// thread the thrown class name, source file, line and code address ("throw
// record"), which the error report prints next to where the exception was caught.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

#if defined(_MSC_VER)
#include <intrin.h>
#define RV_NOINLINE __declspec(noinline)
#define RV_RETURN_ADDRESS() _ReturnAddress()
#else
#define RV_NOINLINE __attribute__((noinline))
#define RV_RETURN_ADDRESS() __builtin_extract_return_addr(__builtin_return_address(0))
#endif

namespace rv {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // The class name as the error report prints it.
  virtual const char* ClassName() const noexcept { return "Exception"; }
  // The code address of the throw (set by Raise); null for an object thrown otherwise.
  const void* Address() const noexcept { return m_address; }
  void SetAddress(const void* address) noexcept { m_address = address; }
  // The system's error code behind the error (errno values, as the files of
  // platform/File.h give them), so that a caller can name the cause; 0 when
  // the error is not the system's or its code is unknown.
  int SystemError() const noexcept { return m_systemError; }
  void SetSystemError(int error) noexcept { m_systemError = error; }

 private:
  const void* m_address = nullptr;
  int m_systemError = 0;
};

#define RV_EXCEPTION_CLASS(Name, Base)                                \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  }

// Errors of the table engine and its formats.
RV_EXCEPTION_CLASS(EMemTableError, Exception);
// Data-set framework errors (closed dataset, field not found, edit mode, ...).
RV_EXCEPTION_CLASS(EDatabaseError, Exception);
// Text that does not convert to the requested type.
RV_EXCEPTION_CLASS(EConvertError, Exception);
// Stream errors. Every reading failure of a tagged stream ("Stream read error",
// "Invalid stream format", "Invalid property value") is an EReadError.
RV_EXCEPTION_CLASS(EStreamError, Exception);
RV_EXCEPTION_CLASS(EFilerError, EStreamError);
RV_EXCEPTION_CLASS(EReadError, EFilerError);
RV_EXCEPTION_CLASS(EWriteError, EFilerError);
RV_EXCEPTION_CLASS(EFOpenError, EStreamError);
RV_EXCEPTION_CLASS(EFCreateError, EStreamError);
// Operating system and file errors.
RV_EXCEPTION_CLASS(EInOutError, Exception);
RV_EXCEPTION_CLASS(EOSError, Exception);
// Memory that may not be taken: a table whose records would pass the bound
// of table/RecordStore.h.
RV_EXCEPTION_CLASS(EOutOfMemory, Exception);
// A picture that cannot be made (the screen cannot be read).
RV_EXCEPTION_CLASS(EOutOfResources, Exception);

// Where the latest exception of this thread was thrown.
struct ThrowRecord {
  std::string className;
  std::string file;
  unsigned line = 0;
  const void* address = nullptr;  // code address of the throw
};

// REQUIRES: called on the thread that raised the exception.
const ThrowRecord& LastThrowRecord();
void SetThrowRecord(std::string_view className, const std::source_location& where,
                    const void* address = nullptr);

// The code address of a call, from the return address the callee sees: one byte
// back, so that it lies inside the call instruction and so inside the caller
// even when the call is the caller's last instruction.
inline const void* CallSiteAddress(const void* returnAddress) {
  return returnAddress ? static_cast<const char*>(returnAddress) - 1 : nullptr;
}

// Formats like the component library's Format for the %s and %d uses of our messages.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

template <class E>
[[noreturn]] void RaiseAt(const std::string& message, int systemError, const void* address,
                          const std::source_location& where) {
  E error(message);
  error.SetAddress(address);
  error.SetSystemError(systemError);
  SetThrowRecord(error.ClassName(), where, address);
  throw error;
}

// Never inlined: its return address is the code address of the throw in the caller.
template <class E>
[[noreturn]] RV_NOINLINE void Raise(
    const std::string& message,
    const std::source_location& where = std::source_location::current()) {
  RaiseAt<E>(message, 0, CallSiteAddress(RV_RETURN_ADDRESS()), where);
}
// The same for an error the system caused, with its code (see SystemError()).
template <class E>
[[noreturn]] RV_NOINLINE void Raise(
    const std::string& message, int systemError,
    const std::source_location& where = std::source_location::current()) {
  RaiseAt<E>(message, systemError, CallSiteAddress(RV_RETURN_ADDRESS()), where);
}

}  // namespace rv
