/*
 * Wraps dlopen, dlsym and dlclose around one handle. A failed load is reported on stderr and
 * leaves the handle null, after which every lookup returns nullptr without another message.
 */
#include "platform/loaded_library.h"

#include <cstdio>
#include <dlfcn.h>

namespace platform {

LoadedLibrary::LoadedLibrary(const std::string& name) : name_(name) {
  // RTLD_NOW resolves every symbol at load time.
  handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "cannot load %s: %s\n", name.c_str(), why ? why : "unknown error");
  }
}

LoadedLibrary::~LoadedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* LoadedLibrary::symbol(const char* symbol) const {
  if (handle_ == nullptr) return nullptr;
  void* address = ::dlsym(handle_, symbol);
  if (address == nullptr) std::fprintf(stderr, "%s has no %s\n", name_.c_str(), symbol);
  return address;
}

}  // namespace platform
