#include "platform/archive_tester.h"
#include "platform/argument_line.h"
#include "platform/file_system.h"
#include "platform/message_sink.h"
#include "platform/server_control.h"
#include "release_commands/command_table.h"
#include "site_frame/site_main.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  platform::StderrMessageSink messages;
  platform::AclFileServerControl serverControl;
  platform::ZipArchiveTester archiveTester;
  tolmar::Services services;
  services.messages = &messages;
  services.serverControl = &serverControl;
  services.archiveTester = &archiveTester;
  services.programFolder = platform::fs::programFolder();
  services.programPath = platform::fs::programFile("Tolmar");
  return tolmar::Main(platform::argumentText(argc, argv), services, stdout, tolmar::commandTable());
}
