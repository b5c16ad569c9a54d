#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RegexMatch {
  std::size_t position = 0;  // byte offset in the subject
  std::string text;
  std::vector<std::string> subMatches;  // empty text for a group that took no part
};

class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A regular expression with the pattern, case and global flags of the scripts' expression object.
// Patterns come from settings and users, so every match runs under a match limit: a pattern that
// would backtrack without end fails with RegexError instead of hanging the run.
class Regex {
 public:
  Regex(std::string_view pattern, bool ignoreCase, bool global);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // All matches (only the first unless global). Throws RegexError for a bad pattern or a hit limit.
  std::vector<RegexMatch> execute(std::string_view subject) const;
  bool test(std::string_view subject) const;
  // Replaces the matches (only the first unless global); "$1".."$9" stand for groups, "$$" for "$".
  std::string replace(std::string_view subject, std::string_view replacement) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
  bool global_;
};

}  // namespace platform
