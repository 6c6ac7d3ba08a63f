// ruviziziv: the window of RuViziziv (Qt). Arguments other than --version are
// left to Qt; the exit status is 0 however the window ends.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Exception.h"
#include "base/SharedModule.h"
#include "base/SupportFiles.h"
#include "base/SupportMsg.h"
#include "gui/Dialogs.h"
#include "gui/Texts.h"
#include "gui/VaVazaduMain.h"
#include "gui/qt/QtDialogs.h"
#include "gui/qt/QtExceptMessage.h"
#include "gui/qt/QtVaVazaduMain.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so that it needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", rv::AppName, rv::AppVersion);
      return 0;
    }
  }
  QApplication app(argc, argv);
  const rv::Scoped title(rv::ApplicationTitleSeam, std::string(rv::texts::kProgramName));
  // Qt's own buttons and dialogs in Italian.
  QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"),
                   QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&qtTexts);
  }
  rv::QtUiThread ui;
  rv::QtDialogs dialogs;
  const rv::Scoped dialogsScope(rv::DialogsSeam, dialogs);
  rv::DialogsMessagePresenter presenter(ui);
  const rv::Scoped presenterScope(rv::MessageBoxSeam, presenter);
  const rv::Scoped reporter(rv::ReportWindowSeam, rv::QtReportWindowRunner(ui));
  try {
    rv::QtInstallationPath settings;
    rv::QtFormVaVazaduMain form(settings);
    form.show();
    QApplication::exec();
  } catch (const rv::Exception& error) {
    rv::ShowException(error.what());
  }
  return 0;
}
