/*
 * Builds the services a Brenvik run uses (messages on stderr, the server control kept in ACL
 * files, a zip archive tester and a race engine) and hands them, with the program's folder and
 * path, to brenvik::Main, whose result is the exit code.
 */
#include "platform/archive_tester.h"
#include "platform/argument_line.h"
#include "platform/file_system.h"
#include "platform/message_sink.h"
#include "race/race_engine.h"
#include "records/server_control.h"
#include "upload_check/run_frame.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  platform::StderrMessageSink messages;
  records::AclFileServerControl serverControl;
  // A check changes each folder's record once, as it lets its release go (brenvik::Main).
  serverControl.gatherChanges();
  platform::ZipArchiveTester archiveTester;
  race::RaceEngine race;
  // The services hold pointers to the locals above, which live until main returns.
  brenvik::Services services;
  services.messages = &messages;
  services.serverControl = &serverControl;
  services.archiveTester = &archiveTester;
  services.race = &race;
  services.programFolder = platform::fs::programFolder();
  services.programPath = platform::fs::programFile("Brenvik");
  return brenvik::Main(platform::argumentText(argc, argv), services, stdout);
}
