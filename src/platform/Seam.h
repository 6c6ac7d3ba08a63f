// The program's process-wide seams, and the one way to put something in the
// place of one.
//
// A seam is a service every part of the program reaches without being handed
// it: the operating system, the boxes the core shows, the report window. Each
// has a getter that answers the object put in place, else a default, and is
// overridden only by a Scoped, which puts an object in place while it lives
// and then brings back the one before (scopes nest). main() holds one Scoped
// per seam it fills for the whole run; a test holds one for as long as it
// needs a fake.
//
// clang-format off
//   seam                  interface (where)                     getter                     default
//   PlatformSeam          platform::Platform (platform/)        Platform::Default()        Platform::System()
//   ApplicationTitleSeam  const std::string (base/SupportMsg)   ApplicationTitle()         the executable's name
//   MessageBoxSeam        MessagePresenter (base/SupportMsg)    CurrentMessagePresenter()  standard error
//   ReportWindowSeam      const ReportWindowRunner              (ReportException)          an error box
//                         (base/SharedModule)
//   ReportSenderSeam      TReportSender (base/SharedModule)     ReportSender()             none
//   DialogsSeam           Dialogs (gui/Dialogs)                 CurrentDialogs()           standard error
//   ReportHelpSeam        const ReportHelp (gui/ExceptMessage)  (TFormExceptMessage)       the program's anomaly
// clang-format on
//
// MessageBoxSeam and DialogsSeam are two seams on purpose: the first is where
// a box of the toolkit-free layers goes, from any thread (the batch command
// writes it to standard error; the windows hand it to their Dialogs on the
// user-interface thread); the second is the windows' toolkit (boxes with
// details and extra buttons, file dialogs, mail) and is used on the
// user-interface thread only.
//
// Thread rules: a getter may be called from any thread; a Scoped is made and
// ended on one thread, in reverse order of making, and its object must outlive
// it. A thread that asks while a Scoped begins or ends gets one or the other.
#pragma once

#include <atomic>
#include <memory>
#include <type_traits>

namespace rv {

template <class T>
class Seam {
 public:
  using Fallback = T& (*)();
  // `fallback` answers while nothing is put in place; null for a seam that may
  // be empty (Find() then answers null).
  constexpr explicit Seam(Fallback fallback = nullptr) : m_fallback(fallback) {}
  Seam(const Seam&) = delete;
  Seam& operator=(const Seam&) = delete;

  // The object put in place, else the default. REQUIRES: a default.
  T& Get() const {
    T* object = Find();
    return object ? *object : m_fallback();
  }
  // The object put in place, else null.
  T* Find() const { return m_object.load(std::memory_order_acquire); }

 private:
  template <class>
  friend class Scoped;
  T* Exchange(T* object) { return m_object.exchange(object, std::memory_order_acq_rel); }

  std::atomic<T*> m_object{nullptr};
  const Fallback m_fallback;
};

// Puts an object in the place of a seam while it lives. Made from a reference,
// it does not own the object; made from a value (a title, a runner), it keeps
// its own copy.
template <class T>
class Scoped {
 public:
  Scoped(Seam<T>& seam, std::type_identity_t<T>& object)
      : m_seam(seam), m_previous(seam.Exchange(&object)) {}
  Scoped(Seam<T>& seam, std::remove_const_t<std::type_identity_t<T>>&& value) requires
      std::is_move_constructible_v<std::remove_const_t<T>>
      : m_seam(seam),
        m_owned(std::make_unique<std::remove_const_t<T>>(std::move(value))),
        m_previous(seam.Exchange(m_owned.get())) {}
  ~Scoped() { m_seam.Exchange(m_previous); }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;

 private:
  Seam<T>& m_seam;
  std::unique_ptr<std::remove_const_t<T>> m_owned;  // the copy a value was put in place as
  T* m_previous;
};

}  // namespace rv
