#include "wizard/configuration_writer.h"

namespace wizard {

bool applyConfiguration(const ScriptSettings&, std::string* failure) {
  if (failure != nullptr) *failure = "the configuration writer is not built yet";
  return false;
}

}  // namespace wizard
