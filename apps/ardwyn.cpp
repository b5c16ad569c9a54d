// Ardwyn, the configuration wizard: takes no command line; the folder it is installed in is the
// script folder that it configures.
#include "wizard/qt/ardwyn_wizard.h"
#include "wizard/qt/qt_dialogs.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // A page switch closes one window before the next opens; the wizard ends only when it says so.
  QApplication::setQuitOnLastWindowClosed(false);
  wizard::qt::QtDialogs dialogs;
  wizard::qt::ArdwynWizard ardwyn(dialogs, QCoreApplication::applicationDirPath().toStdString());
  ardwyn.session().setEndHandler([] { QCoreApplication::quit(); });
  ardwyn.start();
  return QApplication::exec();
}
