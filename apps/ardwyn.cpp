// Ardwyn, the configuration wizard: takes no command line of its own (Qt's options, such as
// -platform, are Qt's); the folder it is installed in is the script folder that it configures.
#include "wizard/qt/ardwyn_wizard.h"
#include "wizard/qt/qt_dialogs.h"
#include "wizard/qt/start_check.h"

#include <QApplication>

int main(int argc, char** argv) {
  auto check = wizard::qt::checkPlatform(argc, argv);
  if (check.exitCode) return *check.exitCode;
  QApplication application(argc, argv);
  // Qt's own connection to the X server is made: the check's may go without leaving it clientless.
  check.display.close();
  // A page switch closes one window before the next opens; the wizard ends only when it says so.
  QApplication::setQuitOnLastWindowClosed(false);
  wizard::qt::QtDialogs dialogs;
  wizard::qt::ArdwynWizard ardwyn(dialogs, QCoreApplication::applicationDirPath().toStdString());
  ardwyn.session().setEndHandler([] { QCoreApplication::quit(); });
  ardwyn.start();
  return QApplication::exec();
}
