// The exception hierarchy of the program. `Exception` stands for the component
// library's base exception class: every error the program raises derives from it
// and carries its exact message text.
//
// Throw through `Raise<E>(...)`: besides throwing, it records for the current
// thread the thrown class name, source file and line ("throw record"), which the
// error report prints next to where the exception was caught.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rv {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // The class name as the error report prints it.
  virtual const char* ClassName() const noexcept { return "Exception"; }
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

// Where the latest exception of this thread was thrown.
struct ThrowRecord {
  std::string className;
  std::string file;
  unsigned line = 0;
};

// REQUIRES: called on the thread that raised the exception.
const ThrowRecord& LastThrowRecord();
void SetThrowRecord(std::string_view className, const std::source_location& where);

// Formats like the component library's Format for the %s and %d uses of our messages.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

template <class E>
[[noreturn]] void Raise(const std::string& message,
                        const std::source_location& where = std::source_location::current()) {
  E error(message);
  SetThrowRecord(error.ClassName(), where);
  throw error;
}

}  // namespace rv
