// Lays out the configuration files a new script folder starts with (make install): the delivered
// Brenvik.ini and Tolmar.ini, readable by their owner only (Tolmar.ini holds the bot's password). A
// file that is there is the administrator's and is kept. With --fill it adds the new-site values to
// an INI file made from a template (the demo site).
#include "platform/ini_store.h"
#include "platform/text_helpers.h"
#include "wizard/new_site_values.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace {

constexpr unsigned kOwnerOnly = 0600;

int usage() {
  std::cerr << "usage: new_site_files <script folder>\n"
               "       new_site_files --fill <Brenvik.ini or Tolmar.ini>\n";
  return 2;
}

bool present(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool deliver(const std::string& folder, const char* name, const wizard::IniEntries& entries) {
  const std::string path = folder + "/" + name;
  if (present(path)) {
    std::cout << "kept " << path << " (it is there)\n";
    return true;
  }
  platform::IniStore store;
  store.load(path);
  if (!store.write(entries, kOwnerOnly)) {
    std::cerr << "cannot write " << path << "\n";
    return false;
  }
  std::cout << "made " << path << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--fill") {
    const std::string path = argv[2];
    const std::string folder = platform::withoutTrailingSlash(std::filesystem::absolute(path).parent_path().string());
    if (!wizard::fillNewSiteValues(path, folder)) {
      std::cerr << "cannot fill " << path << " (it must be named Brenvik.ini or Tolmar.ini)\n";
      return 1;
    }
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') return usage();
  const std::string folder = platform::withoutTrailingSlash(std::filesystem::absolute(argv[1]).lexically_normal().string());
  if (!std::filesystem::is_directory(folder)) {
    std::cerr << folder << " is no folder\n";
    return 1;
  }
  const bool brenvik = deliver(folder, "Brenvik.ini", wizard::deliveredBrenvikIni(folder));
  const bool tolmar = deliver(folder, "Tolmar.ini", wizard::deliveredTolmarIni(folder));
  return brenvik && tolmar ? 0 : 1;
}
