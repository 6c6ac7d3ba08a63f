// ruviziziv: the window of RuViziziv. Arguments other than --version are left
// to Qt; the exit status is 0 however the window ends.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "app/DataModule.h"
#include "gui/Dialogs.h"
#include "gui/ExceptMessage.h"
#include "gui/VaVazaduMain.h"
#include "support/SharedModule.h"
#include "support/SupportFiles.h"
#include "support/SupportMsg.h"
#include "table/Exception.h"

namespace {

// Points a global at an object for as long as the object lives.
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

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so that it needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", rv::AppName, rv::AppVersion);
      return 0;
    }
  }
  QApplication app(argc, argv);
  rv::SetApplicationTitle(QCoreApplication::applicationName().toStdString());
  // Qt's own dialogs in Italian where Qt's translations are installed.
  QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"),
                   QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&qtTexts);
  }
  rv::QtMessagePresenter presenter;
  rv::ScopedMessagePresenter presenterScope(presenter);
  rv::ScopedReportWindow reporter(rv::ShowReportWindow);
  try {
    rv::TFormVaVazaduMain form;
    const GlobalRef formRef(rv::FormVaVazaduMain, form);
    rv::TDC dataModule;
    const GlobalRef dataModuleRef(rv::DC, dataModule);
    rv::TFormExceptMessage report;  // stays hidden: each report makes its own window
    const GlobalRef reportRef(rv::FormExceptMessage, report);
    form.show();
    QApplication::exec();
  } catch (const rv::Exception& error) {
    rv::ShowException(error.what());
  }
  return 0;
}
