#pragma once

#include <string>

namespace platform {

// A shared library loaded when first needed, not at every program start: the programs run once per
// server event, and only a few events need, say, a ZIP reader. Loading may fail (the library is not
// installed); whatever needs it then fails clearly, never passes as done.
class LoadedLibrary {
 public:
  // Loads `name` (a file name the loader searches for, or a path); on failure says so once on stderr.
  explicit LoadedLibrary(const std::string& name);
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // The address of `symbol`, nullptr when the library is not loaded or lacks it (said on stderr).
  void* symbol(const char* symbol) const;

  // Sets `function` to the library's `symbol`; false when it is missing.
  template <typename Function>
  bool resolve(Function*& function, const char* name) const {
    function = reinterpret_cast<Function*>(symbol(name));
    return function != nullptr;
  }

 private:
  std::string name_;
  void* handle_ = nullptr;
};

}  // namespace platform
