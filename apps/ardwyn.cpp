// Ardwyn, the configuration wizard: takes no command line of its own (Qt's options, such as
// -platform, are Qt's); the folder it is installed in is the script folder that it configures.
#include "wizard/qt/ardwyn_wizard.h"
#include "wizard/qt/qt_dialogs.h"
#include "wizard/qt/start_check.h"

#include <QApplication>

int main(int argc, char** argv) {
  if (const auto exitCode = wizard::qt::checkPlatform(argc, argv)) return *exitCode;
  QApplication application(argc, argv);
  // A page switch closes one window before the next opens; the wizard ends only when it says so.
  QApplication::setQuitOnLastWindowClosed(false);
  wizard::qt::QtDialogs dialogs;
  wizard::qt::ArdwynWizard ardwyn(dialogs, QCoreApplication::applicationDirPath().toStdString());
  ardwyn.session().setEndHandler([] { QCoreApplication::quit(); });
  ardwyn.start();
  return QApplication::exec();
}
