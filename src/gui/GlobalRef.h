// Points a global at an object for as long as the object lives: the program's
// entry sets the forms' and the data module's globals this way.
#pragma once

namespace rv {

template <class T>
class GlobalRef {
 public:
  GlobalRef(T*& global, T& object) : m_global(global) { m_global = &object; }
  ~GlobalRef() { m_global = nullptr; }
  GlobalRef(const GlobalRef&) = delete;
  GlobalRef& operator=(const GlobalRef&) = delete;

 private:
  T*& m_global;
};

}  // namespace rv
